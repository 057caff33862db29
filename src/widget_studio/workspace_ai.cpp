// The language-model tools: the IA Chat about the widget in the form, one request to the
// generate endpoint of the settings, and the running of a code text in the module's names.
#include "platform/frame.h"
#include "platform/session.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "widget_studio/workspace.h"

namespace workspace {
namespace {

constexpr const char* kModule = "utils.pyx._widget_studio";
// Seconds to wait for the endpoint to answer: to connect, then for the whole answer.
constexpr double kConnectTimeout = 10, kAnswerTimeout = 300;

py::Object module_names() { return py::get(py::import(kModule), "__dict__"); }

// The chat gets the widget's row, and runs code in a copy of the module's names that also
// holds the widget's id as `idd`.
void open_ollama_integration() {
  py::Object widget = session::get("widget");
  if (py::is_missing(widget)) return;
  py::Object row = py::item(frame::records(widget), 0);
  py::Object idd = py::item(row, "id");
  py::Object columns = frame::column_dict(widget);
  // The frame's own JSON text: each column maps row index to value; times in ISO form.
  py::Object text = py::call_method(widget, "to_json", {}, {{"date_format", "iso"}});
  ui::in(ui::expander("Json of Widget"), [&] { ui::element("json", {text}); });
  py::Object names = py::dict_of(module_names());
  py::set_item(names, "idd", idd);
  py::call(py::get(py::import(kModule), "ollama_integration"),
           {"p_iafromeditor_" + py::text(idd), py::text(columns), true}, {{"exec_globals", names}});
}

py::Object fazer_requisicao(py::Object payload, py::Object ollama_api_url) {
  return py::call(py::attribute("requests", "post"), {ollama_api_url},
                  {{"json", payload}, {"timeout", py::tuple({kConnectTimeout, kAnswerTimeout})}});
}

}  // namespace

void draw_chat_button(Page& page) {
  if (py::is_missing(session::get("widget"))) return;
  if (!ui::button_in(py::item(page.title_row, 1), ":material/network_intel_node:",
                     {{"width", "stretch"}, {"help", "Chat com IA"}, {"type", "primary"}}))
    return;
  py::Object chat = py::callable("_init_widget_studio.open_ollama_integration", &open_ollama_integration);
  py::call(ui::fragment(ui::dialog(":material/network_intel_node: IA Chat", chat, {{"width", "large"}})));
}

py::Object gerar_codigo_ollama(py::Object prompt) {
  if (!py::as_text(prompt)) py::raise("TypeError", "prompt must be a str, not " + py::type_name(prompt));
  std::string host = py::text(settings::raw("sys_ollama_host", ""));
  if (host.empty()) return py::none();
  py::Dict payload;
  payload["model"] = settings::raw("sys_ollama_model", "");
  payload["prompt"] = prompt;
  payload["stream"] = py::Value(false).object;

  // One worker of a pool made for this call serves the request; the caller waits for it.
  py::Object pool =
      py::call(py::attribute("concurrent.futures", "ThreadPoolExecutor"), {}, {{"max_workers", 5}});
  py::Object response = py::none();
  py::with(pool, [&](py::Handle executor) {
    py::Object request = py::callable("_widget_studio.fazer_requisicao", &fazer_requisicao);
    py::Object future = py::call_method(executor, "submit", {request, payload, py::str(host)});
    response = py::call_method(future, "result");
  });

  long long status = py::as_int(py::get(response, "status_code")).value_or(0);
  if (status != 200)
    return py::str("Erro " + std::to_string(status) + ": " + py::text(py::get(response, "text")));
  py::Object answer = py::call_method(py::call_method(response, "json"), "get", {"response", ""});
  if (!answer.is_none() && !py::as_text(answer))
    py::raise("TypeError", "the answer's response is a " + py::type_name(answer) + ", not a str");
  return answer;
}

void runScript(py::Object dashboardcode) {
  py::Object names = module_names();
  py::call(py::attribute("builtins", "exec"), {dashboardcode, names});
}

}  // namespace workspace
