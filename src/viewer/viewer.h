// The viewer's pieces, as the page entry and the module set-up call them.
#pragma once
#include <string>

#include "python/object.h"

namespace viewer {

// One run of the dashboard page: what the steps of init_dash find and leave for later ones.
struct PageRun {
  // The run values under their names: the login-integration code sees them, merged into the
  // namespace (_dashID, mydash, myparameters, the side bar's buttons, ...).
  py::Dict values;
  py::Object row = py::none();
  std::string dash_id;  // the row's id, as text
  bool protected_dashboard = false;
  py::Object logger = py::none();
  std::string fullname;
  // The side bar's buttons of this run.
  bool configure_columns = false;
  bool export_pressed = false;
  bool chat_pressed = false;
};

// What lets the chat button show: a model service is set and the user is among its users.
struct ChatAccess {
  std::string service;  // the endpoint, or a fixed marker when only a key is set; "" for none
  py::Object users;     // the ids of sys_users_ia (a list of integers)
  bool allowed = false;
};
ChatAccess chat_access();

// The steps of a page run.
void draw_sidebar(PageRun& run);
void offer_export(PageRun& run);
void offer_chat(PageRun& run, py::Handle namespace_copy);

// A frame of the run by name: from the session's namespace, else from the one the page's
// code ran in; None when neither holds it.
py::Object run_frame(py::Handle namespace_dict, std::string_view name);
// A frame by name as the code of `scope` left it in the last run: the page's own (scope "")
// as run_frame finds it, an embedded or dialog dashboard's from the namespace it ran in.
py::Object scope_frame(const std::string& scope, std::string_view name);

// The module's functions.
void init_dash(py::Object names);
py::Object QorvaBuild(py::Object id);
void openDialogDash(py::Object pDashID, py::Object myparameters, py::Object dismissible,
                    py::Object on_dismiss, py::Object multimodal);
void importDash(py::Object dash_import_id, py::Object myparameters, py::Object key, py::Object fragment);
void config_dataframe_columns(py::Object myDash, py::Object columns_def);
void exportdataframe(py::Object myDash, py::Object columns_def);
bool setarFavorito(py::Object dash_id);
void printLog(py::Object logger, py::Object message);
void mostra_menu_top(py::Object permissions);
void open_ollama_integration(py::Object id, py::Object code, py::Object printcode, py::Object exec_globals);
void clear_global_context();

// The module's decorated functions, as the page calls them.
py::Object module_function(const char* name);

}  // namespace viewer
