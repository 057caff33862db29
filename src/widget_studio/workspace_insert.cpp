// Adding widgets (the add button and the quick-insert toolbar open the create form), copying
// and pasting sets of widgets, and deleting one widget (through the form) or several at once.
#include "platform/session.h"
#include "platform/ui.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "widget_studio/form.h"
#include "widget_studio/widget_store.h"
#include "widget_studio/workspace.h"

namespace workspace {
namespace {

struct QuickInsert {
  const char* kind;  // "blank" opens the form with no kind chosen
  const char* icon;
};
// The order here is the order of the buttons, and the number of rows sets the number of columns in
// the toolbar. Each kind also becomes part of its button's key, so no kind may appear twice.
constexpr QuickInsert kQuickInsert[] = {
    {"blank", ":material/add:"},
    {"text_input", ":material/input:"},
    {"number_input", ":material/pin:"},
    {"date_input", ":material/calendar_month:"},
    {"selectbox", ":material/expand_circle_down:"},
    {"sql", ":material/database:"},
    {"button", ":material/buttons_alt:"},
    {"toggle", ":material/toggle_on:"},
    {"AgGrid", ":material/table:"},
    {"python", ":material/code:"},
    {"def", ":material/function:"},
    {"columns", ":material/width_normal:"},
    {"container", ":material/square:"},
    {"divider", ":material/border_horizontal:"},
    {"metric", ":material/score:"},
    {"bar_chart", ":material/grouped_bar_chart:"},
    {"line_chart", ":material/stacked_line_chart:"},
};

// Reads the ids that were last copied. A missing session value gives an empty list, and entries
// that are not whole numbers are skipped.
std::vector<Id> copy_list() {
  std::vector<Id> ids;
  py::Object stored = session::get("widget_copy_id");
  if (py::is_missing(stored)) return ids;
  for (py::Handle id : stored)
    if (auto value = py::as_int(id)) ids.push_back(*value);
  return ids;
}

py::Object id_list(const std::vector<Id>& ids) {
  py::List list;
  for (Id id : ids) list.append(py::integer(id));
  return list;
}

// After rows were written outside the form: the browser and the form's list read them again.
[[noreturn]] void reload() {
  // Both session values must be set before the rerun, which does not return here.
  session::set("force_refresh_widget", true);
  session::set("allWid", nullptr);
  ui::rerun();
}

}  // namespace

// Copying stores the ticked ids in the session, so they outlast the run and can be pasted later,
// even after other widgets were ticked or the dashboard was changed.
void draw_copy_paste(Page& page) {
  if (!page.multiselect) return;
  std::vector<Id> ticked = page.widgets.selected_ids();
  if (!ticked.empty() &&
      ui::button_in(py::item(page.copy_row, 1), ":material/content_copy:", {{"help", "Copy"}}))
    session::set("widget_copy_id", id_list(ticked));
  // Read after the copy button was handled, so the paste button appears in the same run as the
  // first copy.
  std::vector<Id> copies = copy_list();
  if (copies.empty() ||
      !ui::button_in(py::item(page.copy_row, 2), ":material/content_paste:", {{"help", "Paste"}}))
    return;
  // The first ticked widget is the anchor for the paste; 0 stands for no ticked widget.
  Id anchor = ticked.empty() ? 0 : ticked.front();
  // On failure the run stops at the message, so reload() is not reached and cannot wipe it off the
  // screen.
  failing_stops([&] { widget_store::paste(page.dashboard_id, anchor, copies, page.user.id); });
  reload();
}

void draw_insert_and_delete(Page& page) {
  // The click is remembered and acted on after the loop, so the whole toolbar is drawn before the
  // form opens.
  std::optional<std::string> create_control;
  py::Object places = ui::element_in(py::item(page.filter_row, 2), "columns", {std::size(kQuickInsert)});
  long long place = 0;
  for (const QuickInsert& insert : kQuickInsert) {
    if (ui::button_in(py::item(places, place++), insert.icon,
                      {{"key", std::string("tpcontrol") + insert.kind},
                       {"help", std::string("Insert a ") + insert.kind},
                       {"width", "stretch"}}))
      create_control = insert.kind;
  }

  const Selection chosen = selection();
  if (!page.multiselect) {
    bool add = ui::button_in(button_place(page, 0),
                             ":material/add:", {{"width", "stretch"}, {"help", "Add new control"}});
    if (add || create_control) {
      // The new widget starts with the sequence and indent kept with the current selection; with
      // nothing selected these are 1 and 0.
      widget_form::Opening opening{widget_form::Mode::creation, std::nullopt,  page.dashboard_id,
                                   chosen.next_sequence,        chosen.indent, std::nullopt};
      // The add button wins over the toolbar. Testing it first also protects the dereference: if
      // add is false, create_control must hold a value to get here.
      if (!add && *create_control != "blank") opening.kind = *create_control;
      ui::in(form_column(page), [&] { widget_form::show_form(page.widgets.python(), opening); });
      page.form_opened = true;
    }
  }

  // The delete button needs a selected widget, in multiselect mode too, although there the ticked
  // widgets are the ones removed.
  if (chosen.id <= 0) return;
  if (!ui::button_in(button_place(page, 1),
                     ":material/delete:", {{"width", "stretch"}, {"help", "Delete selected control"}}))
    return;
  if (!page.multiselect) {
    // The form gets the dashboard the widget's row belongs to, which may differ from the one the
    // page shows.
    widget_form::Opening opening{widget_form::Mode::remove, chosen.id, own_dashboard(page, chosen.id)};
    ui::in(form_column(page), [&] { widget_form::show_form(page.widgets.python(), opening); });
    page.form_opened = true;
    return;
  }
  std::vector<Id> ticked = page.widgets.selected_ids();
  // Nothing ticked means nothing to remove, so the store is not called and the page is not
  // reloaded.
  if (ticked.empty()) return;
  failing_stops([&] { widget_store::remove_many(ticked); });
  reload();
}

}  // namespace workspace
