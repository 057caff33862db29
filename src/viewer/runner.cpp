#include "viewer/runner.h"

#include "platform/cipher.h"
#include "platform/session.h"
#include "platform/ui.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "viewer/dashboard.h"
#include "viewer/names.h"
#include "viewer/request.h"

namespace viewer {
namespace {

constexpr std::string_view sealed_source[] = {"{CRYPT}|\n", "{CRYPT2}|\n"};
constexpr std::string_view sealed_code = "{CRYPT3}|\n";

// Dashboards embedded in (or opened from) one another: past this depth the run fails instead
// of recursing without end through a cycle.
constexpr long long deepest = 8;
constexpr const char* depth_key = "_dash_nesting";

std::string without(std::string text, std::string_view marker) {
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at))
    text.erase(at, marker.size());
  return text;
}

void page_log(const CodeRun& run, std::string_view line) {
  if (run.host == Host::page)
    names::print_log(run.logger, std::string(line) + run.shown_id + " " + run.fullname);
}

// The session's key names, never its values: those hold query results and settings.
std::string session_keys() { return py::text(py::list_of(py::call_method(session::state(), "keys"))); }

void log_start(const CodeRun& run, std::string_view message) {
  // The session's key names are gathered only for a line that is written.
  if (!py::truth(py::call(py::attribute("utils.library.syslog", "logs"), {"dash"}))) return;
  py::call(py::attribute("utils.library.syslog", "savelog"), {"dash"},
           {{"pClass", names::module_file()},
            {"pDef", "run"},
            {"pMessage", std::string(message) + run.shown_id},
            {"pData", session_keys()}});
}

void log_failure(const CodeRun& run, const std::string& message) {
  py::call(py::attribute("utils.library.syslog", "savelog"), {"dash"},
           {{"pType", "error"},
            {"pClass", names::module_file()},
            {"pDef", "run"},
            {"pMessage", message},
            {"pData", run.shown_id}});
}

// The nesting depth of dialog and embedded runs, kept in the session while one runs.
class Nesting {
 public:
  explicit Nesting(Host host) : counted_(host != Host::page) {
    if (!counted_) return;
    long long depth = py::as_int(session::get(depth_key, 0)).value_or(0);
    if (depth >= deepest) {
      counted_ = false;
      py::raise("RecursionError",
                "mais de " + std::to_string(deepest) +
                    " dashboards abertos uns dentro dos outros (um dashboard inclui a si mesmo?)");
    }
    session::set(depth_key, depth + 1);
  }
  ~Nesting() {
    if (!counted_) return;
    try {
      long long depth = py::as_int(session::get(depth_key, 1)).value_or(1);
      session::set(depth_key, depth > 0 ? depth - 1 : 0);
    } catch (...) {
    }
  }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;

 private:
  bool counted_;
};

// Dialog and embedded runs see the routine's variables (and a dialog also the viewer's names).
void merge_variables(CodeRun& run) {
  if (run.host == Host::page) return;
  run.variables["contextoglobal"] = names::current();
  if (run.host == Host::dialog)
    names::merge({names::module_names(), run.variables});
  else
    names::merge({run.variables});
}

py::Object generate(const CodeRun& run) {
  py::Object generator = py::attribute("utils.library.boardcodegen", "gerarCodigoPython");
  py::Object id = column(run.row, "id");
  if (run.host == Host::page) return py::call(generator, {}, {{"dashid", id}, {"test_mode", true}});
  return py::call(generator, {}, {{"dashid", id}});
}

py::Object fresh_code(CodeRun& run) {
  page_log(run, "Antes de gerar o código ");
  log_start(run, "Rodando em modo teste ");
  if (run.host != Host::page) {
    merge_variables(run);
    names::clear_global_context();
  }
  py::Object source = generate(run);
  page_log(run, "Depois de gerar o código. Antes de executar ");
  if (run.host == Host::page) names::clear_global_context();
  return source;
}

// The compiled form: the code object is kept in the session, so reruns neither decipher nor
// unmarshal it again.
py::Object compiled_code(CodeRun& run, const std::string& stored) {
  std::string key = code_cache_key(run.cache_id);
  if (session::has(key)) return session::get(key);
  std::string payload = without(stored, sealed_code);
  run.variables["criptografado"] = py::str(payload);
  py::Object base64_text = py::str(cipher::decrypt(payload, cipher::code_key()));
  run.variables["_xCode"] = base64_text;
  py::Object bytes = py::call(py::attribute("base64", "b64decode"), {base64_text});
  run.variables["code_bytes"] = bytes;
  run.variables["base64"] = py::import("base64");
  run.variables["marshal"] = py::import("marshal");
  py::Object code = py::call(py::attribute("marshal", "loads"), {bytes});
  session::set(key, code);
  return code;
}

py::Object stored_code(CodeRun& run) {
  log_start(run, "Executando dashboard ");
  page_log(run, "Descriptografando código ");
  py::Object column_value = column(run.row, "dashboardcode");
  std::string stored = py::text(column_value);
  py::Object code = column_value;
  bool found = false;
  for (std::string_view marker : sealed_source) {
    if (!stored.starts_with(marker)) continue;
    std::string payload = without(stored, marker);
    run.variables[run.host == Host::embedded ? "___criptografado" : "criptografado"] = py::str(payload);
    code = py::str(cipher::decrypt(payload, cipher::code_key()));
    found = true;
    break;
  }
  if (!found && stored.starts_with(sealed_code)) code = compiled_code(run, stored);
  run.variables["_xCode"] = code;
  page_log(run, "Antes de executar o código ");
  merge_variables(run);
  names::clear_global_context();
  return code;
}

void admit_test_run() {
  std::optional<session::User> user = session::user();
  if (user && (user->type == "admin" || user->type == "superadmin")) return;
  ui::error("User is not a admin or superadmin to run in test mode");
  // The refusal also ends the session's test mode, or every later dashboard would be refused.
  session::set("run_test_mode", false);
  ui::stop();
}

}  // namespace

bool test_mode_on() { return equals_true(session::get("run_test_mode", false)); }

py::Object run_code(CodeRun& run) {
  bool test = test_mode_on();
  if (test) admit_test_run();
  if (!test && !py::truth(column(run.row, "dashboardcode"))) {
    if (run.host == Host::page)
      ui::title("Dashboard não construído.");
    else
      ui::toast("Dashboard não foi construído. Acesse o editor de dashboards.");
    return py::none();
  }
  py::Object ran = py::none();
  py::guard(
      [&] {
        Nesting nesting(run.host);
        py::Object code = test ? fresh_code(run) : stored_code(run);
        names::current()[names::scope_variable] = py::str(run.scope);
        ran = names::current();
        names::execute(code);
        page_log(run, "Depois de executar o código ");
      },
      [&](const py::Failure& failure) {
        page_log(run, std::string(test ? "Erro de exceção: " : "Erro ") + failure.message + " ");
        ui::error("Erro executando dashboard " + run.shown_id + " " + failure.message);
        log_failure(run, failure.message);
      });
  return ran;
}

}  // namespace viewer
