/*
 * Maps a widget kind to an HTML img element with its PNG embedded. Kinds pair with picture names
 * in a constant table; the first call to table() reads each picture from the embedded files,
 * encodes it in base64 and keeps the finished HTML for the rest of the run. for_kind() searches
 * that list and hands out references into it, while dictionary() and json() turn the same list
 * into Python and JSON form. Kinds should stay unique: on a duplicate, for_kind() would find the
 * first row but dictionary() would keep the last.
 */
#include "widget_studio/workspace_icons.h"

#include <algorithm>
#include <cctype>

#include "python/values.h"
#include "shared/embedded.h"

namespace icons {
namespace {

// Kind, then the picture it shows (a file of icons/). Several kinds share one picture.
constexpr std::pair<const char*, const char*> kKinds[] = {
    {"button", "button"},
    {"checkbox", "checkbox"},
    {"radio", "radio"},
    {"image", "image"},
    {"graph", "graph"},
    {"metric", "metric"},
    {"st_metric", "metric"},
    {"divider", "divider"},
    {"toggle", "toggle"},
    {"selectbox", "selectbox"},
    {"multiselect", "selectbox"},
    {"markdown", "markdown"},
    {"file_uploader", "file_uploader"},
    {"number_input", "number_input"},
    {"text_input", "text_input"},
    {"text_area", "text_area"},
    {"date_input", "date_input"},
    {"download_button", "download_button"},
    {"dataframe", "dataframe"},
    {"AgGrid", "dataframe"},
    {"data_editor", "dataframe"},
    {"columns", "columns"},
    {"tabs", "tabs"},
    {"container", "container"},
    {"empty", "container"},
    {"expander", "expander"},
    {"python", "python"},
    {"code", "python"},
    {"def", "def"},
    {"midia", "midia"},
    {"dynamicdata", "sql"},
    {"sql", "sql"},
    {"DbModel", "sql"},
    {"Db", "sql"},
    {"DbInsert", "sql"},
    {"DbUpdate", "sql"},
    {"DbDelete", "sql"},
    {"text", "text"},
    {"title", "text"},
    {"subheader", "text"},
    {"call_def", "call_def"},
    {"call_report", "call_report"},
    {"call_dash", "call_dash"},
    {"import_dash", "call_dash"},
    {"call_task", "call_task"},
    {"pills", "pills"},
    {"segmented_control", "segmented_control"},
    {"rerun", "rerun"},
    {"stop", "stop"},
    {"link_button", "link_button"},
    {"audio", "audio"},
    {"audio_input", "audio_input"},
    {"video", "video"},
    {"time_input", "time_input"},
    {"others", "others"},
};

// Turns each three bytes into four digits of six bits. A shorter last group is padded with "=", so
// the single byte "M" (77) gives "TQ==".
std::string base64(std::string_view bytes) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // The group count is rounded up: 4 bytes make 2 groups, so 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size because size() - 2 would wrap around for inputs shorter than two
  // bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned n =
        (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    for (int shift : {18, 12, 6, 0}) out += digits[(n >> shift) & 63];
  }
  // One or two bytes can be left here; with none left, the padding is skipped altogether.
  if (size_t rest = bytes.size() - i) {
    // With one byte left, bytes[i + 1] lies past the end, so it is read for rest == 2 alone.
    unsigned n = (unsigned char)bytes[i] << 16 | (rest == 2 ? (unsigned char)bytes[i + 1] << 8 : 0);
    out += digits[(n >> 18) & 63];
    out += digits[(n >> 12) & 63];
    out += rest == 2 ? digits[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string image(std::string_view kind, std::string_view picture) {
  std::string source =
      "data:image/png;base64," + base64(qorva::embedded::file(std::string(picture) + ".png"));
  // The text kinds carry their alt text after the source, the way their picture was first drawn.
  if (kind == "text" || kind == "title" || kind == "subheader")
    return "<img src=\"" + source + "\" alt=\"abc\">";
  return "<img alt=\"\" src=\"" + source + "\" />";
}

// As the browser's SQL tests it (ilike '%_chart'): something, then "chart".
bool is_chart(std::string_view kind) {
  constexpr std::string_view suffix = "chart";
  // A kind that is just "chart" fails here, since something must stand before the suffix;
  // "bar_chart" (9 characters against 5) goes on.
  if (kind.size() <= suffix.size()) return false;
  std::string_view tail = kind.substr(kind.size() - suffix.size());
  // Just the kind's side is lowered, so the suffix must stay in lower case. The cast matters
  // because tolower is undefined for negative char values.
  return std::equal(tail.begin(), tail.end(), suffix.begin(),
                    [](char a, char b) { return std::tolower((unsigned char)a) == b; });
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& table() {
  // Built once, on first use, and not changed afterwards, which keeps the references returned by
  // for_kind() valid.
  static const std::vector<std::pair<std::string, std::string>> entries = [] {
    std::vector<std::pair<std::string, std::string>> made;
    for (const auto& [kind, picture] : kKinds) made.emplace_back(kind, image(kind, picture));
    return made;
  }();
  return entries;
}

// The exact, case-sensitive match comes first, so a chart kind with a row of its own would keep
// its own icon. Without a row, "bar_chart" gets the picture of "graph".
const std::string& for_kind(std::string_view kind) {
  const auto& entries = table();
  for (const auto& entry : entries)
    if (entry.first == kind) return entry.second;
  std::string_view fallback = is_chart(kind) ? "graph" : "others";
  for (const auto& entry : entries)
    if (entry.first == fallback) return entry.second;
  // Reached if the fallback key itself has no row. The last row is "others", so keep that row last
  // when adding kinds.
  return entries.back().second;
}

// Builds a new dictionary on each call, so a caller that changes it does not alter the table.
py::Object dictionary() {
  py::Dict icons;
  for (const auto& [kind, html] : table()) icons[py::str(kind)] = py::str(html);
  return icons;
}

const std::string& json() {
  // Kept as a C++ string, so the conversion through Python runs once and no Python object is held
  // between calls.
  static const std::string text = py::to_json(dictionary());
  return text;
}

}  // namespace icons
