// utils.library.reportengine: run_report, which prints a report to PDF, and viewReport, its
// print dialog. The converters are imported when a report is printed, so that a missing one
// is an error of that print and not of every module that binds these two.
#include "python/module.h"
#include "platform/session.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "reports/dialog.h"
#include "reports/engine.h"

namespace {

constexpr const char* module_name = "utils.library.reportengine";

bool test_mode() {
  bool on = false;
  py::guard([&] { on = session::flag("run_test_mode"); }, [](const py::Failure&) {});
  return on;
}

// run_report(name, user, returntype='bytes', **kwargs): the other keywords are the report's
// parameters.
py::Object run_report(py::VarArgs args, py::VarKwargs kwargs) {
  py::Dict values = py::dict_of(kwargs);
  const char* names[] = {"name", "user", "returntype"};
  py::Object given[] = {py::none(), py::none(), py::str("bytes")};
  if (py::length(args) > 3) py::raise("TypeError", "run_report() takes at most 3 positional arguments");
  for (size_t i = 0; i < 3; ++i) {
    bool positional = i < py::length(args);
    bool keyword = py::truth(py::call_method(values, "__contains__", {names[i]}));
    if (positional && keyword)
      py::raise("TypeError", std::string("run_report() got multiple values for ") + names[i]);
    if (positional) given[i] = py::item(args, static_cast<long long>(i));
    if (keyword) given[i] = py::call_method(values, "pop", {names[i]});
  }
  if (py::is_missing(given[0])) py::raise("TypeError", "run_report() needs the report's name");
  std::string returntype = py::is_missing(given[2]) ? "bytes" : py::text(given[2]);
  if (returntype != "bytes" && returntype != "base64")
    py::raise("ValueError", "run_report: returntype é 'bytes' ou 'base64', não '" + returntype + "'");

  py::Object pdf = reports::print(py::text(given[0]), given[1], values, test_mode());
  if (returntype == "bytes") return pdf;
  return py::call_method(py::call(py::attribute("base64", "b64encode"), {pdf}), "decode", {"ascii"});
}

void viewReport(py::Object code, py::Object params, py::Object test) {
  py::call(py::attribute(module_name, "_print_dialog"), {code, params, test});
}

// The signature and names Python shows for run_report.
void describe_run_report(py::Handle function) {
  py::Object parameter = py::attribute("inspect", "Parameter");
  py::Object positional = py::get(parameter, "POSITIONAL_OR_KEYWORD");
  py::List parameters;
  parameters.append(py::call(parameter, {"name", positional}));
  parameters.append(py::call(parameter, {"user", positional}));
  parameters.append(py::call(parameter, {"returntype", positional}, {{"default", "bytes"}}));
  parameters.append(py::call(parameter, {"kwargs", py::get(parameter, "VAR_KEYWORD")}));
  py::set(function, "__signature__", py::call(py::attribute("inspect", "Signature"), {parameters}));
  py::set(function, "__module__", module_name);
  py::set(function, "__name__", "run_report");
  py::set(function, "__qualname__", "run_report");
  py::set(
      function, "__doc__",
      "Prints the report `name` to PDF and gives its bytes, or their base64 text with returntype='base64'. "
      "The other keywords are the report's parameters: each ?name? of a query's parameters becomes its text. "
      "While the session's run_test_mode is true, the drafts are printed.");
}

}  // namespace

QORVA_MODULE(reportengine) {
  module.imports({{"streamlit", nullptr, "st"}, {"utils.library.db", "Db"}, {"json"}});
  module.set("_pdfium_lock", py::call(py::attribute("threading", "Lock")));

  py::Object run = py::callable("utils.library.reportengine.run_report", &run_report);
  describe_run_report(run);
  module.set("run_report", run);

  py::Object body = py::callable("utils.library.reportengine.viewReport", &reports::print_dialog);
  module.set("_print_dialog", ui::dialog("Visualizador de impressão", body, {{"width", "large"}}));
  module.offer(
      "viewReport", &viewReport,
      "Opens the print dialog of the report `code`: its parameter inputs (started from `params` where the "
      "session holds no value yet), the print button, the pages and the PDF. test=True prints the drafts "
      "(the report page's test print), leaving run_test_mode as it is.",
      py::arg("code"), py::arg("params", py::Dict()), py::arg("test", false));
}
