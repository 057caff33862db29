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
//
// nanobind's own module entry, but a Python exception raised while the module is set up (a
// name missing from a module it imports, pandas absent) reaches the importer as it is, as the
// import statement of a Python module would let it, not wrapped in a generic ImportError.
#define QORVA_MODULE(name) QORVA_MODULE_IMPL(name)
#define QORVA_MODULE_IMPL(name)                                                                        \
  static void qorva_setup_##name(py::Module&);                                                         \
  static int qorva_exec_##name(PyObject* raw) {                                                        \
    nanobind::detail::internals = NB_CALL(nb_module_init)(NB_DOMAIN_STR, raw);                         \
    if (!nanobind::detail::internals) return -1;                                                       \
    try {                                                                                              \
      nanobind::module_ raw_module = nanobind::borrow<nanobind::module_>(raw);                          \
      py::Module module(raw_module);                                                                   \
      qorva_setup_##name(module);                                                                      \
      return 0;                                                                                        \
    } catch (nanobind::python_error & e) {                                                             \
      e.restore();                                                                                     \
    } catch (const std::exception& e) {                                                                \
      PyErr_SetString(PyExc_ImportError, e.what());                                                    \
    }                                                                                                  \
    return -1;                                                                                         \
  }                                                                                                    \
  static PyObject* qorva_def_##name = nullptr;                                                         \
  extern "C" [[maybe_unused]] NB_EXPORT PyObject* PyInit_##name(void);                                 \
  extern "C" PyObject* PyInit_##name(void) {                                                           \
    nanobind::detail::init_singletons();                                                               \
    if (!nanobind::detail::nb_backend_init(#name)) return nullptr;                                     \
    if (!qorva_def_##name)                                                                             \
      qorva_def_##name = NB_CALL(module_new)(#name, nullptr, (void*)qorva_exec_##name, NB_ABI_MINOR_TAG); \
    return qorva_def_##name;                                                                           \
  }                                                                                                    \
  static void qorva_setup_##name(py::Module& module)
