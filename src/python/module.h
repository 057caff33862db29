// Module set-up from tables: the names a module imports into its own dictionary (users' code
// runs in these dictionaries) and the functions it offers, with signatures Python can inspect.
#pragma once
#include <nanobind/stl/string.h>

#include "python/object.h"

namespace py {

// `import module as as`, or `from module import name as as`.
struct Import {
  const char* module;
  const char* name = nullptr;
  const char* as = nullptr;
};

// A parameter of an offered function; every parameter accepts None.
struct Required {
  const char* name;
};
struct WithDefault {
  const char* name;
  Value fallback;
};
inline Required arg(const char* name) { return {name}; }
inline WithDefault arg(const char* name, Value fallback) { return {name, std::move(fallback)}; }

namespace detail {
inline auto nb_arg(const Required& p) { return nb::arg(p.name).none(); }
inline auto nb_arg(const WithDefault& p) { return nb::arg(p.name).none() = p.fallback.object; }
struct ParamInfo {
  const char* name;
  Handle fallback;  // null when required
};
inline ParamInfo info(const Required& p) { return {p.name, Handle()}; }
inline ParamInfo info(const WithDefault& p) { return {p.name, p.fallback.object}; }
}  // namespace detail

class Module {
 public:
  explicit Module(nb::module_& m) : module_(m) {}

  // Binds each import into the module's dictionary; a failing import raises at module import.
  void imports(std::initializer_list<Import> imports);
  // `from <name> import *`: the module's `__all__`, or else its names not starting with "_".
  void import_all(const char* name);
  void set(const char* name, Value value);
  Dict globals() const;

  // offer("gerarCodigoPython", &generate, "Generates ...", arg("dashid"), arg("onlyToShow", false))
  template <class R, class... A, class... P>
  void offer(const char* name, R (*function)(A...), const char* doc, P... params) {
    static_assert(sizeof...(P) == sizeof...(A), "name every parameter");
    const detail::ParamInfo list[] = {detail::info(params)..., {nullptr, Handle()}};
    module_.def(name, function, detail::nb_arg(params)...);
    finish(name, doc, list, sizeof...(P));
  }

 private:
  void finish(const char* name, const char* doc, const detail::ParamInfo* params, size_t count);
  nb::module_& module_;
};

}  // namespace py

// QORVA_MODULE(crud) { module.imports({...}); module.offer(...); }
#define QORVA_MODULE(name)                     \
  static void qorva_setup_##name(py::Module&); \
  NB_MODULE(name, raw_module) {                \
    py::Module module(raw_module);             \
    qorva_setup_##name(module);                \
  }                                            \
  static void qorva_setup_##name(py::Module& module)
