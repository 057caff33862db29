// The weekly windows in which scheduled task runs are blocked, kept in blocked_windows.json in
// the server's working directory: {"0": [{"start": "HH:MM", "end": "HH:MM"}, ...], ... "6"},
// Monday to Sunday. An end before the start runs past midnight. Other top-level members of
// the file are carried through unchanged. The task runner reads the same file.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "python/object.h"

namespace blocked_windows {

inline constexpr const char* kDefaultPath = "blocked_windows.json";

struct Day {
  const char* key;
  const char* label;
};
inline constexpr Day kDays[] = {{"0", "Segunda"}, {"1", "Terça"},  {"2", "Quarta"}, {"3", "Quinta"},
                                {"4", "Sexta"},   {"5", "Sábado"}, {"6", "Domingo"}};

struct Window {
  std::string start;
  std::string end;
};

// HH:MM with an hour from 00 to 23 and a minute from 00 to 59, nothing more.
bool is_time(std::string_view text);
// The error lines of one day's windows, its label first; rows whose two times are empty are
// skipped (they are never stored).
std::vector<std::string> day_errors(std::string_view label, const std::vector<Window>& windows);

// The file's content, cleaned: each day an array of {"start", "end"} texts; the seven empty
// days when there is no file or its top level is no object; a broken file gives a warning box
// too. Never raises.
py::Object load(const std::string& path);
// Writes `data` (indented by two, non-ASCII as it is) to a new file that then replaces `path`,
// so a failed write leaves the old file whole. Raises with the reason when it fails.
void save(const std::string& path, py::Handle data);
// The error lines of all days, in day order.
std::vector<std::string> validate(py::Handle data);

// The page's section: the seven tables and "Salvar em disco".
void draw_section();

}  // namespace blocked_windows
