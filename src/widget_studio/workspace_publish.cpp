// The dashboard's generated source: checked, test-run in the viewer (here or in a new tab),
// published with a save point, and shown. Each click generates it afresh from the rows.
#include <optional>

#include "platform/db.h"
#include "platform/session.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/classes.h"
#include "python/values.h"
#include "widget_studio/workspace.h"

namespace workspace {
namespace {

std::string generate(Id dashboard, bool with_show_flag) {
  py::Object generator = py::attribute("utils.library.boardcodegen", "gerarCodigoPython");
  py::Object code = with_show_flag ? py::call(generator, {}, {{"dashid", dashboard}, {"onlyToShow", false}})
                                   : py::call(generator, {}, {{"dashid", dashboard}});
  return py::text(code);
}

// Compiles the source and discards the result; a syntax error comes back, any other goes on.
std::optional<py::Object> syntax_error_of(const std::string& code, std::optional<int> optimize) {
  py::Object compile = py::attribute("builtins", "compile");
  try {
    if (optimize)
      py::call(compile, {code, "<string>", "exec"}, {{"optimize", *optimize}});
    else
      py::call(compile, {code, "<string>", "exec"});
  } catch (py::Error& error) {
    if (!error.matches(PyExc_SyntaxError)) throw;
    return py::Object(py::nb::borrow(error.value()));
  }
  return std::nullopt;
}

void error_dialog_body(py::Object error) { ui::element("error", {py::get(error, "args")}); }

// The dialog "Erro" with the syntax error's argument tuple: message and place.
void show_syntax_error(const char* name, py::Object error) {
  py::Object body = py::callable((std::string(kPage) + "." + name).c_str(), &error_dialog_body, error);
  py::call(ui::dialog("Erro", body, {{"width", "large"}}));
}

void check(Id dashboard) {
  std::string code = generate(dashboard, true);
  if (std::optional<py::Object> error = syntax_error_of(code, std::nullopt))
    show_syntax_error("exibeerrotes", *error);
  else
    ui::toast("Syntax OK");
}

// The viewer opens the dashboard in test mode: it generates the source again itself.
void test_run(Id dashboard) {
  std::string code = generate(dashboard, false);
  if (std::optional<py::Object> error = syntax_error_of(code, 2)) {
    show_syntax_error("exibeerro", *error);
    return;
  }
  py::call(py::attribute("pages.menu", "buscaDashboards"));
  session::set("run_test_mode", true);
  session::set("force_refresh_widget", true);
  py::Dict parameters;
  parameters["run_test_mode"] = py::str("true");
  py::call(py::attribute("pages.menu", "openDash"), {dashboard, parameters});
  ui::stop();
}

// The publish button's callback: the compiled source is stored with a save point and the
// dashboard's widgets lose their unpublished mark, together or not at all.
void proc_btn_salvarsss(Id dashboard) {
  std::string code = generate(dashboard, false);
  if (std::optional<py::Object> error = syntax_error_of(code, 2)) {
    show_syntax_error("proc_btn_salvarsss.exibeerro", *error);
    return;
  }
  db::transaction([&](db::Db& db) {
    py::call(py::attribute("utils.library.boardcodegen", "saveDashboardCode"), {dashboard, code});
    db.update("dashboard_widget", {{"editing", false}}, {{"dashboard_id", dashboard}});
  });
  session::set("dash_editing", nullptr);
  session::set("force_refresh_widget", true);
}

void viewsourcecode(py::Object code) {
  long long height = grid_height();
  py::Object box = height > 0 ? ui::container({{"height", height}}) : ui::container();
  ui::in(box, [&] { ui::element("code", {code}, {{"line_numbers", true}}); });
  if (ui::button(":material/close:")) ui::rerun();
}

}  // namespace

void draw_title_toolbar(Page& page) {
  const Id dashboard = page.dashboard_id;
  if (ui::button_in(py::item(page.title_row, 3), ":material/check:",
                    {{"key", "salvar_codigovalidachecheca"},
                     {"help", "Check syntax"},
                     {"type", "primary"},
                     {"width", "stretch"}}))
    check(dashboard);
  if (ui::button_in(
          py::item(page.title_row, 4), ":material/play_arrow:",
          {{"key", "btn_test"}, {"help", "Test dashboard"}, {"type", "primary"}, {"width", "stretch"}}))
    test_run(dashboard);
  ui::element_in(py::item(page.title_row, 5), "link_button", {":material/queue_play_next:"},
                 {{"url", ui::page_address("dash?dashboard_id=" + std::to_string(dashboard) +
                                           "&run_test_mode=True")},
                  {"help", "Test dashboard in new window"},
                  {"type", "primary"},
                  {"width", "stretch"}});
  ui::button_in(
      py::item(page.title_row, 6), ":material/deployed_code_update:",
      {{"key", "salvar_codigo"},
       {"help", "Publish code"},
       {"type", "primary"},
       {"width", "stretch"},
       {"on_click", py::callable("_init_widget_studio.proc_btn_salvarsss", &proc_btn_salvarsss, dashboard)}});
}

void draw_source_button(Page& page) {
  if (!ui::button_in(button_place(page, 3),
                     ":material/docs_apps_script:", {{"help", "View python code"}, {"width", "stretch"}}))
    return;
  py::Object body = py::callable("_init_widget_studio.viewsourcecode", &viewsourcecode,
                                 py::str(generate(page.dashboard_id, true)));
  py::call(ui::fragment(ui::dialog("PyQorva Code", body, {{"width", "large"}})));
}

}  // namespace workspace
