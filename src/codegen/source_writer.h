// The dashboard source as it grows: text is only ever appended at the end, and a line break
// carries the block indent with it, so the next piece starts at that indent.
#pragma once
#include <string>
#include <string_view>

namespace codegen {

class SourceWriter {
 public:
  // Appends the pieces as they are.
  template <class... Pieces>
  SourceWriter& put(const Pieces&... pieces) {
    (text_.append(std::string_view(pieces)), ...);
    return *this;
  }
  SourceWriter& blanks(int count);
  // A line feed and the block indent.
  SourceWriter& eol();
  // A line feed, the block indent, then the text (the grid and data-frame lines).
  template <class... Pieces>
  SourceWriter& line(const Pieces&... pieces) {
    eol();
    return put(pieces...);
  }
  // The text, then a line feed and the block indent (the data-source lines).
  template <class... Pieces>
  SourceWriter& ended(const Pieces&... pieces) {
    put(pieces...);
    return eol();
  }

  // The block indent in blanks. It may go below zero (a named widget placed left of its
  // children's stored indent); a negative indent writes no blanks.
  int indent() const { return indent_; }
  void set_indent(int blanks) { indent_ = blanks; }
  void deeper() { indent_ += 4; }

  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }
  bool ends_with(std::string_view tail) const { return std::string_view(text_).ends_with(tail); }

 private:
  std::string text_;
  int indent_ = 0;
};

// Calls `each` with every piece of `text` split at "\n", as Python's str.split("\n") gives them:
// an empty text is one empty piece, a trailing line feed gives a last empty piece.
template <class F>
void for_each_line(std::string_view text, F&& each) {
  for (;;) {
    size_t end = text.find('\n');
    each(text.substr(0, end));
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// Python literals made of plain texts. Each returns the body to write between the quotes; the
// text comes out unchanged unless it holds a character that would end or change the literal.

// Between `quote` characters: backslashes, that quote and line ends are escaped.
std::string quoted(std::string_view text, char quote = '\'');
// Inside an f-string between `quote` characters: as quoted(), and braces are doubled.
std::string f_quoted(std::string_view text, char quote = '"');
// Between triple double quotes, where backslashes keep their meaning as Python escapes (SQL
// written by authors relies on that): only a quote that would close the literal is escaped.
std::string triple_quoted(std::string_view text);
// One enclosing pair of matching quotes removed ("'erp'" -> "erp"); other texts unchanged.
std::string_view unquoted(std::string_view text);

// ASCII lower and upper case, for comparing stored words such as "true", "hash" or "xlsx".
std::string lower(std::string_view text);
std::string upper(std::string_view text);

}  // namespace codegen
