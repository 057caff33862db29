// The widget parameters the generator reads or rewrites: key, default, kinds, effect. The
// widget editor offers these keys; the keyword emission asks it which keys never reach a call.
#pragma once
#include <span>
#include <string_view>

namespace widget_catalogue {

// Which kinds a parameter belongs to.
enum class Scope {
  every_kind,  // every kind
  called,      // kinds drawn by a call
  own_kind,    // the kinds named in `kinds`, separated by blanks
  charts,      // kinds whose name ends with "_chart"
};

struct Parameter {
  std::string_view key;
  std::string_view fallback;  // "required", "absent", or the default used when missing or empty
  Scope scope;
  std::string_view kinds;  // for Scope::own_kind
  bool consumed;           // the generator consumes it: never a keyword of the call
  std::string_view effect;
};

std::span<const Parameter> parameters();

// The parameters that apply to one kind, in catalogue order.
bool applies(const Parameter& parameter, std::string_view kind);

// True when `key` of a widget of `kind` is consumed by the generator and never passed to the
// call (before, after, fragment, select_function; the grid's selection and renderer keys; the
// charts' auto_sum).
bool never_keyword(std::string_view kind, std::string_view key);

}  // namespace widget_catalogue
