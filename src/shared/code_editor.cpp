#include "shared/code_editor.h"

#include "python/classes.h"
#include "python/values.h"

namespace code_editor {

std::string edit(py::Handle value, std::string_view key, const Options& options) {
  py::Dict kwargs;
  kwargs["value"] = py::is_missing(value) ? py::str("") : py::str(py::text(value));
  kwargs["language"] = py::str(options.language);
  kwargs["key"] = py::str(key);
  kwargs["auto_update"] = py::Value(options.auto_update).object;
  if (options.height) kwargs["height"] = py::integer(*options.height);
  if (options.font_size) kwargs["font_size"] = py::integer(*options.font_size);
  py::Object text = py::call_with(py::attribute("streamlit_ace", "st_ace"), {}, kwargs);
  return py::is_missing(text) ? std::string() : py::text(text);
}

}  // namespace code_editor
