// Compiling dashboards: generate, check, store with a save point, clear the unpublished mark.
#include "board_console/board_console.h"
#include "platform/db.h"
#include "python/control.h"
#include "python/values.h"

namespace board_console {
namespace {

// A dashboard that a package delivered as stored code has no widgets to generate it from.
bool delivered_as_code(const db::Db& db, Id dashboard) {
  // Null and empty stored code count the same through coalesce, so only real text without a single
  // widget row gives true.
  py::Rows rows = db.rows(
      "select coalesce(dashboardcode, '') <> '' and not exists (select 1 from dashboard_widget w where "
      "w.dashboard_id = d.id) as delivered from dashboard d where d.id = :id",
      {{"id", dashboard}});
  // An id with no dashboard row gives false, so compile_all still hands it to compile().
  return !rows.empty() && py::truth(rows.at(0, "delivered"));
}

std::string label_of(const db::Db& db, Id dashboard) {
  py::Rows rows = db.rows("select groupname, name from dashboard where id = :id", {{"id", dashboard}});
  std::string label =
      rows.empty() ? std::string() : rows.text_at(0, "groupname") + " - " + rows.text_at(0, "name");
  return label + " (#" + std::to_string(dashboard) + ")";
}

}  // namespace

std::optional<std::string> compile(Id dashboard) {
  std::string problem;
  // guard turns a Python exception from any step into a false result and the text in `problem`, in
  // the form "SyntaxError: invalid syntax".
  bool done = py::guard(
      [&] {
        std::string code = py::text(py::call(py::attribute("utils.library.boardcodegen", "gerarCodigoPython"),
                                             {}, {{"dashid", dashboard}}));
        // Python's compile only parses the source and never runs it. Its result is dropped: the
        // call is here to raise on bad syntax before anything is stored.
        py::call(py::attribute("builtins", "compile"), {code, "<string>", "exec"}, {{"optimize", 2}});
        db::transaction([&](db::Db& db) {
          py::call(py::attribute("utils.library.boardcodegen", "saveDashboardCode"), {dashboard, code});
          // Clears the mark on all widgets of the dashboard, whichever user set it.
          db.update("dashboard_widget", {{"editing", false}}, {{"dashboard_id", dashboard}});
        });
      },
      [&](const py::Failure& failure) { problem = failure.type + ": " + failure.message; });
  if (done) return std::nullopt;
  return problem;
}

Compiled compile_all(const std::vector<Id>& dashboards) {
  Compiled result;
  db::Db db;
  for (Id dashboard : dashboards) {
    if (delivered_as_code(db, dashboard)) {
      result.skipped.push_back(dashboard);
      continue;
    }
    // Each dashboard goes through its own transaction, so one that fails leaves those compiled
    // before it stored.
    if (std::optional<std::string> problem = compile(dashboard))
      result.failures.push_back(label_of(db, dashboard) + ": " + *problem);
    else
      ++result.compiled;
  }
  return result;
}

std::vector<Id> every_dashboard() {
  // Without coalesce a null name would make the condition null and drop the row. "#old" is left
  // out, while "Sales #2" stays, as only a leading "#" counts.
  py::Rows rows = db::Db().rows(
      "select id from dashboard where coalesce(name, '') not like '#%' order by groupname, name, id");
  std::vector<Id> ids;
  for (size_t r = 0; r < rows.size(); ++r)
    if (auto id = py::as_int(rows.at(r, "id"))) ids.push_back(*id);
  return ids;
}

}  // namespace board_console
