// The save point viewer: the report's save points, newest first, and what the chosen one holds.
// It only shows: nothing typed into it is kept.
#include <string>

#include "platform/ui.h"
#include "python/values.h"
#include "report_console/report_console.h"
#include "shared/browser.h"
#include "shared/code_editor.h"
#include "shared/stored_code.h"

namespace report_console {
namespace {

py::Object field(py::Handle row, const char* name) { return py::item(row, name); }

std::string shown(py::Handle value) { return py::is_missing(value) ? std::string("null") : py::text(value); }

py::Object plain(py::Handle stored) { return stored_code::decryptcode(py::Value(stored).object); }

void show_snapshot(const drafts::SavePoint& point) {
  const std::string id = std::to_string(point.id);
  py::Object report = py::item(py::item(point.snapshot, 0), 0);
  ui::write("Page header");
  code_editor::edit(plain(field(report, "pageheader")), "pageheader_" + id, {.language = "html"});
  ui::write("Report body");
  code_editor::edit(plain(field(report, "bodyhtml")), "bodyhtml_" + id, {.language = "html"});
  ui::text_input("Parameters", {{"value", shown(field(report, "parameters"))}});

  py::Object sources = py::item(point.snapshot, 1);
  const size_t count = py::length(sources);
  for (size_t i = 0; i < count; ++i) {
    py::Object source = py::item(sources, static_cast<long long>(i));
    const std::string position = std::to_string(i);
    ui::divider();
    ui::write("Query name: " + shown(field(source, "name")));
    ui::write("Connection name: " + shown(field(source, "connection")));
    ui::text_input("Query parameters", {{"value", shown(field(source, "parameters"))},
                                        {"key", "queryparameters_" + position + "_" + id}});
    code_editor::edit(plain(field(source, "sqlquery")), "query__" + id + "_" + position, {.language = "sql"});
  }
}

}  // namespace

void savepoints_dialog(py::Object crud, py::Object report) {
  long long id = py::as_int(report).value_or(0);
  drafts::savepoint_dialog(browser::Browser(crud).db(), report_kind(), id, "de um relatório", show_snapshot);
}

}  // namespace report_console
