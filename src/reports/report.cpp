// What the engine reads of a report: its row and its queries, drafts in test mode.
#include "python/values.h"
#include "reports/engine.h"

namespace reports {
namespace {

std::string text_or_empty(py::Handle value) {
  return py::is_missing(value) ? std::string() : py::text(value);
}

// The draft where test mode is on and the draft is set, else the live value.
py::Object pick(const py::Rows& rows, size_t row, const char* live, bool test) {
  // With test on, the draft comes from the column named "tmp" plus the live name: for live
  // "bodyhtml" it reads "tmpbodyhtml". A missing draft falls through to the live column, so a
  // half-edited report still prints in test mode.
  if (test) {
    py::Handle draft = rows.at(row, std::string("tmp") + live);
    if (!py::is_missing(draft)) return py::Value(draft).object;
  }
  py::Handle value = rows.at(row, live);
  return py::is_missing(value) ? py::none() : py::Value(value).object;
}

}  // namespace

std::optional<Report> find(const db::Db& db, std::string_view name, bool test) {
  py::Rows rows =
      db.rows("select * from report where name = :codigo order by id limit 1", {{"codigo", name}});
  // prepare turns this empty result into its LookupError, so no caller sees a Report without a row
  // behind it.
  if (rows.empty()) return std::nullopt;
  Report report;
  report.id = py::as_int(rows.at(0, "id")).value_or(0);
  report.name = text_or_empty(rows.at(0, "name"));
  report.title = text_or_empty(rows.at(0, "title"));
  report.subtitle = text_or_empty(rows.at(0, "subtitle"));
  // Only the exact text "portrait" gives portrait; a missing or different value means landscape.
  report.landscape = text_or_empty(rows.at(0, "pageorientation")) != "portrait";
  py::Handle header = rows.at(0, "usedefaultheader");
  // A row that never set the flag gets the default header.
  report.default_header = py::is_missing(header) || py::truth(header);
  py::Handle margin = rows.at(0, "pagemargim");
  // Left unset for a missing margin, so that prepare can tell "no margin" (it then takes 10 mm)
  // from a stored 0.
  if (!py::is_missing(margin)) report.margin = py::whole(margin);
  report.parameters = pick(rows, 0, "parameters", test);
  // Header and body stay in their stored form here; prepare decodes them through plain_code.
  report.header = pick(rows, 0, "pageheader", test);
  report.body = pick(rows, 0, "bodyhtml", test);
  report.last_edit = text_or_empty(rows.at(0, "date_last_edit"));
  return report;
}

std::vector<Source> sources(const db::Db& db, long long report, bool test) {
  py::Rows rows =
      db.rows("select * from report_datasource where reportid = :id order by sequence, id", {{"id", report}});
  std::vector<Source> found;
  // The query's order matters to prepare, which stores each source's rows under the source's name:
  // of two sources with one name, the later in (sequence, id) wins.
  for (size_t r = 0; r < rows.size(); ++r)
    found.push_back({text_or_empty(rows.at(r, "name")), text_or_empty(rows.at(r, "connection")),
                     pick(rows, r, "sqlquery", test), pick(rows, r, "parameters", test)});
  return found;
}

}  // namespace reports
