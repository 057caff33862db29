// Stored values as the sections read them, and the code editor add-on.
#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/cipher.h"
#include "platform/settings.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "settings_console/settings_console.h"

namespace settings_console {

std::string stored_text(std::string_view key) {
  py::Object value = settings::raw(key, nullptr);
  return py::is_missing(value) ? std::string() : py::text(value);
}

bool stored_switch(std::string_view key) {
  std::string value = py::text(settings::raw(key, "false"));
  std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
  return value == "true";
}

long long stored_whole(std::string_view key, long long fallback) {
  std::string value = stored_text(key);
  auto first = value.find_first_not_of(" \t");
  auto last = value.find_last_not_of(" \t");
  if (first == std::string::npos) return fallback;
  long long result = 0;
  auto [end, error] = std::from_chars(value.data() + first, value.data() + last + 1, result);
  if (error != std::errc() || end != value.data() + last + 1) return fallback;
  return result;
}

std::string ace(std::string_view text, py::Kwargs kwargs) {
  py::Object value = py::call(py::attribute("streamlit_ace", "st_ace"), {text}, kwargs);
  return py::is_missing(value) ? std::string() : py::text(value);
}

std::string seal_model_key(std::string_view key) {
  if (key.empty()) return "";
  return cipher::encrypt(key, cipher::code_key());
}

std::string open_model_key(std::string_view stored) {
  if (stored.empty()) return "";
  std::string plain(stored);
  // A key saved before keys were enciphered is still the key itself.
  py::guard([&] { plain = cipher::decrypt(stored, cipher::code_key()); }, [](const py::Failure&) {});
  return plain;
}

}  // namespace settings_console
