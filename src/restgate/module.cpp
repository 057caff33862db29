// utils.pyx.restgate: the handlers that the HTTP API service calls.
#include "python/module.h"
#include "python/classes.h"
#include "python/values.h"
#include "restgate/restgate.h"

namespace {

// These wrappers are what the module offers to Python; the rules live in the restgate functions
// they pass their arguments to.
py::Object get_user(py::Object email, py::Object by_session) { return restgate::get_user(email, by_session); }

bool get_task_permission(py::Object task_name, py::Object current_user) {
  return restgate::task_permission(task_name, current_user);
}

bool get_table_permission(py::Object table_name, py::Object current_user, py::Object method) {
  return restgate::table_permission(table_name, current_user, method);
}

// What is called method here is the task's name: api_doc takes it as task_name and looks up the
// caller's right to that task.
py::Object api_get_doc(py::Object method, py::Object current_user) {
  return restgate::api_doc(method, current_user);
}

// request is accepted but not passed on. It belongs to the Python signature, where the module
// setup annotates it as a fastapi Request.
py::Object process_data(py::Object data, py::Object method, py::Object current_user, py::Object request) {
  return restgate::process_data(data, method, current_user);
}

py::Object crud_table(py::Object method, py::Object pjsondata, py::Object current_user) {
  return restgate::crud_table(method, pjsondata, current_user);
}

// Gives one parameter of an offered function its annotation, for the service's introspection.
void annotate(py::Module& module, const char* function, size_t position, py::Handle annotation) {
  // The function is looked up among the module's globals by name, so it must have been offered
  // before annotate is called.
  py::Object offered = module.globals()[function];
  py::Object signature = py::get(offered, "__signature__");
  // Python's Signature and Parameter objects are immutable. The parameters are therefore copied to
  // a list, the one at the zero-based position is swapped for an annotated copy, and a new
  // signature is set on the function.
  py::Object parameters = py::list_of(py::call_method(py::get(signature, "parameters"), "values"));
  py::set_item(parameters, py::integer(static_cast<long long>(position)),
               py::call_method(py::item(parameters, py::integer(static_cast<long long>(position))), "replace",
                               {}, {{"annotation", annotation}}));
  py::set(offered, "__signature__", py::call_method(signature, "replace", {}, {{"parameters", parameters}}));
}

}  // namespace

QORVA_MODULE(restgate) {
  module.imports({{"streamlit", nullptr, "st"},
                  {"fastapi", "HTTPException"},
                  {"fastapi", "status"},
                  {"fastapi", "Body"},
                  {"fastapi", "Request"},
                  {"utils.library.db", "Db"},
                  {"json"},
                  {"utils.library.tasks", "run_qorva_task"},
                  {"utils.library.tasks", "generate_qorva_task_proc"},
                  {"utils.library.syslog", "savelog"},
                  {"utils.library.param", "get_Param"}});
  module.import_all("utils.library.common");
  module.imports({{"utils.library.crypt", "decrypt_string"}, {"utils.library.crypt", "encrypt_string"}});

  // by_session decides what "password" holds: the stored bearer value by default, the user's
  // session id when true. Any value equal to neither true nor false gives None.
  module.offer(
      "get_user", &get_user,
      "The caller record {email, id, password} of the active user with this login; raises the 401 for "
      "an unknown or inactive one.",
      py::arg("email"), py::arg("by_session", false));
  annotate(module, "get_user", 0, py::attribute("builtins", "str"));
  // Answers false, without a query, when current_user is empty.
  module.offer("get_task_permission", &get_task_permission,
               "Whether the caller may run the task through the API.", py::arg("task_name"),
               py::arg("current_user"));
  // A method outside the four named in the text gives false, not an error.
  module.offer("get_table_permission", &get_table_permission,
               "Whether the caller may do the method (POST, PUT, DELETE, GET) on the dynamic type's table.",
               py::arg("table_name"), py::arg("current_user"), py::arg("method"));
  module.offer("api_get_doc", &api_get_doc, "The documentation of a task the caller may run, else \"\".",
               py::arg("method"), py::arg("current_user"));
  // Every argument may be left out, but a call without current_user ends in the 401 before its
  // data is parsed.
  module.offer("process_data", &process_data,
               "Answers one API request: API, PROCESS, POST, PUT, DELETE, GET or db.",
               py::arg("data", nullptr), py::arg("method", nullptr), py::arg("current_user", nullptr),
               py::arg("request", nullptr));
  // Position 3 is request, counting from 0; adding or moving a parameter of process_data means
  // changing this number. FastAPI recognises a Request parameter by its annotation and passes the
  // HTTP request in.
  annotate(module, "process_data", 3, py::attribute("fastapi", "Request"));
  // pjsondata is JSON text, not a parsed object. Rows come back as a list, a refusal or failure as
  // a dictionary.
  module.offer("crud_table", &crud_table, "One table operation of a dynamic type, for the caller.",
               py::arg("method"), py::arg("pjsondata"), py::arg("current_user"));
}
