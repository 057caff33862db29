// The editor page's frame: who may enter, the title row, and the order of the sections.
#include "platform/session.h"
#include "platform/ui.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "shared/embedded.h"
#include "shared/page_frame.h"
#include "widget_studio/widget_store.h"
#include "widget_studio/workspace.h"

namespace workspace {
namespace {

// The order is id, indent, next sequence; selection() and select() both address the keys by
// position.
constexpr const char* kSelectionKeys[] = {"idselecionado", "indentselecionado", "proxseq"};

// The fallback serves twice: for a key that is absent and for a value that is not a whole number.
long long session_integer(const char* key, long long fallback) {
  py::Object value = session::get(key, fallback);
  if (auto number = py::as_int(value)) return *number;
  return fallback;
}

// A session without a login gets the way to the login screen and the refusal; one whose user
// is not an administrator or developer, the refusal.
session::User admit() {
  // The missing role is handled before page_frame::admit() so that the login menu is drawn along
  // with the refusal.
  py::Object role = session::get("role");
  if (role.is_none()) {
    py::call(py::attribute("pages.menu", "_unauthenticated_menu"));
    ui::warning("Ops! Permission denied");
    ui::stop();
  }
  return page_frame::admit(page_frame::Admits::editor);
}

}  // namespace

// Id 0 means that nothing is selected, and callers test for it. The next sequence then defaults to
// 1, the first place.
Selection selection() {
  return {session_integer(kSelectionKeys[0], 0), session_integer(kSelectionKeys[1], 0),
          session_integer(kSelectionKeys[2], 1)};
}

// The three values describe one selection, so they are written together.
void select(const Selection& chosen) {
  session::set(kSelectionKeys[0], chosen.id);
  session::set(kSelectionKeys[1], chosen.indent);
  session::set(kSelectionKeys[2], chosen.next_sequence);
}

std::string keyed(std::string_view prefix, Id id) { return std::string(prefix) + std::to_string(id); }

// The browser's Python object holds the button columns and the number already taken; k counts from
// there. With _nBtn at 2, k = 1 gives column 3. A count that is not a whole number is taken as 0.
py::Object button_place(const Page& page, long long k) {
  py::Object crud = page.widgets.python();
  return py::item(py::get(crud, "_columnsBtn"), py::as_int(py::get(crud, "_nBtn")).value_or(0) + k);
}

py::Object form_column(const Page& page) { return py::item(page.work_area, 1); }

// Falls back to the page's dashboard when the widget has no stored row.
Id own_dashboard(const Page& page, Id widget) {
  if (std::optional<widget_store::Stored> stored = widget_store::find(widget)) return stored->dashboard;
  return page.dashboard_id;
}

// The message is copied out of the handler and shown once the guard has finished. Code after a
// call to this function can rely on the body having succeeded.
void failing_stops(py::FunctionRef<void()> body) {
  std::string problem;
  if (py::guard(body, [&](const py::Failure& failure) { problem = failure.message; })) return;
  ui::error(problem);
  ui::stop();
}

long long grid_height() { return page_frame::grid_height_of(session::get("height_of_grid")); }

void draw_page() {
  Page page(browser::Browser("dashboard_widget"));
  session::set("current_dash", "Editor");
  // Seven columns whose weights add up to 1; draw_title_toolbar() fills columns 3 to 6.
  page.title_row =
      ui::columns(py::Value{.7, .05, .05, .05, .05, .05, .05}, {{"vertical_alignment", "bottom"}});
  page_frame::menu(page_frame::Menu::sidebar);
  // The default must exist before draw_settings() and draw_split() read it; a value already chosen
  // in this session is kept.
  if (!session::has("form_widget_exibir_barra_lateral"))
    session::set("form_widget_exibir_barra_lateral", false);
  // Comes before the settings and the dashboard content: a refused session gets no further, and
  // the later sections need page.user.id for parameter keys and pasting.
  page.user = admit();
  ui::element("html", {"<style>" + std::string(qorva::embedded::file("editor.css")) + "</style>"});
  py::call(py::attribute("utils.library.resources", "get_logger"), {page.user.fullname});

  // The order matters: draw_settings() sets page.multiselect, which draw_split() needs to choose
  // the weights, and draw_split() sets the filter weights and the copy row used further down.
  draw_settings(page);
  py::Object dashes = editable_dashboards(page);
  draw_split(page);
  choose_dashboard(page, dashes);

  page.filter_row = ui::columns(page.filter_weights);
  draw_filters(page);
  draw_title_toolbar(page);
  draw_browser(page);
  draw_copy_paste(page);
  draw_insert_and_delete(page);
  draw_source_button(page);
  draw_selected_toolbar(page);
  draw_chat_button(page);
  draw_helper(page);
  py::call(py::attribute("pages.menu", "hotkey"));
}

}  // namespace workspace
