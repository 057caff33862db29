// The registry of widget kinds: each family adds its kinds from its own file.
#include <vector>

#include "codegen/emitter.h"

namespace codegen {
namespace {

// Filled while the module loads, read-only afterwards.
std::vector<Kind>& registered() {
  static std::vector<Kind> kinds;
  return kinds;
}

}  // namespace

Registration::Registration(std::initializer_list<Kind> kinds) {
  for (const Kind& kind : kinds) registered().push_back(kind);
}

const Kind& kind_of(std::string_view type) {
  static const Kind called{};
  const Kind* by_suffix = nullptr;
  for (const Kind& kind : registered()) {
    if (!kind.suffix && kind.name == type) return kind;
    if (kind.suffix && !by_suffix && type.ends_with(kind.name)) by_suffix = &kind;
  }
  return by_suffix ? *by_suffix : called;
}

}  // namespace codegen
