// utils.pyx._widget_studio: the widget editor page, its widget form and parameter catalogue,
// the kind icons, and the language-model tools other modules take from here.
#include "python/module.h"
#include "platform/ui.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "widget_studio/form.h"
#include "widget_studio/workspace.h"
#include "widget_studio/workspace_icons.h"

namespace {

void _init_widget_studio() { workspace::draw_page(); }
py::Object gerar_codigo_ollama(py::Object prompt) {
  return workspace::gerar_codigo_ollama(std::move(prompt));
}
void runScript(py::Object dashboardcode) { workspace::runScript(std::move(dashboardcode)); }

// The function takes a text and gives one: its signature and annotations say so.
void declare_texts(py::Module& module, const char* name, const char* parameter) {
  py::Object function = module.globals()[name];
  py::Object text = py::attribute("builtins", "str");
  py::Object kind = py::attribute("inspect", "Parameter");
  py::List parameters;
  parameters.append(
      py::call(kind, {parameter, py::get(kind, "POSITIONAL_OR_KEYWORD")}, {{"annotation", text}}));
  py::set(function, "__signature__",
          py::call(py::attribute("inspect", "Signature"), {parameters}, {{"return_annotation", text}}));
  py::Dict annotations;
  annotations[parameter] = text;
  annotations["return"] = text;
  py::set(function, "__annotations__", annotations);
}

}  // namespace

QORVA_MODULE(_widget_studio) {
  module.imports({{"streamlit", nullptr, "st"},
                  // The chat of the task page comes from here: the host's chat function itself.
                  {"utils.library.chat", "ollama_integration"},
                  {"utils.library.common", "qorva_notify"},
                  {"pages.menu", "hotkey"},
                  {"utils.library.resources", "get_logger"},
                  {"pages.menu", "menu"},
                  {"pages.menu", "openDash"},
                  {"pages.menu", "buscaDashboards"},
                  {"st_aggrid"},
                  {"inspect"},
                  {"json"},
                  {"pandas", nullptr, "pd"},
                  {"re"},
                  {"utils.library.common", "make_label_map"},
                  {"utils.library.crud", "Crud"},
                  {"utils.library.db", "Db"},
                  {"streamlit_ace", "st_ace"},
                  {"streamlit_quill"},
                  {"utils.library.boardcodegen", "gerarCodigoPython"},
                  {"utils.library.boardcodegen", "saveDashboardCode"},
                  {"utils.library.util", "getTableMetadata"},
                  {"utils.library.param", "get_Param"},
                  {"utils.library.param", "set_Param"},
                  {"pages.menu", "_unauthenticated_menu"},
                  {"datetime", "datetime"}});
  module.set("iconstype", icons::dictionary());

  module.offer("runScript", &runScript,
               "Runs a code text with this module's names as its globals; what it defines stays here.\n\n"
               "Parameters\n----------\ndashboardcode : str\n    Python source (or a code object).",
               py::arg("dashboardcode"));
  // Called during a page run, what the code draws reruns by itself.
  module.set("runScript", ui::fragment(module.globals()["runScript"]));
  widget_form::offer_catalogue(module);
  widget_form::offer_name_rule(module);
  module.offer(
      "gerar_codigo_ollama", &gerar_codigo_ollama,
      "Sends the prompt to the language-model generate endpoint of the settings and gives the answer.\n\n"
      "Parameters\n----------\nprompt : str\n    The request.\n\nReturns\n-------\nstr\n"
      "    The answer; \"Erro <status>: <body>\" when the endpoint refuses; None while no endpoint is set.",
      py::arg("prompt"));
  declare_texts(module, "gerar_codigo_ollama", "prompt");
  module.offer("_init_widget_studio", &_init_widget_studio, "Draws the widget editor page.");
  widget_form::offer_entries(module);
}
