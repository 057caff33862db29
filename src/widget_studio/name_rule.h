// What a widget name may look like: it becomes a variable of the generated dashboard code.
#pragma once
#include <string_view>

namespace name_rule {

// A name that starts with "#" (a commented-out widget), or an ASCII letter or "_" followed by
// ASCII letters, digits and "_".
inline bool acceptable(std::string_view name) {
  if (name.starts_with("#")) return true;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (name.empty() || !letter(name.front())) return false;
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

}  // namespace name_rule
