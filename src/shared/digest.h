// A short digest of a text that is the same in every process and every run: for keys and names
// made from content (a card's style classes, a grid's columns), never for anything secret.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace digest {

// FNV-1a of the text, as 16 hexadecimal digits.
inline std::string of(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ULL;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

}  // namespace digest
