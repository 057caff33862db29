// The handlers of the HTTP API: who the caller is, what the caller may do, and the requests
// themselves (task runs, table operations on dynamic types, database jobs).
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "python/object.h"

namespace restgate {

inline constexpr const char* kModule = "utils.pyx.restgate";

// The answers that refuse or fail.
inline constexpr const char* kTaskRefused = "Sem permissão de acesso.";
inline constexpr const char* kTableRefused = "sem permissao de acesso";
inline constexpr const char* kTableFailed = "Houve um erro na sua requisição.Revise os parâmetros.";

// FastAPI's 401 with "Could not validate credentials", raised.
[[noreturn]] void refuse_credentials();

// The caller record {"email", "id", "password"} of the active user with this login: the API
// token verifier as "password" (by_session false), or the stored session id (by_session true);
// None for any other by_session. An unknown or inactive login raises the 401.
py::Object get_user(py::Object email, py::Object by_session);
// The id of the task of this name that the caller may run through the API (active, offered to
// the API, granted): the row a run must take, since names need not be unique.
std::optional<long long> permitted_task(py::Handle task_name, py::Handle current_user);
bool task_permission(py::Handle task_name, py::Handle current_user);
bool table_permission(py::Handle table_name, py::Handle current_user, py::Handle method);
py::Object api_doc(py::Handle task_name, py::Handle current_user);

// What a table request may touch: the right for the method, and the table's column names.
struct TableAccess {
  bool allowed = false;
  std::vector<std::string> columns;
};
// `quoted_table` empty (a name that is no table name): the right alone.
TableAccess table_access(py::Handle table_name, py::Handle current_user, py::Handle method,
                         const std::string& quoted_table);

// Whether the active user with this login is a super-administrator.
bool is_superadmin(py::Handle login);

py::Object process_data(py::Object data, py::Object method, py::Object current_user);
py::Object crud_table(py::Object method, py::Object pjsondata, py::Object current_user);

// {"erro": text} and {"error": text}.
py::Object refusal(const char* text);

}  // namespace restgate
