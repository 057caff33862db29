/*
 * Fills a module's dictionary while the module is set up. Imports bind names taken from other
 * modules; offer defines a function and has finish replace it under the same name. No Python
 * exception is caught here, so a failing step ends the set-up and later names stay unbound.
 */
#include "python/module.h"

#include "python/classes.h"
#include "python/values.h"

namespace py {

namespace {

// `from module import name`: the name, or the ImportError that Python's statement raises.
Object imported_name(Handle module, const char* module_name, const char* name) {
  if (nb::hasattr(module, name)) return module.attr(name);
  // A module without __file__, such as a built-in one, gives None here, and the message then says
  // "unknown location".
  Object file = get(module, "__file__", nullptr);
  std::string message = std::string("cannot import name '") + name + "' from '" + module_name + "' (" +
                        (file.is_none() ? std::string("unknown location") : text(file)) + ")";
  Object error = call(attribute("builtins", "ImportError"), {message},
                      {{"name", module_name}, {"path", file}, {"name_from", name}});
  PyErr_SetObject(PyExc_ImportError, error.ptr());
  throw nb::python_error();
}

}  // namespace

void Module::imports(std::initializer_list<Import> imports) {
  // Entries run in table order, so a later one replaces an earlier binding of the same name.
  for (const Import& item : imports) {
    Object module = import(item.module);
    if (item.name) {
      module_.attr(item.as ? item.as : item.name) = imported_name(module, item.module, item.name);
    } else {
      // Binds the last part: "pages.menu" without an alias becomes menu, where Python's own import
      // statement would bind pages.
      std::string_view dotted(item.module);
      size_t dot = dotted.rfind('.');
      std::string last(dot == std::string_view::npos ? dotted : dotted.substr(dot + 1));
      module_.attr(item.as ? item.as : last.c_str()) = module;
    }
  }
}

void Module::import_all(const char* name) {
  Object source = import(name);
  Object names = get(source, "__all__", nullptr);
  if (names.is_none()) names = call(attribute("builtins", "dir"), {source});
  for (Handle each : names) {
    std::string public_name = text(each);
    if (!public_name.starts_with("_")) set(public_name.c_str(), get(source, public_name.c_str()));
  }
}

void Module::set(const char* name, Value value) { module_.attr(name) = value.object; }

Dict Module::globals() const { return nb::borrow<Dict>(module_.attr("__dict__")); }

// nanobind's functions carry no __signature__, so each offered one is replaced by a partial
// that Python can inspect and that keeps the docstring.
void Module::finish(const char* name, const char* doc, const detail::ParamInfo* params, size_t count) {
  Object function = module_.attr(name);
  Object parameter = attribute("inspect", "Parameter");
  Object kind = parameter.attr("POSITIONAL_OR_KEYWORD");
  List parameters;
  for (size_t i = 0; i < count; ++i) {
    // A null handle marks a required parameter; a default of None is a valid handle and stays
    // optional. For example, arg("dashid"), arg("onlyToShow", false) reads as (dashid,
    // onlyToShow=False).
    if (params[i].fallback.is_valid())
      parameters.append(call(parameter, {str(params[i].name), kind}, {{"default", params[i].fallback}}));
    else
      parameters.append(call(parameter, {str(params[i].name), kind}));
  }
  Object wrapper = call(attribute("functools", "partial"), {function});
  // Signature raises ValueError when a parameter without a default follows one that has a default,
  // so required ones must be offered first.
  nb::setattr(wrapper, "__signature__", call(attribute("inspect", "Signature"), {parameters}));
  nb::setattr(wrapper, "__doc__", str(doc ? doc : ""));
  nb::setattr(wrapper, "__name__", str(name));
  nb::setattr(wrapper, "__qualname__", str(name));
  nb::setattr(wrapper, "__module__", module_.attr("__name__"));
  module_.attr(name) = wrapper;
}

}  // namespace py
