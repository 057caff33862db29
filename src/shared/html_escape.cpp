/*
 * Makes text fit to stand in HTML, in two ways. escape turns markup characters into references, so
 * nothing in the text acts as markup; formatting_only reads the markup tag by tag and writes a new
 * text from a short list of permitted tags and attributes. Tags are never copied through: read_tag
 * parses one into a Tag, and append_open_tag or append_picture writes it anew with escaped values.
 * A stack of open tags keeps the output balanced, which markup_cell relies on for its wrapper.
 */
#include "shared/html_escape.h"

#include <algorithm>
#include <array>
#include <vector>

namespace html {
namespace {

// Each of these takes an end tag: formatting_only stacks the name and writes its end later, so an
// element without one, such as br, would not fit here. Tags in neither this list nor the next are
// removed while their content stays, img aside.
constexpr std::array<std::string_view, 5> kFormattingTags = {"b", "i", "font", "span", "div"};
constexpr std::array<std::string_view, 4> kFormattingAttributes = {"color", "size", "title", "style"};
// Elements whose content is not text to show: dropped whole.
constexpr std::array<std::string_view, 11> kDroppedWhole = {"script",  "style",    "template", "textarea",
                                                            "title",   "iframe",   "noscript", "xmp",
                                                            "noembed", "noframes", "object"};

bool one_of(std::string_view word, const auto& list) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// The five characters that HTML counts as whitespace. These tests know ASCII only and ignore the
// locale, so bytes of UTF-8 letters are neither letters nor digits.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Works byte by byte, so the length stays the same and offsets found in the result also hold in
// the source; skip_element needs this.
std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// Length of a character reference at `s` (&amp; &#38; &#x26;), 0 when there is none.
size_t reference_length(std::string_view s) {
  // The shortest reference has three characters, such as "&a;", so s[1] may be read below.
  if (s.size() < 3 || s[0] != '&') return 0;
  size_t i = 1;
  if (s[i] == '#') {
    ++i;
    bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
    if (hex) ++i;
    size_t start = i;
    while (i < s.size() && (hex ? is_hex(s[i]) : is_digit(s[i]))) ++i;
    // "&#;" and "&#x;" carry no digits and are not references.
    if (i == start) return 0;
  } else {
    if (!is_alpha(s[i])) return 0;
    while (i < s.size() && (is_alpha(s[i]) || is_digit(s[i]))) ++i;
  }
  // Only the form is tested, not whether the name exists. "&amp;" gives 5, while "&amp" without
  // the semicolon gives 0 and has its ampersand escaped.
  return i < s.size() && s[i] == ';' ? i + 1 : 0;
}

// Text as text: references are kept, everything that could open markup is escaped.
void append_text(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '&') {
      size_t n = reference_length(text.substr(i));
      if (n) {
        out.append(text.substr(i, n));
        // One less than the length, because the loop adds the last step itself.
        i += n - 1;
      } else {
        out += "&amp;";
      }
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (c == '\'') {
      // Both quotes are escaped because the same function writes attribute values, where a bare
      // quote would end the value.
      out += "&#39;";
    } else if (c != '\0') {
      // Null characters are dropped.
      out += c;
    }
  }
}

// A style that can only format: no resource loading, no expressions, no escapes that could
// hide either, and no placing of the cell's text over the rest of the page.
bool harmless_style(std::string_view value) {
  // Whitespace and case are removed first, so "URL (" is found as "url(". The search is for plain
  // substrings and so refuses more than it names: "background-position" fails because of
  // "position".
  std::string squeezed;
  for (char c : value)
    if (!is_space(c)) squeezed += lower(c);
  for (std::string_view bad :
       {"url(", "expression", "javascript", "@import", "behavior", "\\", "&", "<", "image(", "position"})
    if (squeezed.find(bad) != std::string::npos) return false;
  return true;
}

struct Attribute {
  std::string name;
  std::string value;
};

struct Tag {
  std::string name;  // lower case
  bool closing = false;
  std::vector<Attribute> attributes;
  // Set only when read_tag succeeds.
  size_t end = 0;  // one past '>'
};

// Reads a tag that starts at markup[at] == '<'; false when what follows is not a tag (then the
// '<' is text).
bool read_tag(std::string_view s, size_t at, Tag& tag) {
  size_t i = at + 1;
  if (i < s.size() && s[i] == '/') {
    tag.closing = true;
    ++i;
  }
  // The name must follow at once, so in "a < b" the sign stays text.
  if (i >= s.size() || !is_alpha(s[i])) return false;
  size_t name_start = i;
  while (i < s.size() && !is_space(s[i]) && s[i] != '/' && s[i] != '>') ++i;
  tag.name = lowered(s.substr(name_start, i - name_start));
  while (i < s.size()) {
    while (i < s.size() && (is_space(s[i]) || s[i] == '/')) ++i;
    // The text ended before the closing sign, so this was no tag and the caller shows it as text.
    if (i >= s.size()) return false;
    if (s[i] == '>') {
      tag.end = i + 1;
      return true;
    }
    // The name is cut at "=" as well, but a leading "=" stops the scan at once; without the forced
    // step below, the loop would never advance.
    size_t attr_start = i;
    while (i < s.size() && !is_space(s[i]) && s[i] != '/' && s[i] != '>' && s[i] != '=') ++i;
    // A name may start with '=' in HTML; take at least one character.
    if (i == attr_start) ++i;
    Attribute attribute{lowered(s.substr(attr_start, i - attr_start)), {}};
    while (i < s.size() && is_space(s[i])) ++i;
    if (i < s.size() && s[i] == '=') {
      ++i;
      while (i < s.size() && is_space(s[i])) ++i;
      if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
        char quote = s[i++];
        size_t value_start = i;
        while (i < s.size() && s[i] != quote) ++i;
        // A quote that is never closed makes the whole tag invalid.
        if (i >= s.size()) return false;
        attribute.value = std::string(s.substr(value_start, i - value_start));
        ++i;
      } else {
        size_t value_start = i;
        while (i < s.size() && !is_space(s[i]) && s[i] != '>') ++i;
        attribute.value = std::string(s.substr(value_start, i - value_start));
      }
    }
    // An attribute without "=" is kept with an empty value.
    tag.attributes.push_back(std::move(attribute));
  }
  return false;
}

// Where the content of a dropped element ends: past its end tag, or the end of the text.
size_t skip_element(std::string_view s, size_t from, const std::string& name) {
  // Positions in haystack count from the start of the content, so from is added back on return.
  std::string haystack = lowered(s.substr(from));
  std::string needle = "</" + name;
  size_t found = haystack.find(needle);
  while (found != std::string::npos) {
    size_t after = found + needle.size();
    // The name must end here: for "style", an end tag named "styles" does not count and the search
    // goes on.
    if (after >= haystack.size() || is_space(haystack[after]) || haystack[after] == '>' ||
        haystack[after] == '/') {
      size_t close = haystack.find('>', after);
      return close == std::string::npos ? s.size() : from + close + 1;
    }
    found = haystack.find(needle, after);
  }
  // Without an end tag the rest of the text is dropped.
  return s.size();
}

void append_open_tag(std::string& out, const Tag& tag) {
  out += '<';
  out += tag.name;
  std::vector<std::string> seen;
  for (const Attribute& attribute : tag.attributes) {
    if (!one_of(attribute.name, kFormattingAttributes)) continue;
    // The first accepted use of a name wins. A refused style is not recorded, so a later one in
    // the same tag can still be taken.
    if (std::find(seen.begin(), seen.end(), attribute.name) != seen.end()) continue;
    if (attribute.name == "style" && !harmless_style(attribute.value)) continue;
    seen.push_back(attribute.name);
    out += ' ';
    out += attribute.name;
    out += "=\"";
    append_text(out, attribute.value);
    out += '"';
  }
  out += '>';
}

// An image stays only when its picture travels inside the address as base64 raster data, which
// can load nothing and run nothing (the editor's kind icons are drawn so).
bool inline_picture(std::string_view src) {
  // SVG is absent because it can carry script. The prefixes are compared with exact case, so an
  // address written differently is not accepted.
  constexpr std::array<std::string_view, 4> kinds = {"data:image/png;base64,", "data:image/jpeg;base64,",
                                                     "data:image/gif;base64,", "data:image/webp;base64,"};
  for (std::string_view kind : kinds) {
    if (src.substr(0, kind.size()) != kind) continue;
    std::string_view data = src.substr(kind.size());
    return !data.empty() && std::all_of(data.begin(), data.end(), [](char c) {
      return is_alpha(c) || is_digit(c) || c == '+' || c == '/' || c == '=';
    });
  }
  return false;
}

bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

void append_picture(std::string& out, const Tag& tag) {
  // Attributes are collected apart because whether there is a picture at all is known only at the
  // end; without an accepted src, nothing is written, not even the alt text.
  std::string attributes;
  bool has_picture = false;
  std::vector<std::string> seen;
  for (const Attribute& attribute : tag.attributes) {
    const std::string& name = attribute.name;
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    bool keep = (name == "src" && inline_picture(attribute.value)) || name == "alt" || name == "title" ||
                ((name == "width" || name == "height") && all_digits(attribute.value));
    if (!keep) continue;
    // A src gets this far only if inline_picture accepted it.
    has_picture = has_picture || name == "src";
    seen.push_back(name);
    attributes += ' ' + name + "=\"";
    append_text(attributes, attribute.value);
    attributes += '"';
  }
  if (has_picture) out += "<img" + attributes + ">";
}

}  // namespace

// Existing references are not recognised here, unlike in append_text: "&amp;" becomes "&amp;amp;",
// so the reader sees the text exactly as it was typed. Escaping twice therefore shows.
std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string formatting_only(std::string_view s) {
  std::string out;
  std::vector<std::string> open;
  // Text from text_start up to i is read but not yet written. Every branch that removes something
  // must flush first and then move text_start past the removed part, or text would be lost or
  // repeated.
  size_t text_start = 0;
  size_t i = 0;
  auto flush_text = [&](size_t until) { append_text(out, s.substr(text_start, until - text_start)); };
  while (i < s.size()) {
    if (s[i] != '<') {
      ++i;
      continue;
    }
    if (s.substr(i, 4) == "<!--") {
      flush_text(i);
      size_t close = s.find("-->", i + 4);
      // An unclosed comment swallows the rest of the text.
      i = close == std::string_view::npos ? s.size() : close + 3;
      text_start = i;
      continue;
    }
    if (i + 1 < s.size() && (s[i + 1] == '!' || s[i + 1] == '?')) {
      flush_text(i);
      size_t close = s.find('>', i);
      i = close == std::string_view::npos ? s.size() : close + 1;
      text_start = i;
      continue;
    }
    Tag tag;
    if (!read_tag(s, i, tag)) {
      // text_start stays where it is, so the next flush writes this sign out escaped.
      ++i;  // a lone '<' is text
      continue;
    }
    flush_text(i);
    i = tag.end;
    text_start = i;
    if (!tag.closing && one_of(tag.name, kDroppedWhole)) {
      // A closing tag of such an element never gets here; it falls through to the name test below
      // and is simply removed.
      i = skip_element(s, i, tag.name);
      text_start = i;
      continue;
    }
    if (tag.name == "img") {
      if (!tag.closing) append_picture(out, tag);
      continue;
    }
    if (!one_of(tag.name, kFormattingTags)) continue;
    if (!tag.closing) {
      append_open_tag(out, tag);
      open.push_back(tag.name);
      continue;
    }
    // Searched from the innermost tag outwards, so the nearest open tag of that name is the one
    // closed.
    auto match = std::find(open.rbegin(), open.rend(), tag.name);
    if (match == open.rend()) continue;  // nothing of that name is open
    // The index of the matched tag, which is how many stay open. With b and then i open, closing b
    // gives 0: i is ended first, then b, and the late end of i is ignored because nothing of that
    // name is open any more.
    size_t keep = static_cast<size_t>(open.rend() - match) - 1;
    while (open.size() > keep) {
      out += "</" + open.back() + ">";
      open.pop_back();
    }
  }
  flush_text(s.size());
  // Tags left open are ended here, innermost first, so formatting cannot run on into what follows.
  while (!open.empty()) {
    out += "</" + open.back() + ">";
    open.pop_back();
  }
  return out;
}

std::string markup_cell(std::string_view text) {
  // The first character is dropped unread and "!" written in its place, so text must not be empty:
  // substr(1) throws on an empty view. Content cannot end the outer span early, because
  // formatting_only removes end tags that match nothing open.
  return "!<span>" + formatting_only(text.substr(1)) + "</span>";
}

}  // namespace html
