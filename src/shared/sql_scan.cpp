/*
 * Reads an SQL text from left to right, stepping over quoted runs and comments, and hands what it
 * finds to callbacks. `scan` owns the position; the skip helpers take the index of an opening mark
 * and give the index past the run, or `unclosed`. The public functions differ in the callbacks
 * they pass: to collect binds, to cut at semicolons, or to count statements and parentheses.
 * Offsets are bytes.
 */
#include "shared/sql_scan.h"

#include <cctype>

namespace sql {
namespace {

// Bit 0x20 folds ASCII case, and the unsigned compare turns a negative difference into a huge
// number: 'Q' gives 16 and passes, '[' gives 26 and fails. Bytes from 0x80 up pass, which keeps a
// multibyte UTF-8 letter inside one name.
bool ident_start(unsigned char c) {
  return c == '_' || static_cast<unsigned>((c | 0x20) - 'a') < 26u || c >= 0x80;
}
bool ident_part(unsigned char c) { return ident_start(c) || static_cast<unsigned>(c - '0') < 10u; }

constexpr size_t unclosed = std::string_view::npos;

// Skips a quoted run starting at `i` (the opening quote); a doubled quote stays inside. Each
// skip gives `unclosed` for a run that the text does not close.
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
  return unclosed;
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
  return unclosed;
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
  // The tag keeps both dollars and the search starts past the opening: in `$a$x$a$` the tag `$a$`
  // is found again at 4, and the result is 7.
  std::string_view tag = s.substr(i, j - i + 1);
  size_t close = s.find(tag, j + 1);
  return close == std::string_view::npos ? unclosed : close + tag.size();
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
  return unclosed;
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
        // A quoted key may hold a `]`, so quotes are passed over first: `:a['x]y'].b` is one
        // dotted name.
        if (s[j] == '\'' || s[j] == '"') {
          char q = s[j];
          for (++j; j < s.size() && s[j] != q; ++j)
            if (s[j] == '\\') ++j;
        }
        ++j;
      }
      // Without a closing bracket the name ends before the `[`.
      if (j >= s.size()) return i;
      i = j + 1;
    } else {
      return i;
    }
  }
}

// Walks the text once, reporting binds, the semicolons that end statements and where each
// piece of code (a character, a word, a string) starts outside comments; gives what the text
// leaves open.
template <class OnBind, class OnSemicolon, class OnCode>
Open scan(std::string_view s, Names names, OnBind on_bind, OnSemicolon on_semicolon, OnCode on_code) {
  size_t i = 0;
  Open open = Open::nothing;
  // Turns an unclosed run into the end of the text, which ends the loop, so at most one run is
  // recorded as open.
  auto past = [&](size_t end, Open run) {
    if (end != unclosed) return end;
    open = run;
    return s.size();
  };
  while (i < s.size()) {
    char c = s[i];
    bool comment = (c == '-' || c == '/') && i + 1 < s.size() && s[i + 1] == (c == '-' ? '-' : '*');
    if (!comment) on_code(i);
    if (c == '\'') {
      i = past(skip_quoted(s, i, '\''), Open::string);
    } else if (c == '"') {
      i = past(skip_quoted(s, i, '"'), Open::identifier);
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      size_t nl = s.find_first_of("\r\n", i);  // the server ends a line comment at either
      i = nl == std::string_view::npos ? s.size() : nl + 1;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      i = past(skip_block_comment(s, i), Open::comment);
    } else if (c == '$' && (i == 0 || !ident_part(static_cast<unsigned char>(s[i - 1])))) {
      size_t after = past(skip_dollar(s, i), Open::dollar_quote);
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
      // The word is taken whole, so its length tells the prefix E from a longer word ending in e:
      // in `like'a'` the quote opens a plain string.
      size_t word = i;
      while (i < s.size() && ident_part(static_cast<unsigned char>(s[i]))) ++i;
      // E'...' is the one string form in which a backslash escapes the quote.
      if (i < s.size() && s[i] == '\'' && i - word == 1 && (c == 'E' || c == 'e'))
        i = past(skip_escape_string(s, i), Open::string);
    } else {
      ++i;
    }
  }
  return open;
}

}  // namespace

std::vector<Bind> find_binds(std::string_view s, Names names) {
  std::vector<Bind> binds;
  scan(
      s, names, [&](Bind bind) { binds.push_back(std::move(bind)); }, [](size_t) {}, [](size_t) {});
  return binds;
}

std::vector<std::string_view> split_statements(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  scan(
      s, Names::plain, [](const Bind&) {},
      [&](size_t at) {
        // The pieces are views into the text and last only as long as it does.
        parts.push_back(s.substr(start, at - start));
        start = at + 1;
      },
      [](size_t) {});
  // The rest is added even when empty: `a;` gives `a` and an empty piece.
  parts.push_back(s.substr(start));
  return parts;
}

Outline outline(std::string_view s) {
  Outline result;
  int depth = 0;
  bool code = false;  // since the last semicolon
  result.open = scan(
      s, Names::plain, [](const Bind&) {},
      [&](size_t) {
        result.statements += code;
        code = false;
      },
      [&](size_t at) {
        char c = s[at];
        if (c == '(') ++depth;
        // A close before its open settles the result: `)(` stays unbalanced though depth returns
        // to 0.
        if (c == ')' && --depth < 0) result.balanced = false;
        // `scan` reports a semicolon here before it calls the semicolon callback; counted as code,
        // it would make `a;;` two statements instead of one.
        if (c == ';' || std::isspace(static_cast<unsigned char>(c))) return;
        if (result.first_code == std::string_view::npos) result.first_code = at;
        code = true;
      });
  result.statements += code;
  if (depth != 0) result.balanced = false;
  return result;
}

}  // namespace sql
