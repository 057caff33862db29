// What acts on the selected widget: one indent step left or right, a move to another
// sequence, its code dialog, a copy, and, by default, its edit form. A block widget (def,
// python, for) takes its body along when it moves or changes indent.
#include <string>
#include <vector>

#include "platform/session.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/classes.h"
#include "python/values.h"
#include "widget_studio/form.h"
#include "widget_studio/widget_store.h"
#include "widget_studio/workspace.h"

namespace workspace {
namespace {

long long whole(py::Handle value) {
  if (auto number = py::as_int(value)) return *number;
  if (py::is_missing(value) || !py::truth(value)) return 0;
  long long result = 0;
  py::guard([&] { result = py::whole(value); }, [](const py::Failure&) {});
  return result;
}

// The browser row of the selected widget, as caption -> value.
std::optional<py::Dict> selected_row(const Page& page) {
  py::Object rows = py::get(page.widgets.python(), "_rowselected");
  if (py::is_missing(rows) || !py::is_list(rows) || py::length(rows) == 0) return std::nullopt;
  return py::as_dict(py::item(rows, 0));
}

std::vector<Id> listed_ids(py::Handle crud) {
  std::vector<Id> ids;
  py::Rows rows(py::get(crud, "_df"));
  for (size_t r = 0; r < rows.size(); ++r)
    if (auto id = py::as_int(rows.at(r, "id"))) ids.push_back(*id);
  return ids;
}

// Writes the indent kept under novoindent_<id>; the form's inputs of the rows written start
// again from the stored rows.
[[noreturn]] void alterouindent(Id widget) {
  std::vector<Id> written;
  failing_stops(
      [&] { written = widget_store::set_indent(widget, whole(session::get(keyed("novoindent_", widget)))); });
  widget_form::forget_position(written);
  session::set("force_refresh_widget", true);
  ui::rerun();
}

// Moves the widget to the sequence kept under novasequencia_<id>; the dashboard is numbered
// 1..N again, so every listed widget's inputs start again from the stored rows.
void alterousequencia(py::Object crud, Id widget) {
  long long target = whole(session::get(keyed("novasequencia_", widget)));
  session::set("novasequencia", target);
  std::optional<widget_store::Moved> moved;
  failing_stops([&] { moved = widget_store::move(widget, target); });
  if (!moved) return;
  session::set("novasequencia", moved->target);
  std::vector<Id> touched = listed_ids(crud);
  touched.insert(touched.end(), moved->moved.begin(), moved->moved.end());
  widget_form::forget_position(touched);
}

void window_altera_sequencia(py::Object crud, Id widget) {
  ui::number_input("New sequence", {{"label_visibility", "collapsed"},
                                    {"help", "Informe a sequencia"},
                                    {"min_value", 0},
                                    {"step", 1},
                                    {"key", keyed("novasequencia_", widget)}});
  py::Object buttons = ui::columns(py::Value{.1, .1, .8});
  if (ui::button_in(py::item(buttons, 0), ":material/save:")) {
    session::set("force_refresh_widget", true);
    alterousequencia(crud, widget);
    ui::rerun();
  }
  if (ui::button_in(py::item(buttons, 1), ":material/close:")) ui::rerun();
}

void draw_indent_buttons(Page& page, Id widget, const py::Dict& row) {
  // Seeded from the stored indent on every run, so a press always starts from what is stored.
  const std::string key = keyed("novoindent_", widget);
  long long indent = whole(row["Ident"]);
  session::set(key, indent);
  if (ui::button_in(button_place(page, 4),
                    ":material/keyboard_tab_rtl:", {{"disabled", indent == 0}, {"width", "stretch"}})) {
    session::set(key, indent - 4);
    alterouindent(widget);
  }
  if (ui::button_in(button_place(page, 5), ":material/keyboard_tab:", {{"width", "stretch"}})) {
    session::set(key, indent + 4);
    alterouindent(widget);
  }
}

void draw_move_button(Page& page, Id widget, const py::Dict& row) {
  const std::string key = keyed("novasequencia_", widget);
  py::Object dialog = py::callable("_init_widget_studio.window_altera_sequencia", &window_altera_sequencia,
                                   page.widgets.python(), widget);
  const bool press =
      ui::button_in(button_place(page, 6), ":material/format_list_numbered:", {{"width", "stretch"}});
  // Drawn again for a press on a page an earlier server drew, the dialog takes the sequence that
  // page sent; opened by its button, it starts from the stored one.
  const bool again = !press && ui::reopens(dialog, std::vector<std::string>{key});
  if (!again) session::set(key, whole(row["Seq"]));
  if (!press && !again) return;
  dialog = ui::fragment(
      ui::dialog("Move widget to sequence", dialog, {{"dismissible", false}, {"on_dismiss", "rerun"}}));
  py::call(dialog);
}

}  // namespace

void draw_selected_toolbar(Page& page) {
  const Selection chosen = selection();
  if (chosen.id <= 0) return;
  std::optional<py::Dict> row;
  if (!page.multiselect && page.widgets.selected_ids().size() == 1) row = selected_row(page);
  if (row) {
    Id widget = whole((*row)["id"]);
    draw_indent_buttons(page, widget, *row);
    draw_move_button(page, widget, *row);
  }

  const Id dashboard = own_dashboard(page, chosen.id);
  bool edit = ui::button_in(button_place(page, 7),
                            ":material/edit:", {{"help", "Edit principal code"}, {"width", "stretch"}});
  if (!page.form_opened &&
      (edit || widget_form::code_dialog_reopens(page.widgets.python(), chosen.id, dashboard))) {
    session::set("codigoexibir", nullptr);
    widget_form::show_code_dialog(page.widgets.python(), chosen.id, dashboard);
    page.form_opened = true;
  }

  if (page.multiselect) return;
  bool copy = ui::button_in(button_place(page, 2),
                            ":material/content_copy:", {{"help", "Copy widget"}, {"width", "stretch"}});
  if (page.form_opened) return;
  widget_form::Opening opening =
      copy ? widget_form::Opening{widget_form::Mode::creation, chosen.id, page.dashboard_id,
                                  chosen.next_sequence}
           : widget_form::Opening{widget_form::Mode::update, chosen.id, dashboard, chosen.next_sequence};
  ui::in(form_column(page), [&] { widget_form::show_form(page.widgets.python(), opening); });
}

}  // namespace workspace
