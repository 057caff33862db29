// Files compiled into a module at build time (CSS, JavaScript, help texts, icons).
#pragma once
#include <string_view>

namespace qorva::embedded {
// The bytes of the embedded file with this name; empty when the module has none such.
std::string_view file(std::string_view name);
}  // namespace qorva::embedded
