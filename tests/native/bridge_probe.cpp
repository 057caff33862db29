// A page drawn from C++ whose callback, fragment and dialog run after draw() has returned.
#include <stdexcept>

#include "platform/session.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/module.h"
#include "python/values.h"
#include "shared/stored_code.h"

namespace {

// A key that is absent or doesn't hold an integer counts as 0, so the first call with by = 1
// stores and returns 1. The new value is written before it is returned, so the next run continues
// from it.
long long bump(const char* key, long long by) {
  long long value = py::as_int(session::get(key, 0)).value_or(0) + by;
  session::set(key, value);
  return value;
}

void add(long long amount) { bump("probe_clicks", amount); }

// The text is bound when panel() builds the callable, while the run count comes from the session
// and grows by one each time this body runs.
void dialog_body(std::string bound_text) {
  ui::markdown("Ligado: " + bound_text);
  ui::markdown("Diálogo aberto " + std::to_string(bump("probe_dialog_runs", 1)) + " vez(es)");
  if (ui::button("Fechar", {{"key", "probe_close"}})) ui::rerun();
}

// page_run arrives as an argument fixed by the draw() call, whereas runs is counted here. When the
// fragment reruns on its own, the first number climbs and the page number stays the same.
void panel(long long page_run) {
  long long runs = bump("probe_fragment_runs", 1);
  ui::markdown("Fragmento: " + std::to_string(runs) + " (página " + std::to_string(page_run) + ")");
  ui::button("Dentro", {{"key", "probe_inside"}});
  if (ui::button("Abrir diálogo", {{"key", "probe_open"}})) {
    py::Object dialog =
        ui::dialog("Diálogo da sonda", py::callable("probe.dialog", &dialog_body, "texto ligado"));
    py::call(dialog);
  }
}

void draw() {
  long long page_run = bump("probe_page_runs", 1);
  ui::title("Sonda");
  // The amount 2 is bound to the callback, so three clicks starting from zero bring probe_clicks
  // to 6.
  ui::button("Somar", {{"key", "probe_add"}, {"on_click", py::callable("probe.add", &add, 2)}});
  ui::markdown("Cliques: " + std::to_string(py::as_int(session::get("probe_clicks", 0)).value_or(0)));
  ui::markdown("Página: " + std::to_string(page_run));
  py::call(ui::fragment(py::callable("probe.panel", &panel)), {page_run});
}

// Runs `body` inside a `with` block on `manager`, reporting what the guard saw.
py::Object guarded_with(py::Object manager, py::Object body) {
  // Stays None unless the guard reports a failure. The guard encloses the whole with block, so an
  // error from entering or leaving the manager is recorded as well as one from the body.
  py::Object seen = py::none();
  py::guard([&] { py::with(manager, [&](py::Handle entered) { py::call(body, {entered}); }); },
            [&](const py::Failure& failure) { seen = py::str(failure.type + ": " + failure.message); });
  return seen;
}

// Runs a `with` block on `manager` whose body throws a C++ exception ("std" or any other kind);
// says what came out of the block.
py::Object with_cpp_failure(py::Object manager, std::string kind) {
  // Has no base class, so the runtime_error handler below can't catch it and it needs its own.
  struct Unnamed {};
  try {
    py::with(manager, [&] {
      if (kind == "std") throw std::runtime_error("falhou em C++");
      throw Unnamed{};
    });
  } catch (const std::runtime_error& error) {
    return py::str(std::string("std: ") + error.what());
  } catch (const Unnamed&) {
    return py::str("unnamed");
  }
  // The body throws for every kind, so this line is reached only when the with block let no
  // exception out.
  return py::none();
}

py::Object rows_of(py::Object frame) {
  py::Rows rows(frame);
  py::List result;
  for (size_t i = 0; i < rows.size(); ++i) result.append(rows.record(i));
  return result;
}

// The bound value comes first and the call's argument second: make_twice(3) called with 5 gives
// 15.
long long twice(long long bound, long long value) { return bound * value; }

py::Object make_twice(long long factor) { return py::callable("probe.twice", &twice, factor); }

py::Object pair(py::Object bound, py::Object value) { return py::nb::make_tuple(bound, value); }

py::Object make_pair(py::Object bound) { return py::callable("probe.pair", &pair, bound); }

py::Object encode(std::string code) { return py::str(stored_code::encode(code)); }

}  // namespace

QORVA_MODULE(bridge_probe) {
  module.offer("draw", &draw, "Draws the probe page.");
  module.offer("guarded_with", &guarded_with, "with manager: body(entered), under a guard.",
               py::arg("manager"), py::arg("body"));
  module.offer("with_cpp_failure", &with_cpp_failure, "with manager: a body that throws in C++.",
               py::arg("manager"), py::arg("kind"));
  module.offer("rows_of", &rows_of, "A frame read as rows of plain values.", py::arg("frame"));
  // Without an argument the factor is 2, so the callable returned turns 5 into 10.
  module.offer("make_twice", &make_twice, "A callable bound to a factor.", py::arg("factor", 2));
  module.offer("make_pair", &make_pair, "A callable pairing a bound value with its argument.",
               py::arg("bound"));
  module.offer("decryptcode", &stored_code::decryptcode, "Stored code as text.", py::arg("code"));
  module.offer("nan_to_none", &stored_code::nan_to_none, "NaN values become None.", py::arg("item"));
  module.offer("encode", &encode, "Stored form of code.", py::arg("code"));
}
