// Python callables made of a plain C++ function plus bound arguments, like functools.partial:
// what Streamlit keeps as a callback, fragment, dialog or format_func.
//
// A capturing lambda is not accepted on purpose: these run after the page function has
// returned, so captured references would dangle, and captured Python objects would be hidden
// from the garbage collector. Bound arguments live in the partial, where the collector sees them.
#pragma once
#include <nanobind/stl/string.h>

#include <iterator>
#include <utility>

#include "python/object.h"

namespace py {
namespace detail {

enum class ParamKind : char { positional, var_positional, var_keyword };

template <class T>
constexpr ParamKind param_kind() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, nb::args>) return ParamKind::var_positional;
  if constexpr (std::is_same_v<U, nb::kwargs>) return ParamKind::var_keyword;
  return ParamKind::positional;
}

Object make_callable(const char* qualname, Object function, Tuple bound, const ParamKind* kinds,
                     size_t count);

inline constexpr const char* param_names[] = {"p0", "p1", "p2",  "p3",  "p4",  "p5",  "p6",  "p7",
                                              "p8", "p9", "p10", "p11", "p12", "p13", "p14", "p15"};

// nanobind refuses None for a parameter unless told; a callback may well be handed None.
template <class R, class... P, size_t... I>
Object accepting_none(R (*function)(P...), std::index_sequence<I...>) {
  static_assert(sizeof...(P) <= std::size(param_names), "too many parameters");
  if constexpr (((param_kind<P>() != ParamKind::positional) || ...))
    return nb::cpp_function(function);
  else
    return nb::cpp_function(function, nb::arg(param_names[I]).none()...);
}

template <size_t Skip, class... P>
Object make_callable_skip(const char* qualname, Object function, Tuple bound) {
  constexpr ParamKind all[] = {param_kind<P>()..., ParamKind::positional};
  return make_callable(qualname, std::move(function), std::move(bound), all + Skip, sizeof...(P) - Skip);
}

}  // namespace detail

// callable("crud.Browser.dialog", &draw_dialog, table_name) -> a Python callable that calls
// draw_dialog(table_name, <call arguments>...). The qualname is the fragment's identity: keep it
// stable and distinct.
template <class R, class... P, class... B>
Object callable(const char* qualname, R (*function)(P...), B&&... bound) {
  static_assert(sizeof...(B) <= sizeof...(P), "more bound arguments than parameters");
  Object f = detail::accepting_none(function, std::index_sequence_for<P...>{});
  Tuple t = nb::make_tuple(std::forward<B>(bound)...);
  return detail::make_callable_skip<sizeof...(B), P...>(qualname, std::move(f), std::move(t));
}

}  // namespace py
