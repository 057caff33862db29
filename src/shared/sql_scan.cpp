#include "shared/sql_scan.h"

namespace sql {
namespace {

bool ident_start(unsigned char c) {
  return c == '_' || static_cast<unsigned>((c | 0x20) - 'a') < 26u || c >= 0x80;
}
bool ident_part(unsigned char c) { return ident_start(c) || static_cast<unsigned>(c - '0') < 10u; }

// Skips a quoted run starting at `i` (the opening quote); a doubled quote stays inside.
size_t skip_quoted(std::string_view s, size_t i, char quote) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote) {
        ++i;
        continue;
      }
      return i + 1;
    }
  }
  return s.size();
}

size_t skip_escape_string(std::string_view s, size_t i) {  // E'..\'..'
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
      continue;
    }
    if (s[i] == '\'') {
      if (i + 1 < s.size() && s[i + 1] == '\'') {
        ++i;
        continue;
      }
      return i + 1;
    }
  }
  return s.size();
}

// $tag$ ... $tag$; returns `i` unchanged when this is no dollar quote.
size_t skip_dollar(std::string_view s, size_t i) {
  size_t j = i + 1;
  while (j < s.size() && s[j] != '$') {
    if (!ident_part(static_cast<unsigned char>(s[j]))) return i;
    ++j;
  }
  if (j >= s.size()) return i;
  if (j > i + 1 && s[i + 1] >= '0' && s[i + 1] <= '9') return i;  // $1 is a parameter
  std::string_view tag = s.substr(i, j - i + 1);
  size_t close = s.find(tag, j + 1);
  return close == std::string_view::npos ? s.size() : close + tag.size();
}

size_t skip_block_comment(std::string_view s, size_t i) {
  int depth = 0;
  while (i < s.size()) {
    if (s.compare(i, 2, "/*") == 0) {
      ++depth;
      i += 2;
    } else if (s.compare(i, 2, "*/") == 0) {
      i += 2;
      if (--depth == 0) return i;
    } else {
      ++i;
    }
  }
  return s.size();
}

size_t name_end(std::string_view s, size_t i, Names names) {
  while (i < s.size() && ident_part(static_cast<unsigned char>(s[i]))) ++i;
  if (names == Names::plain) return i;
  for (;;) {
    if (i + 1 < s.size() && s[i] == '.' && ident_start(static_cast<unsigned char>(s[i + 1]))) {
      for (++i; i < s.size() && ident_part(static_cast<unsigned char>(s[i]));) ++i;
    } else if (i < s.size() && s[i] == '[') {
      size_t j = i + 1;
      while (j < s.size() && s[j] != ']') {
        if (s[j] == '\'' || s[j] == '"') {
          char q = s[j];
          for (++j; j < s.size() && s[j] != q; ++j)
            if (s[j] == '\\') ++j;
        }
        ++j;
      }
      if (j >= s.size()) return i;
      i = j + 1;
    } else {
      return i;
    }
  }
}

// Walks the text once, reporting binds and the semicolons that end statements.
template <class OnBind, class OnSemicolon>
void scan(std::string_view s, Names names, OnBind on_bind, OnSemicolon on_semicolon) {
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\'') {
      i = skip_quoted(s, i, '\'');
    } else if (c == '"') {
      i = skip_quoted(s, i, '"');
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      size_t nl = s.find('\n', i);
      i = nl == std::string_view::npos ? s.size() : nl + 1;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      i = skip_block_comment(s, i);
    } else if (c == '$' && (i == 0 || !ident_part(static_cast<unsigned char>(s[i - 1])))) {
      size_t after = skip_dollar(s, i);
      i = after == i ? i + 1 : after;
    } else if (c == ':') {
      if (i + 1 < s.size() && s[i + 1] == ':') {  // a cast, and the type name after it
        i += 2;
        continue;
      }
      if (i + 1 < s.size() && ident_start(static_cast<unsigned char>(s[i + 1]))) {
        size_t end = name_end(s, i + 1, names);
        on_bind(Bind{i, end, std::string(s.substr(i + 1, end - i - 1))});
        i = end;
      } else {
        ++i;
      }
    } else if (c == ';') {
      on_semicolon(i);
      ++i;
    } else if (ident_part(static_cast<unsigned char>(c))) {
      size_t word = i;
      while (i < s.size() && ident_part(static_cast<unsigned char>(s[i]))) ++i;
      // E'...' is the one string form in which a backslash escapes the quote.
      if (i < s.size() && s[i] == '\'' && i - word == 1 && (c == 'E' || c == 'e'))
        i = skip_escape_string(s, i);
    } else {
      ++i;
    }
  }
}

}  // namespace

std::vector<Bind> find_binds(std::string_view s, Names names) {
  std::vector<Bind> binds;
  scan(
      s, names, [&](Bind bind) { binds.push_back(std::move(bind)); }, [](size_t) {});
  return binds;
}

std::vector<std::string_view> split_statements(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  scan(
      s, Names::plain, [](const Bind&) {},
      [&](size_t at) {
        parts.push_back(s.substr(start, at - start));
        start = at + 1;
      });
  parts.push_back(s.substr(start));
  return parts;
}

}  // namespace sql
