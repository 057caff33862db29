// The print dialog: the report's parameter inputs, the print button, the pages one at a time
// and the PDF to download.
#include <algorithm>

#include "platform/session.h"
#include "platform/ui.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "reports/dialog.h"
#include "reports/engine.h"

namespace reports {
namespace {

constexpr double preview_scale = 1.5;

// One input per type word of the parameters line; each is keyed by the parameter's name in the
// report inputs' own namespace, so values handed in by the caller (kept in the session under
// that key) start it, and no parameter name reaches a session key of the system.
struct Input {
  const char* type;
  py::Object (*draw)(const Declaration&);
};

std::string key_of(const Declaration& d) { return session::input_key("report", d.name); }

py::Object options_of(const Declaration& d) { return py::Value(d.options).object; }

constexpr Input inputs[] = {
    {"str",
     [](const Declaration& d) {
       return ui::text_input(d.name, {{"key", key_of(d)}});
     }},
    {"int",
     [](const Declaration& d) {
       return ui::number_input(d.name, {{"key", key_of(d)}, {"step", 1}});
     }},
    {"float",
     [](const Declaration& d) {
       return ui::number_input(d.name, {{"key", key_of(d)}});
     }},
    {"date",
     [](const Declaration& d) {
       return ui::date_input(d.name, {{"key", key_of(d)}, {"format", "DD/MM/YYYY"}});
     }},
    {"time",
     [](const Declaration& d) {
       return ui::element("time_input", {d.name}, {{"key", key_of(d)}});
     }},
    {"radio",
     [](const Declaration& d) {
       return ui::radio(d.name, options_of(d), {{"key", key_of(d)}});
     }},
    {"slider",
     [](const Declaration& d) {
       return ui::element("slider", {d.name}, {{"key", key_of(d)}});
     }},
    {"bool",
     [](const Declaration& d) {
       return ui::element("checkbox", {d.name}, {{"key", key_of(d)}});
     }},
    {"select",
     [](const Declaration& d) {
       return ui::selectbox(d.name, options_of(d), {{"key", key_of(d)}});
     }},
    {"multiselect",
     [](const Declaration& d) {
       return ui::multiselect(d.name, options_of(d), {{"key", key_of(d)}});
     }},
};

const Input* input_for(const std::string& type) {
  for (const Input& input : inputs)
    if (type == input.type) return &input;
  return nullptr;
}

// The inputs' values by parameter name; a declaration that cannot be drawn gets an error box.
py::Dict draw_inputs(const py::Object& line) {
  py::Dict values;
  if (py::is_missing(line)) return values;
  for (const Declaration& declaration : parse_parameters(py::text(line))) {
    const Input* input = input_for(declaration.type);
    if (declaration.name.empty() || !input) {
      ui::error("Parâmetro '" + declaration.name + "': tipo '" + declaration.type +
                "' desconhecido (str, int, float, date, time, radio, slider, bool, select, multiselect)");
      continue;
    }
    py::guard([&] { values[py::str(declaration.name)] = input->draw(declaration); },
              [&](const py::Failure& f) { ui::error("Parâmetro '" + declaration.name + "': " + f.message); });
  }
  return values;
}

std::string who() {
  std::optional<session::User> user = session::user();
  if (!user) return {};
  return user->fullname.empty() ? user->login : user->fullname;
}

void show_pages(py::Handle pdf, const std::string& name) {
  long long pages = page_count(pdf);
  long long page = 1;
  if (pages > 1)
    page = py::as_int(ui::number_input("Página", {{"min_value", 1},
                                                  {"max_value", pages},
                                                  {"value", 1},
                                                  {"step", 1},
                                                  {"key", "_report_page_" + name}}))
               .value_or(1);
  page = std::clamp(page, 1LL, std::max(pages, 1LL));
  ui::caption("Página " + std::to_string(page) + " de " + std::to_string(pages));
  ui::element("image", {page_image(pdf, page - 1, preview_scale)}, {{"width", "stretch"}});
  ui::download_button(
      ":material/download: PDF", py::Value(pdf),
      {{"file_name", name + ".pdf"}, {"mime", "application/pdf"}, {"key", "_report_pdf_download_" + name}});
}

}  // namespace

void print_dialog(py::Object code, py::Object params, py::Object test) {
  const std::string name = py::is_missing(code) ? std::string() : py::text(code);
  const bool test_print = py::truth(test) || session::flag("run_test_mode");
  std::optional<Report> report = find(db::Db(), name, test_print);
  if (!report) {
    ui::error("Relatório não localizado");
    return;
  }
  if (!params.is_none() && py::is_dict(params))
    for (auto [key, value] : py::as_dict(params))
      if (std::string input = session::input_key("report", py::text(key)); !session::has(input))
        session::set(input, py::Value(value));

  if (!report->title.empty()) ui::subheader(report->title);
  py::Dict values = draw_inputs(report->parameters);

  // The pages shown are those printed from the same definition with the same values.
  const std::string pdf_key = "_report_pdf_" + name;
  const std::string printed_key = "_report_printed_" + name;
  const std::string printed = std::to_string(test_print) + "|" + report->last_edit + "|" + py::repr(values);
  if (ui::button(":material/print: Imprimir", {{"key", "_report_print_" + name}, {"type", "primary"}})) {
    session::erase(pdf_key);
    py::guard(
        [&] {
          session::set(pdf_key, print(name, py::str(who()), values, test_print));
          session::set(printed_key, printed);
        },
        [&](const py::Failure& f) { ui::error(f.message); });
  }
  if (session::has(pdf_key) && py::text(session::get(printed_key, "")) == printed)
    show_pages(session::get(pdf_key), name);
}

}  // namespace reports
