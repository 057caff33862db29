#include "viewer/request.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "python/values.h"

namespace viewer {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool equals(py::Handle value, PyObject* constant) {
  int equal = PyObject_RichCompareBool(value.ptr(), constant, Py_EQ);
  if (equal < 0) throw py::Error();
  return equal == 1;
}

}  // namespace

bool equals_true(py::Handle value) { return equals(value, Py_True); }
bool equals_false(py::Handle value) { return equals(value, Py_False); }

bool asks_test_mode(py::Handle value) {
  auto text = py::as_text(value);
  if (!text) return py::truth(value);
  std::string word = lower(trimmed(*text));
  return !(word.empty() || word == "false" || word == "0");
}

std::vector<long long> chat_users(std::string_view setting) {
  std::vector<long long> ids;
  while (!setting.empty()) {
    size_t comma = setting.find(',');
    std::string_view piece = trimmed(setting.substr(0, comma));
    setting = comma == std::string_view::npos ? std::string_view() : setting.substr(comma + 1);
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    long long id = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), id);
    if (!piece.empty() && error == std::errc() && end == piece.data() + piece.size()) ids.push_back(id);
  }
  return ids;
}

std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      pairs.emplace_back(std::string(piece), std::string());
      continue;
    }
    std::string_view value = piece.substr(eq + 1);
    pairs.emplace_back(std::string(piece.substr(0, eq)), std::string(value.substr(0, value.find('='))));
  }
  return pairs;
}

}  // namespace viewer
