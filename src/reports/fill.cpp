// Plain text work of the engine: the parameters line, the bind placeholders, the frames.
#include <cstdio>

#include "reports/engine.h"

namespace reports {
namespace {

std::string_view trim(std::string_view s) {
  size_t start = s.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  size_t end = s.find_last_not_of(" \t\r\n");
  return s.substr(start, end - start + 1);
}

std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t at = s.find(separator); at != std::string_view::npos; at = s.find(separator, start)) {
    parts.push_back(s.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(s.substr(start));
  return parts;
}

// The inside of a JSON string holding `text` (UTF-8 passes as it is).
std::string json_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char code[8];
          std::snprintf(code, sizeof code, "\\u%04x", c);
          out += code;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

}  // namespace

std::vector<Declaration> parse_parameters(std::string_view line) {
  std::vector<Declaration> declarations;
  for (std::string_view entry : split(line, ',')) {
    if (trim(entry).empty()) continue;
    std::vector<std::string_view> parts = split(entry, ':');
    Declaration declaration{
        std::string(trim(parts[0])), parts.size() > 1 ? std::string(trim(parts[1])) : "", {}};
    if (parts.size() > 2) {
      // The options are what follows the second colon, even when they hold colons themselves.
      std::string_view rest = entry.substr(parts[0].size() + parts[1].size() + 2);
      for (std::string_view option : split(rest, ';'))
        if (!trim(option).empty()) declaration.options.emplace_back(trim(option));
    }
    declarations.push_back(std::move(declaration));
  }
  return declarations;
}

std::string replace_placeholders(std::string_view text,
                                 const std::vector<std::pair<std::string, std::string>>& values) {
  // One pass over the text: what a value brings in is never read as a placeholder again.
  std::string result;
  result.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    size_t open = text.find('?', at);
    if (open == std::string_view::npos) break;
    size_t close = text.find('?', open + 1);
    if (close == std::string_view::npos) break;
    std::string_view name = text.substr(open + 1, close - open - 1);
    const std::string* value = nullptr;
    for (const auto& [key, text_value] : values)
      if (key == name) value = &text_value;
    result.append(text.substr(at, open - at));
    if (value) {
      result += json_escaped(*value);
      at = close + 1;
    } else {
      result += '?';
      at = open + 1;
    }
  }
  result.append(text.substr(at));
  return result;
}

std::string place(std::string_view frame, std::string_view marker, std::string_view content) {
  std::string result(frame);
  if (result.find(marker) == std::string::npos) return result + std::string(content);
  for (size_t at = result.find(marker); at != std::string::npos;
       at = result.find(marker, at + content.size()))
    result.replace(at, marker.size(), content);
  return result;
}

}  // namespace reports
