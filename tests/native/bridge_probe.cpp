// A page drawn from C++ whose callback, fragment and dialog run after draw() has returned.
#include "platform/session.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/module.h"
#include "python/values.h"

namespace {

long long bump(const char* key, long long by) {
  long long value = py::as_int(session::get(key, 0)).value_or(0) + by;
  session::set(key, value);
  return value;
}

void add(long long amount) { bump("probe_clicks", amount); }

void dialog_body(std::string bound_text) {
  ui::markdown("Ligado: " + bound_text);
  ui::markdown("Diálogo aberto " + std::to_string(bump("probe_dialog_runs", 1)) + " vez(es)");
  if (ui::button("Fechar", {{"key", "probe_close"}})) ui::rerun();
}

void panel(long long page_run) {
  long long runs = bump("probe_fragment_runs", 1);
  ui::markdown("Fragmento: " + std::to_string(runs) + " (página " + std::to_string(page_run) + ")");
  ui::button("Dentro", {{"key", "probe_inside"}});
  if (ui::button("Abrir diálogo", {{"key", "probe_open"}})) {
    py::Object dialog = ui::dialog("Diálogo da sonda", py::callable("probe.dialog", &dialog_body, "texto ligado"));
    py::call(dialog);
  }
}

void draw() {
  long long page_run = bump("probe_page_runs", 1);
  ui::title("Sonda");
  ui::button("Somar", {{"key", "probe_add"}, {"on_click", py::callable("probe.add", &add, 2)}});
  ui::markdown("Cliques: " + std::to_string(py::as_int(session::get("probe_clicks", 0)).value_or(0)));
  ui::markdown("Página: " + std::to_string(page_run));
  py::call(ui::fragment(py::callable("probe.panel", &panel)), {page_run});
}

}  // namespace

QORVA_MODULE(bridge_probe) { module.offer("draw", &draw, "Draws the probe page."); }
