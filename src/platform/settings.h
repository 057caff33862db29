// The parameter store: text settings under text keys.
#pragma once
#include "python/object.h"

namespace settings {

// The stored text, or `fallback` when the key has no row or an empty value.
std::string text(std::string_view key, std::string_view fallback = "");
// The stored value as the store gives it, or `fallback` unchanged.
py::Object raw(std::string_view key, py::Value fallback = {});
long long integer(std::string_view key, long long fallback);  // fallback when absent or not a number
void set(std::string_view key, py::Value value);              // None clears

}  // namespace settings
