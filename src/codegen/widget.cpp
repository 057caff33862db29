/*
 * Builds parameter values, keeps them in an ordered list, and reads them back by key under
 * different rules. The readers all look up through Params::find and differ in how they treat an
 * absent key, a null and a value of the wrong kind. Refusals go through Widget::fail, which ends
 * the read with a Python exception.
 */
#include "codegen/widget.h"

#include "python/control.h"

namespace codegen {

Value Value::text(std::string text) {
  Value v;
  v.kind_ = Kind::text;
  size_t characters = 0;
  // Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "é" is C3 A9, so two bytes
  // count as one.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++characters;
  v.length_ = characters;
  // Must come before the move below, which leaves `text` unspecified.
  v.truth_ = !text.empty();
  v.text_ = std::move(text);
  return v;
}

Value Value::other(Kind kind, std::string python_text, bool truth, std::optional<size_t> length) {
  Value v;
  v.kind_ = kind;
  v.text_ = std::move(python_text);
  v.truth_ = truth;
  v.length_ = length;
  return v;
}

// The pointer refers into the vector, so a set() that appends a key may invalidate it.
const Value* Params::find(std::string_view key) const {
  for (const Entry& entry : entries_)
    if (entry.first == key) return &entry.second;
  return nullptr;
}

void Params::set(std::string_view key, Value value) {
  for (Entry& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::string(key), std::move(value));
}

void Widget::fail(const char* kind, std::string_view message) const {
  py::raise(kind, "Widget '" + name + "' (" + type + "): " + std::string(message));
}

const Value& Widget::required(std::string_view key) const {
  const Value* value = params.find(key);
  // The dereference below relies on fail() never returning.
  if (!value) fail("KeyError", "parameter '" + std::string(key) + "' is missing");
  return *value;
}

std::string Widget::text(std::string_view key, std::string_view fallback) const {
  const Value* value = params.find(key);
  if (!value) return std::string(fallback);
  // A null holds the text "None", which would otherwise be returned here.
  if (value->is_null()) return "";
  return value->str();
}

std::string Widget::strict_text(std::string_view key, std::string_view fallback) const {
  const Value* value = params.find(key);
  if (!value) return std::string(fallback);
  if (value->is_null()) return "";
  if (!value->is_text())
    fail("TypeError", "parameter '" + std::string(key) + "' must be a text, not " + value->str());
  return value->str();
}

std::string Widget::required_text(std::string_view key) const {
  // Called only for its KeyError; strict_text() alone would turn a missing key into "".
  required(key);
  return strict_text(key);
}

size_t Widget::length(std::string_view key) const {
  const Value& value = required(key);
  if (value.is_null()) return 0;
  if (!value.length())
    fail("TypeError", "parameter '" + std::string(key) + "' has no length: " + value.str());
  return *value.length();
}

bool Widget::empty(std::string_view key) const {
  const Value* value = params.find(key);
  return !value || value->empty();
}

std::string Widget::expression(std::string_view key) const {
  const Value& value = required(key);
  bool blank = value.is_null();
  // Both "" and " \t" give npos, hence blank; a number such as 0 passes.
  if (value.is_text()) blank = value.str().find_first_not_of(" \t\r\n\f\v") == std::string::npos;
  if (blank) fail("ValueError", "parameter '" + std::string(key) + "' is empty");
  return value.str();
}

bool Widget::truth(std::string_view key) const {
  const Value* value = params.find(key);
  return value && value->truth();
}

}  // namespace codegen
