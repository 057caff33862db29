// A widget row of `dashboard_widget` as the generator reads it, with its parameters: the JSON
// object `widgetcode`, whose key order is the keyword order of the widget's call.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace codegen {

// One parameter value as JSON gave it. Texts are expression text written into the source as
// they stand; other values are written in their Python form (`True`, `3`, `{'a': 1}`).
class Value {
 public:
  enum class Kind { null, text, boolean, number, list, object };

  Value() = default;  // null
  static Value text(std::string text);
  // A value that is not a text: its Python str(), truth and len() (none for numbers, booleans).
  static Value other(Kind kind, std::string python_text, bool truth, std::optional<size_t> length);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::null; }
  bool is_text() const { return kind_ == Kind::text; }
  // Python's str(): a text itself, null "None", true "True", an object "{'a': 1}".
  const std::string& str() const { return text_; }
  // Python's bool(): false for null, "", false, 0, [] and {}.
  bool truth() const { return truth_; }
  // Python's len(): characters of a text, entries of a list or object; none for the others.
  std::optional<size_t> length() const { return length_; }
  // The common module's is_empty: null or the empty text (0 and false are not empty).
  bool empty() const { return is_null() || (is_text() && text_.empty()); }

 private:
  Kind kind_ = Kind::null;
  std::string text_ = "None";
  bool truth_ = false;
  std::optional<size_t> length_;
};

// The parameter mapping of one widget (the generator's `cfg`), in stored key order. Emitters
// may rewrite entries while they write the widget's block; nothing is stored back.
class Params {
 public:
  using Entry = std::pair<std::string, Value>;

  bool has(std::string_view key) const { return find(key) != nullptr; }
  const Value* find(std::string_view key) const;
  // Replaces the value in place (keeping its position), or adds the key at the end.
  void set(std::string_view key, Value value);
  void set(std::string_view key, std::string text) { set(key, Value::text(std::move(text))); }

  const std::vector<Entry>& entries() const { return entries_; }
  size_t size() const { return entries_.size(); }

 private:
  std::vector<Entry> entries_;
};

struct Widget {
  long long id = 0;
  long long dashboard_id = 0;
  std::string name;
  std::string type;  // the kind, compared exactly
  int sequence = 0;
  int indent = 0;                                // stored indent
  std::string masterwidget;                      // container name, "sidebar", or ""
  std::optional<std::string> masterwidgetindex;  // as stored (text of a number), or none
  std::string typemaster;                        // kind of the container widget, "" when none
  std::string condition;
  std::string comment;
  std::string datasource;        // the "data" parameter with every "styled:" removed; "None" without one
  std::string dashboard_codigo;  // public id when not empty, else the dashboard id
  Params params;                 // cfg

  // --- Reading parameters. Every failure names the widget and the key. ---

  // The value; a missing key raises KeyError.
  const Value& required(std::string_view key) const;
  // The text of a key, for keys read as text: absent gives `fallback`, null reads as the empty
  // text (the editor stores null for a choice left empty); a value that is not a text gives
  // its Python form.
  std::string text(std::string_view key, std::string_view fallback = "") const;
  // As text(), but a value that is neither text nor null raises TypeError: for values that are
  // split into lines, lower-cased or joined to other text.
  std::string strict_text(std::string_view key, std::string_view fallback = "") const;
  // The same for a required key: missing raises KeyError.
  std::string required_text(std::string_view key) const;
  // len() of a value, null counting as the empty text; a value without a length raises TypeError.
  size_t length(std::string_view key) const;
  // True when the key is absent, or its value is null or the empty text (is_empty).
  bool empty(std::string_view key) const;
  // The Python text of a required key that the source needs in its place, where nothing would
  // compile (a loop variable, the frame a grid draws, the fields a write sets): missing raises
  // KeyError; null, the empty text or blanks only raise ValueError, before any of the widget's
  // lines would reach the source.
  std::string expression(std::string_view key) const;
  // Python truth of the value; false when absent.
  bool truth(std::string_view key) const;

  // Raises a Python exception of the builtin `kind` ("KeyError", "TypeError", "ValueError")
  // with a message that starts with the widget's name and kind.
  [[noreturn]] void fail(const char* kind, std::string_view message) const;
};

}  // namespace codegen
