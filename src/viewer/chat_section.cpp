// The language-model chat over the dashboard's data: what of its frames the settings let go
// to the model, and the dialog around the chat.
#include <string>

#include "platform/session.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "python/classes.h"
#include "python/values.h"
#include "shared/frame_lists.h"
#include "shared/html_escape.h"
#include "viewer/dashboard.h"
#include "viewer/names.h"
#include "viewer/viewer.h"

namespace viewer {
namespace {

// Option lists of the choice inputs: their ids and labels tell the model nothing.
bool option_list(const std::vector<std::string>& columns) {
  return columns.size() == 2 &&
         ((columns[0] == "id" && columns[1] == "label") || (columns[0] == "label" && columns[1] == "id"));
}

std::vector<std::string> texts_of(py::Handle list) {
  std::vector<std::string> out;
  for (py::Handle item : list) out.push_back(py::text(item));
  return out;
}

std::string records(py::Handle frame) {
  return py::text(py::call_method(frame, "to_dict", {}, {{"orient", "records"}}));
}

struct Shared {
  std::string context;  // for the model
  std::string shown;    // for the user, as HTML
};

Shared shared_frames(const std::string& mode, py::Handle namespace_copy) {
  Shared out;
  if (mode == "None") return out;
  out.context = "Meus pd.DataFrame são os seguintes: ";
  py::Object sources = session::get("columns_def");
  if (!py::is_list(sources)) return out;
  py::Object frame_type = py::attribute("pandas", "DataFrame");
  for (py::Handle source : sources) {
    if (!py::is_dict(source)) continue;
    // An embedded dashboard's frame is found where its code ran, not in the host's names.
    py::Object scope = py::call_method(source, "get", {frame_lists::kSourceScope, ""});
    std::string scope_text = py::is_missing(scope) ? std::string() : py::text(scope);
    for (py::Handle pair : py::call_method(source, "items")) {
      std::string name = py::text(py::item(pair, 0));
      if (frame_lists::is_entry_tag(name)) continue;  // whose entry it is, not a frame
      py::Object frame = scope_text.empty() ? run_frame(namespace_copy, name) : scope_frame(scope_text, name);
      if (frame.is_none() || !frame.type().is(frame_type)) continue;
      py::Object columns = py::item(pair, 1);
      if (option_list(texts_of(columns))) continue;
      std::string listed = py::text(columns);
      std::string head = "<li>Tabela: <b>" + name + "</b><br><p>Colunas: " + listed;
      if (mode == "All")
        out.context += head + "<br><p>Dados: " + records(frame) + "<br><br>";
      else if (mode == "Head(3)")
        out.context +=
            head + "<br><p>Primeiras 3 linhas:" + records(py::call_method(frame, "head", {3})) + "<br><br>";
      else if (mode == "Only columns names")
        out.context += head + "<br><br>";
      // Names and columns come from the data: shown as text, never as markup.
      out.shown += "<li>Tabela: <b>" + html::escape(name) + "</b><br><p>Colunas: " + html::escape(listed);
    }
  }
  return out;
}

}  // namespace

void offer_chat(PageRun& run, py::Handle namespace_copy) {
  if (!run.chat_pressed || !chat_access().allowed) return;
  std::string mode = py::text(settings::raw("sys_OLLAMA_DATA_SHARE", "None"));
  Shared shared = shared_frames(mode, namespace_copy);
  py::call(module_function("open_ollama_integration"),
           {py::str("dashollama" + run.dash_id), py::str(shared.context), py::str(shared.shown),
            names::current()});
}

void open_ollama_integration(py::Object id, py::Object code, py::Object printcode, py::Object exec_globals) {
  ui::in(ui::expander(":material/share: Data Share"), [&] { ui::html_markdown(py::text(printcode)); });
  py::call(module_function("ollama_integration"), {py::str("dash_" + py::text(id)), code},
           {{"expanded", true}, {"origem", "dashboard"}, {"exec_globals", exec_globals}});
}

}  // namespace viewer
