/*
 * Turns a function object and its bound arguments into a functools.partial, then gives it the
 * names and the signature that Python code inspects.
 */
#include "python/callable.h"

#include "python/values.h"

namespace py::detail {

Object make_callable(const char* qualname, Object function, Tuple bound, const ParamKind* kinds,
                     size_t count) {
  Object partial = call(attribute("functools", "partial"), Tuple(nb::make_tuple(function) + bound), Dict());

  std::string_view full(qualname);
  // Splits at the last dot: "crud.Browser.dialog" gives the __name__ "dialog", and a name without
  // a dot is used whole.
  size_t dot = full.rfind('.');
  std::string_view name = dot == std::string_view::npos ? full : full.substr(dot + 1);
  nb::setattr(partial, "__module__", str("qorva"));
  nb::setattr(partial, "__qualname__", str(full));
  nb::setattr(partial, "__name__", str(name));

  Object parameter = attribute("inspect", "Parameter");
  List parameters;
  // The kinds start after the bound parameters, so the numbering does too: a function of two plain
  // parameters with one bound shows just arg0.
  for (size_t i = 0; i < count; ++i) {
    const char* kind = kinds[i] == ParamKind::var_positional ? "VAR_POSITIONAL"
                       : kinds[i] == ParamKind::var_keyword  ? "VAR_KEYWORD"
                                                             : "POSITIONAL_OR_KEYWORD";
    std::string pname = kinds[i] == ParamKind::var_positional ? "args"
                        : kinds[i] == ParamKind::var_keyword  ? "kwargs"
                                                              : "arg" + std::to_string(i);
    parameters.append(call(parameter, {str(pname), Object(parameter.attr(kind))}));
  }
  nb::setattr(partial, "__signature__", call(attribute("inspect", "Signature"), {parameters}));
  return partial;
}

}  // namespace py::detail
