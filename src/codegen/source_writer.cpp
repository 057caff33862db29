#include "codegen/source_writer.h"

#include <algorithm>

namespace codegen {

SourceWriter& SourceWriter::blanks(int count) {
  if (count > 0) text_.append(static_cast<size_t>(count), ' ');
  return *this;
}

SourceWriter& SourceWriter::eol() {
  text_.push_back('\n');
  return blanks(indent_);
}

namespace {
void escape_common(std::string& out, char c, char quote) {
  switch (c) {
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      if (c == quote) out.push_back('\\');
      out.push_back(c);
  }
}
}  // namespace

std::string quoted(std::string_view text, char quote) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) escape_common(out, c, quote);
  return out;
}

std::string f_quoted(std::string_view text, char quote) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '{' || c == '}') out.push_back(c);
    escape_common(out, c, quote);
  }
  return out;
}

std::string triple_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  int run = 0;           // quotes in a row that would count towards a closing """
  bool escaped = false;  // the previous character was an escaping backslash
  for (char c : text) {
    if (escaped) {
      out.push_back(c);
      escaped = false;
      run = 0;
      continue;
    }
    if (c == '\\') {
      out.push_back(c);
      escaped = true;
      run = 0;
    } else if (c == '"') {
      if (run == 2) {
        out += "\\\"";
        run = 0;
      } else {
        out.push_back(c);
        ++run;
      }
    } else {
      out.push_back(c);
      run = 0;
    }
  }
  // A quote at the very end would join the closing quotes, which follow a line feed here, so
  // only a backslash at the end needs care: it would escape that line feed, which Python reads
  // as a continuation; that is what the author's backslash says.
  return out;
}

std::string_view unquoted(std::string_view text) {
  if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front())
    return text.substr(1, text.size() - 2);
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); });
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : char(c); });
  return out;
}

}  // namespace codegen
