// utils.pyx._dash: the dashboard viewer. Its names are also the library that dashboard code
// finds: the page hands init_dash a dictionary holding every public name of this module.
#include "python/module.h"
#include "platform/ui.h"
#include "python/control.h"
#include "python/values.h"
#include "viewer/dashboard.h"
#include "viewer/names.h"
#include "viewer/viewer.h"

namespace viewer {

// Looks the name up at each call, so the caller gets what the module holds at that moment, such as
// the dialog that `decorate` put in place of the plain function.
py::Object module_function(const char* name) { return names::module().attr(name); }

py::Object QorvaBuild(py::Object id) { return load_dashboard(id); }

// The message is turned into text here, before the page-log switch is looked at, so dashboard code
// may pass any object.
void printLog(py::Object logger, py::Object message) { names::print_log(logger, py::text(message)); }

void clear_global_context() { names::clear_global_context(); }

}  // namespace viewer

namespace {

// `from <name> import *`: the module's public names join ours.
// Modules that other parts of the system bring (the report engine, the task runner): bound
// when installed. A module that is there but fails to import still fails ours.
void import_if_present(py::Module& module, std::initializer_list<py::Import> imports) {
  for (const py::Import& item : imports) {
    // find_spec gives None for an absent module without running the module itself. That separates
    // "not installed", which is skipped, from "installed but broken", which raises in the import
    // below.
    py::Object spec = py::call(py::attribute("importlib.util", "find_spec"), {item.module});
    if (!spec.is_none()) module.imports({item});
  }
}

// The grid add-on and the code editor: a dashboard without them still loads.
void import_add_ons(py::Module& module) {
  // Everything sits in one guarded step: a failure at any point abandons what follows it, and the
  // empty handler lets the module go on loading. When the adapter's install fails, none of the
  // names below is imported.
  py::guard(
      [&] {
        // The grid goes through the host's adapter, here and on st and every container.
        py::call(py::attribute("utils.library.grid", "install"));
        module.imports({{"st_aggrid"},
                        {"st_aggrid", "AgGrid"},
                        {"st_aggrid", "GridOptionsBuilder"},
                        {"st_aggrid", "DataReturnMode"},
                        {"st_aggrid", "ColumnsAutoSizeMode"},
                        {"st_aggrid", "GridUpdateMode"},
                        {"utils.library.grid", "JsCode"},  // wrapped once per text
                        {"st_aggrid", "AgGridReturn"},
                        {"st_aggrid.shared", "StAggridTheme"},
                        {"streamlit_ace", "st_ace"}});
      },
      [](const py::Failure&) {});
}

// A modal dialog whose own controls rerun it alone.
void decorate(py::Module& module, const char* name, const char* title, py::Kwargs options) {
  // Takes the function already bound under `name` and binds the wrapped one in its place, so it
  // must run after that function's `offer`. The dialog is the inner layer and the fragment the
  // outer one, which is what lets a control inside rerun the dialog without the page.
  py::Object function = module.globals()[name];
  module.set(name, ui::fragment(ui::dialog(title, function, options)));
}

}  // namespace

// Fills the module in a fixed order: imports, then the default values for dashboard code, then the
// viewer's own functions, then the dialog wrappers around three of them. What is bound here also
// reaches dashboard code, because a session's namespace starts as a copy of this dictionary;
// dropping an import that looks unused in C++ can therefore break a dashboard.
QORVA_MODULE(_dash) {
  module.imports({{"streamlit", nullptr, "st"},
                  {"utils.library.css", nullptr, "plcss"},
                  {"utils.library.resources", "init_login"},
                  {"utils.library.resources", "get_logger"},
                  {"utils.library.util", "get_value_from_cache"},
                  {"pandas", nullptr, "pd"},
                  {"utils.library.db", "Db"},
                  {"pages.menu", "buscaDashboards"}});
  // Each entry is tested by itself, so one absent module does not keep the others from being
  // bound.
  import_if_present(module, {{"utils.library.reportengine", "viewReport"},
                             {"utils.library.reportengine", "run_report"},
                             {"utils.library.tasks", "run_qorva_task"},
                             {"utils.library.pivotview", "_init_pivotview"}});
  // Unlike the group above, these are required: a module that cannot be imported here stops the
  // viewer from loading.
  module.imports({{"utils.library.css", "cell_renderer_code", "default_renderer_code"},
                  {"utils.library.css", "aggrid_total_row_js"},
                  {"utils.library.crypt", "decrypt_string"},
                  {"utils.library.crypt", "string_to_32_bytes"},
                  {"utils.library.boardcodegen", "st_metric"},
                  {"utils.library.boardcodegen", "gerarCodigoPython"},
                  {"locale"},
                  {"datetime", "datetime"},
                  {"calendar"},
                  {"uuid"}});
  import_add_ons(module);
  module.imports({{"json"},
                  {"io"},
                  {"hashlib"},
                  {"sys"},
                  {"utils.library.param", "get_Param"},
                  {"utils.library.param", "set_Param"},
                  {"pages.menu", "openDash"},
                  {"utils.library.syslog", "savelog"},
                  {"utils.library.chartkit", "GoogleChart"},
                  {"numpy", nullptr, "np"},
                  {"streamlit.components.v1", "html"},
                  {"utils.library.cookie", "getSessionUser"}});
  // Brings in the public names of the common library without listing them, so a name added there
  // also appears in the viewer's namespace.
  module.import_all("utils.library.common");
  module.imports({{"utils.library.chat", "ollama_integration"}, {"utils.library.chat", "IA_run"}, {"gc"}});

  // Names of dashboard code only: the page gives each run its own containers under them.
  module.set("myparameters", py::Dict());
  // Set after the imports, so these values stand even if an imported module has the same names.
  // The containers here belong to the whole process; names::module_names puts new ones in each
  // copy, which keeps one session's entries out of another's.
  module.set("columns_def", py::List());
  module.set("parent_dash", nullptr);
  module.set("parent_dash_parameters", py::Dict());
  // Python spells its literals True and False; these two bindings let dashboard code use the
  // lower-case spellings as well.
  module.set("true", true);
  module.set("false", false);
  // Defaults for code that reads the names directly. names::print_log takes its switch from the
  // session, not from here.
  module.set("print_log", false);
  module.set("logger", nullptr);
  // A reference from the dictionary to itself. names::module_names removes it from its copies, and
  // names::current puts in one to the session's own dictionary.
  module.set("contextoglobal", module.globals());

  module.offer("clear_global_context", &viewer::clear_global_context,
               "Sets the names dashboard code must not reach (the generator, its publishing, the cipher and "
               "inspect) to None in the session's namespace.");
  // Not wrapped by `decorate` below, whose options are fixed at load: here `dismissible` and
  // `on_dismiss` come with each call.
  module.offer("openDialogDash", &viewer::openDialogDash,
               "Shows another dashboard in a modal dialog and runs it there.\n\nParameters\n----------\n"
               "pDashID : int or str\n    The dashboard's id or public id.\n"
               "myparameters : dict\n    Parameters for it; its code sees them as _myparameters.\n"
               "dismissible : bool\n    Whether the user may close the dialog.\n"
               "on_dismiss : str\n    What closing it does (\"ignore\", \"rerun\" or a callback).\n"
               "multimodal : bool\n    Accepted; no effect.",
               py::arg("pDashID"), py::arg("myparameters", nullptr), py::arg("dismissible", true),
               py::arg("on_dismiss", "ignore"), py::arg("multimodal", false));
  // The leading underscore hides the name from a plain `import *`, but names::module_names copies
  // the whole dictionary and so passes it on to dashboard code.
  module.offer("_QorvaBuild", &viewer::QorvaBuild,
               "The dashboard row for an id or public id; None after the error box when there is none.",
               py::arg("id"));
  // The strings in py::arg are the keywords Python callers write, as in `_fragment=True`; renaming
  // one breaks the calls that use it.
  module.offer("importDash", &viewer::importDash,
               "Embeds another dashboard at this place of the page.\n\nParameters\n----------\n"
               "dash_import_id : int or str\n    The dashboard's id or public id.\n"
               "_myparameters : dict\n    Parameters for it, seen by its code as _myparameters.\n"
               "_key : any\n    Its key, seen as _key and key (the id when None).\n"
               "_fragment : bool\n    True: it reruns alone when its own widgets change.",
               py::arg("dash_import_id"), py::arg("_myparameters", nullptr), py::arg("_key", nullptr),
               py::arg("_fragment", false));
  // Bound as a plain function for now; the wrapping at the end replaces it under the same name.
  // The same holds for exportdataframe and open_ollama_integration.
  module.offer("config_dataframe_columns", &viewer::config_dataframe_columns,
               "The column set-up dialog: height, columns and their order of each grid, per user.",
               py::arg("myDash"), py::arg("columns_def"));
  module.offer("exportdataframe", &viewer::exportdataframe,
               "The export dialog: each shown frame as an Excel file, and its pivot table.",
               py::arg("myDash"), py::arg("columns_def"));
  module.offer("setarFavorito", &viewer::setarFavorito,
               "Stores the favourite toggle of the session user for the dashboard.", py::arg("_dashID"));
  module.offer("printLog", &viewer::printLog, "Writes a line to the page log when it is switched on.",
               py::arg("logger"), py::arg("message"));
  module.offer("mostra_menu_top", &viewer::mostra_menu_top, "The dashboard switcher of the side bar.",
               py::arg("_dash_permissions"));
  module.offer("open_ollama_integration", &viewer::open_ollama_integration,
               "The language-model chat over the dashboard's data, in a dialog.", py::arg("id"),
               py::arg("code"), py::arg("printcode"), py::arg("exec_globals"));
  module.offer("init_dash", &viewer::init_dash,
               "The dashboard page: resolves, checks and runs the dashboard the request names.",
               py::arg("_contextoglobal"));

  // With `dismissible` false the user cannot close the dialog by clicking outside it or pressing
  // Esc, so it has to be closed by code. The two dialogs below keep the default.
  decorate(module, "config_dataframe_columns", "Configurar colunas",
           {{"width", "large"}, {"dismissible", false}});
  decorate(module, "exportdataframe", "Exportar", {{"width", "large"}});
  decorate(module, "open_ollama_integration", ":material/network_intel_node: IA Chat", {{"width", "large"}});
}
