// HTML to PDF. plutoprint by default: the header is laid out once and drawn with each body page
// onto one PDF canvas. A configured wkhtmltopdf prints through pdfkit, the header from a
// temporary file. Neither converter may read a local file on behalf of the report's HTML.
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "python/callable.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "reports/engine.h"

namespace reports {
namespace {

constexpr double header_gap_mm = 2;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

double real(py::Handle value) { return std::stod(py::text(value)); }

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

py::Object library(const char* name, const char* purpose) {
  py::Object module = py::none();
  std::string problem;
  if (!py::guard([&] { module = py::import(name); }, [&](const py::Failure& f) { problem = f.message; }))
    py::raise("RuntimeError", std::string("Conversor de PDF indisponível: ") + purpose + " (" + name +
                                  ") não pôde ser carregado: " + problem);
  return module;
}

// A private folder for the files one print needs; it goes, with them, when the print ends,
// whether or not it succeeded.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qorva-report-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      py::raise("OSError", "Não foi possível criar uma pasta temporária para o relatório");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string write(std::string_view name, std::string_view content) const {
    std::filesystem::path file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) py::raise("OSError", "Não foi possível gravar o arquivo temporário do relatório");
    return file.string();
  }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// ---- plutoprint

// The converter asks this for every resource the HTML names: local files are refused (an
// empty answer), everything else goes to the library's own fetcher.
py::Object fetch_resource(py::Object url) {
  std::string address = lower(py::text(url));
  size_t start = address.find_first_not_of(" \t\r\n");
  if (start != std::string::npos && address.compare(start, 5, "file:") == 0)
    return py::call(py::attribute("plutoprint", "ResourceData"),
                    {py::call(py::attribute("builtins", "bytes"))}, {{"mime_type", "text/plain"}});
  return py::call_method(py::attribute("plutoprint", "default_resource_fetcher"), "fetch_url", {url});
}

py::Object resource_guard(py::Handle pluto) {
  py::Dict members;
  members["fetch_url"] = py::callable("reportengine.fetch_resource", &fetch_resource);
  members["__module__"] = py::str("utils.library.reportengine");
  py::Object kind = py::call(py::attribute("builtins", "type"),
                             {"ReportResources", py::tuple({py::get(pluto, "ResourceFetcher")}), members});
  return py::call(kind);
}

py::Object book(py::Handle pluto, py::Handle size, double top, double side_right, double bottom, double left,
                py::Handle fetcher, std::string_view html) {
  py::Object margins = py::call(py::get(pluto, "PageMargins"), {top, side_right, bottom, left});
  py::Object made = py::call(py::get(pluto, "Book"), {size, margins});
  py::set(made, "custom_resource_fetcher", fetcher);
  py::call_method(made, "load_html", {html});
  return made;
}

void draw_page(py::Handle canvas, py::Handle source, long long index, double px) {
  py::call_method(canvas, "save_state");
  py::call_method(canvas, "scale", {px, px});
  py::call_method(source, "render_page", {canvas, index});
  py::call_method(canvas, "restore_state");
}

py::Object with_plutoprint(const Document& document) {
  py::Object pluto = library("plutoprint", "a biblioteca de impressão");
  const double mm = real(py::get(pluto, "UNITS_MM"));
  const double px = real(py::get(pluto, "UNITS_PX"));
  py::Object a4 = py::get(pluto, "PAGE_SIZE_A4");
  py::Object size = py::call_method(a4, document.landscape ? "landscape" : "portrait");
  const double width = real(py::get(size, "width"));
  const double height = real(py::get(size, "height"));
  const double side = document.side_mm * mm;
  py::Object fetcher = resource_guard(pluto);

  // The header's band is the top margin, or the header's own height where it needs more.
  double band = document.top_mm * mm;
  py::Object header = py::none();
  if (!document.header.empty()) {
    header = book(pluto, size, 0, side, 0, side, fetcher, document.header);
    double own = real(py::call_method(header, "get_document_height")) * px + header_gap_mm * mm;
    band = std::min(std::max(band, own), height / 2);
  }
  py::Object body = book(pluto, size, band, side, side, side, fetcher, document.body);
  // A body with nothing to lay out (a table of no rows and no head) still prints one page: the
  // header's, and an empty body.
  long long body_pages = py::as_int(py::call_method(body, "get_page_count")).value_or(0);
  long long pages = std::max(body_pages, 1LL);

  py::Object stream = py::call(py::attribute("io", "BytesIO"));
  py::Object canvas = py::call_method(py::get(pluto, "PDFCanvas"), "create_for_stream", {stream, size});
  if (!document.title.empty())
    py::call_method(canvas, "set_metadata", {py::get(pluto, "PDF_METADATA_TITLE"), document.title});
  if (!document.author.empty())
    py::call_method(canvas, "set_metadata", {py::get(pluto, "PDF_METADATA_AUTHOR"), document.author});
  for (long long page = 0; page < pages; ++page) {
    if (!header.is_none()) {
      py::call_method(canvas, "save_state");
      py::call_method(canvas, "clip_rect", {0.0, 0.0, width, band});
      draw_page(canvas, header, 0, px);
      py::call_method(canvas, "restore_state");
    }
    if (page < body_pages) draw_page(canvas, body, page, px);
    py::call_method(canvas, "show_page");
  }
  py::call_method(canvas, "finish");
  return py::call_method(stream, "getvalue");
}

// ---- wkhtmltopdf

std::string version_of(std::string_view program) {
  py::Object done = py::none();
  std::string problem;
  py::List command;
  command.append(py::str(program));
  command.append(py::str("--version"));
  bool ran = py::guard(
      [&] {
        done = py::call(py::attribute("subprocess", "run"), {command},
                        {{"capture_output", true}, {"text", true}, {"timeout", 30}});
      },
      [&](const py::Failure& f) { problem = f.message; });
  if (!ran)
    py::raise("RuntimeError",
              "O wkhtmltopdf configurado (" + std::string(program) + ") não pôde ser executado: " + problem);
  return py::text(py::get(done, "stdout")) + py::text(py::get(done, "stderr"));
}

py::Object with_wkhtmltopdf(const Document& document, std::string_view program) {
  py::Object pdfkit = library("pdfkit", "o acesso ao wkhtmltopdf");
  std::string version = version_of(program);
  // Builds without the patched Qt (Debian's, among others) ignore the header with a warning.
  if (!document.header.empty() && lower(version).find("patched qt") == std::string::npos)
    py::raise("RuntimeError",
              "O wkhtmltopdf configurado não imprime cabeçalhos (" +
                  std::string(version.substr(0, version.find('\n'))) +
                  ", sem o Qt modificado). Use uma versão com \"patched qt\" ou deixe vazio o caminho do "
                  "wkhtmltopdf para usar o conversor interno.");

  TempFolder folder;
  py::Dict options;
  options["page-size"] = py::str("A4");
  options["orientation"] = py::str(document.landscape ? "Landscape" : "Portrait");
  options["margin-top"] = py::str(number(document.top_mm) + "mm");
  options["margin-right"] = py::str(number(document.side_mm) + "mm");
  options["margin-bottom"] = py::str(number(document.side_mm) + "mm");
  options["margin-left"] = py::str(number(document.side_mm) + "mm");
  options["encoding"] = py::str("UTF-8");
  options["quiet"] = py::str("");
  options["disable-local-file-access"] = py::str("");
  if (!document.title.empty()) options["title"] = py::str(document.title);
  if (!document.header.empty()) {
    options["header-html"] = py::str(folder.write("header.html", document.header));
    options["allow"] = py::str(folder.path());
  }
  py::Object configuration = py::call(py::get(pdfkit, "configuration"), {}, {{"wkhtmltopdf", program}});
  py::Object pdf = py::none();
  std::string problem;
  if (!py::guard(
          [&] {
            pdf = py::call(py::get(pdfkit, "from_string"), {document.body, false},
                           {{"options", options}, {"configuration", configuration}});
          },
          [&](const py::Failure& f) { problem = f.message; }))
    py::raise("RuntimeError", "O wkhtmltopdf falhou ao imprimir o relatório: " + problem);
  return pdf;
}

}  // namespace

py::Object to_pdf(const Document& document, std::string_view wkhtmltopdf) {
  py::Object pdf = wkhtmltopdf.empty() ? with_plutoprint(document) : with_wkhtmltopdf(document, wkhtmltopdf);
  py::Object signature = py::call_method(py::str("%PDF"), "encode");
  if (pdf.is_none() || !py::truth(py::call_method(pdf, "startswith", {signature})))
    py::raise("RuntimeError", "O conversor não produziu um PDF");
  return pdf;
}

}  // namespace reports
