// "Sobre o Qorva": the packages installed in the server's own environment.
#include <filesystem>

#include "platform/ui.h"
#include "python/control.h"
#include "python/values.h"
#include "settings_console/settings_console.h"

namespace settings_console {
namespace {

// The installer beside the server's interpreter lists the server's environment; another
// "pip" on the search path may belong to another one.
std::string installer() {
  std::filesystem::path beside =
      std::filesystem::path(py::text(py::attribute("sys", "executable"))).parent_path() / "pip";
  std::error_code error;
  return std::filesystem::exists(beside, error) ? beside.string() : "pip";
}

}  // namespace

void draw_about() {
  py::Object finished;
  std::string failure;
  bool started = py::guard(
      [&] {
        finished = py::call(py::attribute("subprocess", "run"), {py::Value{installer(), "freeze"}},
                            {{"capture_output", true}, {"text", true}});
      },
      [&](const py::Failure& error) { failure = error.message; });
  if (started) {
    if (py::as_int(finished.attr("returncode")).value_or(1) == 0) {
      ui::text_area("Requirements", {{"value", finished.attr("stdout")}, {"height", 400}});
      return;
    }
    failure = py::text(finished.attr("stderr"));
  }
  ui::error("Error 'pip freeze': " + failure);
}

}  // namespace settings_console
