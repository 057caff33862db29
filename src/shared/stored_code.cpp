/*
 * Converts stored code between its plain and its enciphered form, and clears NaN out of nested
 * values. The marker at the start of a text decides whether it is deciphered, and both directions
 * use the same key, so `decryptcode` undoes `encode`.
 */
#include "shared/stored_code.h"

#include <algorithm>

#include "platform/cipher.h"
#include "platform/ui.h"
#include "python/control.h"
#include "python/module.h"
#include "python/values.h"

namespace stored_code {
namespace {
constexpr std::string_view prefix = "{CRYPT2}|\n";

std::string remove_all(std::string s, std::string_view what) {
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
  return s;
}

bool is_nan_text(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s == "nan";
}
}  // namespace

py::Object decryptcode(py::Object code) {
  std::string text = py::text(code);
  if (!text.starts_with(prefix)) return code;
  py::Object result = py::none();
  // A failure leaves `result` as None, so a caller can tell it from code that is merely empty.
  py::guard([&] { result = py::str(cipher::decrypt(remove_all(text, prefix), cipher::code_key())); },
            [&](const py::Failure& failure) {
              ui::error("Não foi possível decifrar o código armazenado: " + failure.message);
            });
  return result;
}

// `code` is taken as plain text: it is not checked for a marker of its own.
std::string encode(std::string_view code) {
  return std::string(prefix) + cipher::encrypt(code, cipher::code_key());
}

// Builds new dicts and lists and leaves the argument as it was. Keys are kept, and text matches in
// any case: {"a": [1, "NaN"]} becomes {"a": [1, None]}.
py::Object nan_to_none(py::Object item) {
  PyObject* raw = item.ptr();
  if (PyUnicode_Check(raw) && py::text(item) == "nan") return py::none();
  if (!PyUnicode_Check(raw) && PyDict_Check(raw)) {
    py::Dict result;
    for (auto [key, value] : py::nb::borrow<py::Dict>(item)) result[key] = nan_to_none(py::nb::borrow(value));
    return result;
  }
  if (PyList_Check(raw)) {
    py::List result;
    for (py::Handle element : item) result.append(nan_to_none(py::nb::borrow(element)));
    return result;
  }
  // Whatever is neither dict nor list is judged by its text, and returned itself when that is not
  // nan.
  return is_nan_text(py::text(item)) ? py::none() : item;
}

void offer(py::Module& module) {
  module.offer(
      "decryptcode", &decryptcode,
      "The plain text of a stored code value; other values unchanged; None (after an error box) when it "
      "does not decipher.",
      py::arg("code"));
  module.offer("nan_to_none", &nan_to_none, "A copy of item with NaN values (and the text nan) as None.",
               py::arg("item"));
}

}  // namespace stored_code
