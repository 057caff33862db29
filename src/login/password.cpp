#include "login/password.h"

#include <algorithm>
#include <charconv>

#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"

namespace password {
namespace {

constexpr std::string_view scheme = "pbkdf2_sha256";
constexpr long long iterations = 600'000;
// A stored count beyond this is not ours: refusing it keeps a forged row from costing minutes.
constexpr long long most_iterations = 10'000'000;
constexpr size_t salt_bytes = 16;
// HMAC-SHA256 hashes a longer key down to its digest first.
constexpr size_t hmac_block = 64;

py::Object bytes_of(std::string_view text) { return py::call_method(py::str(text), "encode", {"utf-8"}); }

// A typed password, read once as every stored form needs it. Its length then costs no form more
// than another: the older form's digest is taken whatever the stored form, and PBKDF2 gets the
// key that HMAC would make of it, of a block at most, however often a check derives.
struct Typed {
  py::Object md5;  // lowercase hexadecimal, as the older form stores it
  py::Object key;

  explicit Typed(std::string_view password) {
    py::Object utf8 = bytes_of(password);
    // Taken for every check, so it must not fail where MD5 is barred from security use.
    md5 = py::call_method(py::call(py::attribute("hashlib", "md5"), {utf8}, {{"usedforsecurity", false}}),
                          "hexdigest");
    key = py::length(utf8) > hmac_block
              ? py::call_method(py::call(py::attribute("hashlib", "sha256"), {utf8}), "digest")
              : utf8;
  }
};

py::Object derive(const Typed& password, py::Handle salt, long long rounds) {
  return py::call(py::attribute("hashlib", "pbkdf2_hmac"),
                  {"sha256", password.key, salt, py::integer(rounds)});
}

std::string base64(py::Handle data) {
  return py::text(
      py::call_method(py::call(py::attribute("base64", "b64encode"), {data}), "decode", {"ascii"}));
}

// None when the text is not strict Base64.
py::Object unbase64(std::string_view text) {
  py::Object result = py::none();
  py::guard(
      [&] {
        result = py::call(py::attribute("base64", "b64decode"), {py::str(text)}, {{"validate", true}});
      },
      [](const py::Failure&) {});
  return result;
}

bool same(py::Handle a, py::Handle b) {
  return py::truth(py::call(py::attribute("hmac", "compare_digest"), {a, b}));
}

bool is_md5_form(std::string_view stored) {
  return stored.size() == 32 && std::all_of(stored.begin(), stored.end(), [](unsigned char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + 1)
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace

std::string hash(std::string_view password) {
  py::Object salt = py::call(py::attribute("os", "urandom"), {py::integer(salt_bytes)});
  py::Object key = derive(Typed(password), salt, iterations);
  return std::string(scheme) + "$" + std::to_string(iterations) + "$" + base64(salt) + "$" + base64(key);
}

namespace {

// Whether `password` matches `stored`; `derived` the rounds that the answer cost.
bool matches(const Typed& password, std::string_view stored, long long& derived) {
  if (stored.empty()) return false;
  if (is_md5_form(stored)) return same(password.md5, py::str(stored));
  std::vector<std::string_view> parts = split(stored, '$');
  if (parts.size() != 4 || parts[0] != scheme) return false;
  long long rounds = 0;
  auto [end, error] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), rounds);
  if (error != std::errc() || end != parts[1].data() + parts[1].size() || rounds < 1 ||
      rounds > most_iterations)
    return false;
  py::Object salt = unbase64(parts[2]);
  py::Object key = unbase64(parts[3]);
  if (salt.is_none() || key.is_none() || !py::truth(salt) || !py::truth(key)) return false;
  derived = rounds;
  return same(derive(password, salt, rounds), key);
}

// Derives `rounds` rounds of a key that no password matches: time spent as a check would spend it.
void spend(const Typed& password, long long rounds) {
  derive(password, bytes_of(std::string(salt_bytes, '\0')), rounds);
}

}  // namespace

bool check(std::string_view password, std::string_view stored) {
  Typed typed(password);
  long long derived = 0;
  bool matched = matches(typed, stored, derived);
  // An older, empty or damaged stored form, or one of fewer rounds, is topped up to a whole
  // check: the time tells no such account apart from a login that finds none.
  if (derived < iterations) spend(typed, iterations - derived);
  return matched;
}

void check_none(std::string_view password) { spend(Typed(password), iterations); }

}  // namespace password
