#include "shared/workbook_download.h"

#include <stdexcept>

#include "platform/session.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"

namespace workbook_download {
namespace {

// The causes of failed builds by button key, until the button is drawn again. A plain dict
// kept in the session: the build runs on a thread of the server, outside the page run.
constexpr const char* failures_key = "_workbook_failures";

py::Object failures() {
  py::Object kept = session::get(failures_key);
  if (py::is_dict(kept)) return kept;
  py::Dict fresh;
  session::set(failures_key, fresh);
  return fresh;
}

py::Object build(py::Object frame, py::Object failed, std::string key) {
  py::Object workbook;
  std::string cause;
  bool built = py::guard(
      [&] { workbook = py::call(py::attribute("utils.library.common", "df_to_xls"), {frame}); },
      [&](const py::Failure& failure) { cause = failure.message; });
  if (built) return workbook;
  py::call_method(failed, "__setitem__", {key, cause});
  throw std::runtime_error(cause);
}

}  // namespace

void button(py::Object frame, const std::string& file_name, const std::string& key, const std::string& help) {
  py::Object failed = failures();
  py::Object cause = py::call_method(failed, "pop", {key, py::none()});
  if (!cause.is_none()) ui::error("Não foi possível gerar a planilha: " + py::text(cause));
  py::Object make = py::callable("workbook_download.build", &build, frame, failed, key);
  // A press only downloads. Were it to rerun the page, the run would give every workbook button
  // a new build and drop the builds of the run before, which a button the browser has not
  // redrawn yet still names: a second download pressed meanwhile would never come.
  if (help.empty()) {
    ui::download_button(":material/download:", make,
                        {{"file_name", file_name}, {"key", key}, {"on_click", "ignore"}});
  } else {
    ui::download_button(":material/download:", make,
                        {{"file_name", file_name}, {"key", key}, {"help", help}, {"on_click", "ignore"}});
  }
}

}  // namespace workbook_download
