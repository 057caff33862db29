// The widget form's functions as the editor module offers them to Python.
#include "python/control.h"
#include "python/values.h"
#include "widget_studio/form.h"
#include "widget_studio/form_catalogue.h"
#include "widget_studio/form_run.h"
#include "widget_studio/name_rule.h"

namespace widget_form {
namespace {

// Binds the form's functions to the names Python calls them by. Small wrappers convert the Python
// arguments and pass them on to the catalogue and the name rule; the three offer functions then
// register those wrappers, and the two form entries directly, on the module the caller hands in.
// Function names, argument names and defaults are the interface Python sees, so changing one
// affects callers that pass arguments by keyword.
py::Dict coletar_docs_propriedades(py::Object obj) { return catalogue::described_parameters(obj); }

py::Dict get_signature_details(py::Object obj, py::Object method_name) {
  return catalogue::details(obj, py::text(method_name));
}

py::List list_methods(py::Object obj) { return catalogue::public_callables(obj); }

bool validar_string(py::Object s) {
  auto text = py::as_text(s);
  // An argument that is no text raises TypeError instead of giving false, so false means one thing
  // to the caller: a text that breaks the name rule.
  if (!text)
    py::raise("TypeError", "Argument 's' has incorrect type (expected str, got " + py::type_name(s) + ")");
  return name_rule::acceptable(*text);
}

}  // namespace

void offer_catalogue(py::Module& module) {
  module.offer("coletar_docs_propriedades", &coletar_docs_propriedades,
               "The parameters a docstring describes, as {name: description}; {} when it cannot be read.",
               py::arg("obj"));
  module.offer(
      "get_signature_details", &get_signature_details,
      "The parameter catalogue of a widget kind: {parameter: {\"type\", \"default\", \"help\"}}, read from "
      "the kind's callable (looked up on obj, usually the framework module) and the fixed tables of the "
      "system's own kinds. Keeps the callable's docstring in the session's help_of_widget.",
      py::arg("obj"), py::arg("method_name"));
  module.offer("list_methods", &list_methods,
               "The names of the public callable attributes of obj, in dir() order.", py::arg("obj"));
}

void offer_name_rule(py::Module& module) {
  module.offer(
      "validar_string", &validar_string,
      "Whether s may name a widget: it starts with \"#\" (commented out), or is an ASCII letter or \"_\" "
      "followed by ASCII letters, digits and \"_\".",
      py::arg("s"));
}

void offer_entries(py::Module& module) {
  // The arguments pair by position with show_form_entry's parameters, whose names differ:
  // brw_widget arrives as crud and openingmode as mode. Reordering one side alone would hand
  // values to the wrong parameter.
  module.offer(
      "showForm", &show_form_entry,
      "Draws the widget form as a fragment: openingmode \"CREATION\" (with id: a copy of that widget), "
      "\"UPDATE\", \"UPDATEONLY\", \"DELETE\" or \"VIEW\", for a widget of dashboard dashboardid. "
      "brw_widget is the page's Crud of dashboard_widget.",
      py::arg("brw_widget"), py::arg("openingmode"), py::arg("id", nullptr), py::arg("dashboardid", nullptr),
      py::arg("sequencia", 1), py::arg("indent", 0), py::arg("typecontrol", nullptr));
  module.offer(
      "show_form_code", &show_code_dialog_entry,
      "Opens the code dialog of widget idselecionado, the row selected in brw_widget, the page's Crud of "
      "dashboard_widget.",
      py::arg("brw_widget"), py::arg("idselecionado"), py::arg("dashboardid", nullptr));
}

}  // namespace widget_form
