// The road of one print: the report and its queries, the templates filled, the PDF.
#include <algorithm>
#include <optional>

#include "platform/frame.h"
#include "platform/settings.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "reports/engine.h"
#include "shared/embedded.h"
#include "shared/stored_code.h"

namespace reports {
namespace {

// Where the settings hold nothing (or an empty text), the engine's own.
constexpr long long default_top_mm = 25;
constexpr long long default_side_mm = 10;

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

std::string trimmed(std::string text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

std::string embedded(std::string_view name) { return std::string(qorva::embedded::file(name)); }

// The plain text of a stored code value; "" for none.
std::string plain_code(py::Handle stored, const std::string& what) {
  if (py::is_missing(stored)) return {};
  py::Object text = stored_code::decryptcode(py::Value(stored).object);
  if (text.is_none()) py::raise("ValueError", what + " não pôde ser decifrado com a chave desta instalação");
  return py::text(text);
}

// Jinja2 with autoescape: what the rows and the inputs hold is text, unless the author marks
// it safe in the template.
py::Object environment() {
  return py::call(py::attribute("jinja2", "Environment"), {}, {{"autoescape", true}});
}

// Where the author's text stands in the template that is rendered: the frame's text with the
// author's placed at its marker (or at its end, as `place` puts it).
struct Placement {
  long long first_line = 1;  // the template's line that holds the author's first line
  long long lines = 0;       // the author's lines; 0: the template is all the author's
};

Placement placement(std::string_view frame, std::string_view marker, std::string_view own) {
  size_t at = std::min(frame.find(marker), frame.size());
  return {1 + static_cast<long long>(std::count(frame.begin(), frame.begin() + at, '\n')),
          1 + static_cast<long long>(std::count(own.begin(), own.end(), '\n'))};
}

// The line of an error as the author counts it: in the author's text, its own line (an error
// that the parser finds past it, as for a tag left open, is on its last line); before it, in
// the frame of the installation's settings, said so.
std::string line_of(long long line, const Placement& where) {
  if (where.lines == 0) return std::to_string(line);
  if (line < where.first_line) return std::to_string(line) + " do modelo da página";
  return std::to_string(std::min(line - where.first_line + 1, where.lines));
}

std::string render(py::Handle environment, const std::string& text, const py::Dict& context, const char* what,
                   const Placement& where = {}) {
  std::string html;
  std::string problem;
  bool done = py::guard(
      [&] {
        py::Object compiled = py::call_method(environment, "from_string", {text});
        html = py::text(py::call_with(py::get(compiled, "render"), {}, context));
      },
      [&](const py::Failure& f) {
        problem = f.type + ": " + f.message;
        py::Object line = f.exception.is_none() ? py::none() : py::get(f.exception, "lineno", nullptr);
        if (auto number = line.is_none() ? std::nullopt : py::as_int(line))
          problem += " (linha " + line_of(*number, where) + ")";
      });
  if (!done) py::raise("ValueError", std::string("Modelo ") + what + " do relatório inválido: " + problem);
  return html;
}

std::vector<std::pair<std::string, std::string>> placeholder_values(py::Handle values) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (values.is_none()) return pairs;
  py::Object frame_type = py::attribute("pandas", "DataFrame");
  for (auto [key, value] : py::as_dict(values)) {
    if (py::is_instance(value, frame_type)) continue;
    pairs.emplace_back(py::text(key), py::text(value));
  }
  return pairs;
}

py::Object binds_of(const Source& source, const std::vector<std::pair<std::string, std::string>>& values) {
  std::string text = py::is_missing(source.parameters) ? "" : py::text(source.parameters);
  text = replace_placeholders(text, values);
  if (blank(text)) return py::Dict();
  py::Object binds = py::none();
  std::string problem;
  if (!py::guard([&] { binds = py::from_json(text); }, [&](const py::Failure& f) { problem = f.message; }))
    py::raise("ValueError",
              "Os parâmetros da consulta '" + source.name + "' não são um JSON válido: " + problem);
  if (!py::is_dict(binds))
    py::raise("ValueError", "Os parâmetros da consulta '" + source.name + "' devem ser um objeto JSON");
  return binds;
}

py::Object rows_of(const Source& source, const std::vector<std::pair<std::string, std::string>>& values) {
  std::string sql = plain_code(source.sql, "O SQL da consulta '" + source.name + "'");
  if (blank(sql)) py::raise("ValueError", "A consulta '" + source.name + "' não tem SQL");
  py::Dict binds = py::as_dict(binds_of(source, values));
  py::Object rows = py::none();
  std::string problem;
  if (!py::guard([&] { rows = frame::records(db::Db(source.connection).frame(sql, binds)); },
                 [&](const py::Failure& f) { problem = f.message; }))
    py::raise("RuntimeError", "A consulta '" + source.name + "' falhou: " + problem);
  return rows;
}

}  // namespace

Document prepare(std::string_view name, py::Handle user, py::Handle values, bool test) {
  db::Db db;
  std::optional<Report> report = find(db, name, test);
  if (!report) py::raise("LookupError", "Relatório não localizado: " + std::string(name));

  auto pairs = placeholder_values(values);
  py::Dict context;
  for (const Source& source : sources(db, report->id, test))
    context[py::str(source.name)] = rows_of(source, pairs);
  context["title"] = py::str(report->title);
  context["subtitle"] = py::str(report->subtitle);
  py::Object jinja = environment();

  const std::string orientation = report->landscape ? "landscape" : "portrait";
  Document document;
  document.landscape = report->landscape;
  std::string frame = settings::text("sys_report_body", embedded("body.html"));
  std::string body = plain_code(report->body, "O corpo do relatório");
  document.body =
      render(jinja, place(frame, "[CODE]", body), context, "do corpo", placement(frame, "[CODE]", body));

  std::string own = plain_code(report->header, "O cabeçalho do relatório");
  std::string header = own;
  Placement header_place;
  if (report->default_header) {
    std::string layout =
        settings::text("sys_reportheader_" + orientation, embedded("header_" + orientation + ".html"));
    header = place(layout, "[HEADER]", own);
    header_place = placement(layout, "[HEADER]", own);
  }
  if (!blank(header)) document.header = render(jinja, header, context, "do cabeçalho", header_place);
  if (blank(document.header)) document.header.clear();

  document.side_mm = static_cast<double>(std::max(0LL, report->margin.value_or(default_side_mm)));
  document.top_mm =
      document.header.empty()
          ? document.side_mm
          : static_cast<double>(std::max(
                0LL, settings::integer("sys_reportheader_" + orientation + "_margim", default_top_mm)));
  document.title = report->title;
  document.author = py::is_missing(user) ? "" : py::text(user);
  return document;
}

py::Object print(std::string_view name, py::Handle user, py::Handle values, bool test) {
  Document document = prepare(name, user, values, test);
  return to_pdf(document, trimmed(settings::text("sys_wkhtmltopdf_path")));
}

}  // namespace reports
