// The report engine: a report's queries run on their connections, their rows fill the body
// template (Jinja2, values escaped unless marked safe), and the page is printed to PDF with
// the page header repeated on every page.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/db.h"

namespace reports {

// ---- what a report is (report.cpp: its SQL)

struct Report {
  long long id = 0;
  std::string name, title, subtitle;
  bool landscape = true;
  bool default_header = true;
  std::optional<long long> margin;  // right, bottom and left, in mm
  py::Object parameters;            // the parameters line (draft or live), None for none
  py::Object header, body;          // stored code text (draft or live)
  std::string last_edit;            // changes whenever a draft or a commit is written
};

struct Source {
  std::string name, connection;
  py::Object sql;         // stored code text
  py::Object parameters;  // JSON text of the binds, with ?name? placeholders
};

// The first report of that name; in test mode its drafts stand where they are set.
std::optional<Report> find(const db::Db& db, std::string_view name, bool test);
std::vector<Source> sources(const db::Db& db, long long report, bool test);

// ---- what computes (fill.cpp)

// One entry of a parameters line "name:type[:option;option]".
struct Declaration {
  std::string name, type;
  std::vector<std::string> options;
};
std::vector<Declaration> parse_parameters(std::string_view line);

// `text` with every "?name?" replaced by the value's text escaped for a JSON string, so a
// quote or a backslash in a value cannot end the string or add binds.
std::string replace_placeholders(std::string_view text,
                                 const std::vector<std::pair<std::string, std::string>>& values);
// `frame` with every `marker` replaced by `content`; a frame without the marker gets the
// content at its end, so that nothing of the report is lost.
std::string place(std::string_view frame, std::string_view marker, std::string_view content);

// ---- printing (converter.cpp)

struct Document {
  std::string body;    // finished HTML
  std::string header;  // finished HTML of the page header; empty: none
  bool landscape = true;
  double top_mm = 10, side_mm = 10;  // side: right, bottom and left
  std::string title, author;
};
// PDF bytes, with plutoprint, or with the wkhtmltopdf at `wkhtmltopdf` when it is not empty.
// Raises with a clear message when the converter is missing or fails; never gives an empty PDF.
py::Object to_pdf(const Document& document, std::string_view wkhtmltopdf);

// ---- the whole road (print.cpp)

// The report `name` as PDF bytes, its queries bound with `values` (parameter name to value).
py::Object print(std::string_view name, py::Handle user, py::Handle values, bool test);
// The finished HTML of the body and of the header, and the page set-up, without converting.
Document prepare(std::string_view name, py::Handle user, py::Handle values, bool test);

// ---- page images (preview.cpp); pdfium is not thread-safe: every call takes one lock

long long page_count(py::Handle pdf);
py::Object page_image(py::Handle pdf, long long index, double scale);

}  // namespace reports
