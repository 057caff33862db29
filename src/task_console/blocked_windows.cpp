/*
 * Loads, edits, checks and saves a week of blocked time windows through a page section drawn with
 * Streamlit. On the first run the section loads the file into the session. On every run it draws
 * one table per day, reads each table back into that session data, and only a press of the save
 * button takes it through the checks to the disk. A read failure is remembered in the session
 * beside the data and makes saving depend on an extra checkbox. The week stays a Python dictionary
 * throughout; the plain window structs serve only the checks.
 */
#include "task_console/blocked_windows.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/frame.h"
#include "platform/session.h"
#include "platform/ui.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "shared/embedded.h"

namespace blocked_windows {
namespace {

namespace fs = std::filesystem;

// Blank means ASCII whitespace only, and text made only of blanks gives "". For " 08:00\n" the
// first kept index is 1 and the last is 5, so 5 - 1 + 1 = 5 characters remain.
std::string trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// A member of a window as the checks read it: missing, null and blank are "".
std::string member(py::Handle window, const char* name) {
  py::Object value = py::call_method(window, "get", {name});
  return py::is_missing(value) ? std::string() : trimmed(py::text(value));
}

// An entry that is not a dictionary still yields an empty window, so later entries keep their
// position and the row numbers in the error lines stay right.
std::vector<Window> windows_of(py::Handle list) {
  std::vector<Window> windows;
  if (!py::is_list(list)) return windows;
  for (py::Handle entry : list)
    windows.push_back(py::is_dict(entry) ? Window{member(entry, "start"), member(entry, "end")} : Window{});
  return windows;
}

py::Dict window(const std::string& start, const std::string& end) {
  py::Dict result;
  result["start"] = py::str(start);
  result["end"] = py::str(end);
  return result;
}

// Each day gets a list of its own, so a change to one day cannot show up in another.
py::Object defaults() {
  py::Dict days;
  for (const Day& day : kDays) days[day.key] = py::List();
  return days;
}

// A day's array as stored: objects become {"start", "end"} with their text forms, trimmed;
// anything else is dropped.
py::Object cleaned_day(py::Handle value) {
  py::List windows;
  for (py::Handle entry : value) {
    if (!py::is_dict(entry)) continue;
    // Membership is tested instead of the value: an absent key gives "", while a key that is
    // present, even with null, goes through its text form.
    auto text_of = [&](const char* name) {
      if (!py::truth(py::call_method(entry, "__contains__", {name}))) return std::string();
      return trimmed(py::text(py::item(entry, name)));
    };
    windows.append(window(text_of("start"), text_of("end")));
  }
  return windows;
}

// The rows of an edited table: empty cells are "", other values their text, trimmed; rows
// whose two cells are empty are dropped.
py::Object read_back(py::Handle edited) {
  py::List windows;
  for (py::Handle row : frame::records(edited)) {
    auto cell = [&](const char* name) {
      py::Object value = py::call_method(row, "get", {name});
      return py::is_missing(value) ? std::string() : trimmed(py::text(value));
    };
    std::string start = cell("start"), end = cell("end");
    if (start.empty() && end.empty()) continue;
    windows.append(window(start, end));
  }
  return windows;
}

// The table a day's editor starts from: its windows, or one blank row to type into.
py::Object day_table(py::Handle windows) {
  py::Object rows = py::Value(windows).object;
  // An empty day would leave a table without rows. If the blank row is left untouched, read_back
  // drops it again, so it never reaches the data.
  if (py::length(windows) == 0) rows = py::Value({py::Value(window("", ""))}).object;
  py::Object table =
      py::call(py::attribute("pandas", "DataFrame"), {rows}, {{"columns", py::Value({"start", "end"})}});
  return py::call_method(table, "astype", {"string"});
}

// The limit of 5 characters fits HH:MM but says nothing about the form, which is checked on
// saving. Cells are not required, so a half-filled row comes back from the table and is reported
// by day_errors.
py::Object text_column(const char* label, const char* example) {
  return py::call(py::get(py::attribute("streamlit", "column_config"), "TextColumn"), {label},
                  {{"help", example}, {"max_chars", 5}, {"required", false}});
}

// The reason comes from errno at the moment of the call, so a caller that cleans up first has to
// put the original value back.
[[noreturn]] void fail(const std::string& what, const std::string& path) {
  py::raise("OSError", what + ": " + std::strerror(errno) + ": '" + path + "'");
}

// `name`, or the first of name.1, name.2, ... that nothing holds.
std::string free_name(const std::string& name) {
  // If "x.danificado" exists the result is "x.danificado.1", and if that exists too,
  // "x.danificado.2". Links are not followed, so a link whose target is gone still counts as
  // taken.
  std::error_code error;
  std::string candidate = name;
  // A name that cannot be looked at ends the search: copying to it says why.
  for (int n = 1; fs::symlink_status(candidate, error).type() != fs::file_type::not_found && !error;
       ++n)
    candidate = name + "." + std::to_string(n);
  return candidate;
}

}  // namespace

bool is_time(std::string_view text) {
  // The length test has to come first, because the tests after it index up to position 4. "8:00"
  // fails here with 4 characters.
  if (text.size() != 5 || text[2] != ':') return false;
  if (!digit(text[0]) || !digit(text[1]) || !digit(text[3]) || !digit(text[4])) return false;
  int hour = (text[0] - '0') * 10 + (text[1] - '0');
  // Both characters are known to be digits by now, so the tens digit alone bounds the minute:
  // "23:59" passes, "24:00" fails on the hour and "08:60" on the '6'.
  return hour <= 23 && text[3] <= '5';
}

// Rows ("08:00", ""), ("", "") and ("25:00", "8:00") give three lines: one for the empty field of
// row 1, none for row 2, and two for row 3, whose start and end are judged separately. The order
// of start and end is not compared, since a window may run past midnight.
std::vector<std::string> day_errors(std::string_view label, const std::vector<Window>& windows) {
  std::vector<std::string> errors;
  const std::string day(label);
  for (size_t i = 0; i < windows.size(); ++i) {
    const Window& w = windows[i];
    const std::string line = day + ": linha " + std::to_string(i + 1);
    if (w.start.empty() && w.end.empty()) continue;
    if (w.start.empty() || w.end.empty()) {
      errors.push_back(line + " com campo vazio (start/end).");
      continue;
    }
    if (!is_time(w.start)) errors.push_back(line + " start inválido: '" + w.start + "'. Use HH:MM.");
    if (!is_time(w.end)) errors.push_back(line + " end inválido: '" + w.end + "'. Use HH:MM.");
  }
  return errors;
}

std::vector<std::string> validate(py::Handle data) {
  std::vector<std::string> errors;
  for (const Day& day : kDays) {
    py::Object list = py::call_method(data, "get", {day.key, py::List()});
    for (std::string& line : day_errors(day.label, windows_of(list))) errors.push_back(std::move(line));
  }
  return errors;
}

py::Object load(const std::string& path) {
  std::error_code missing;
  // The overload with an error code reports a failed lookup as false instead of throwing.
  if (!fs::exists(path, missing)) return defaults();
  py::Object parsed = py::none();
  std::string problem;
  bool read = py::guard(
      [&] {
        py::Object file = py::call(py::attribute("pathlib", "Path"), {path});
        parsed = py::from_json(py::text(py::call_method(file, "read_text", {}, {{"encoding", "utf-8"}})));
      },
      [&](const py::Failure& f) { problem = f.message; });
  if (!read) {
    // Kept for the section's later runs: the warning stays until the file is saved over.
    session::set("blocked_problem", "Falha ao ler JSON: " + problem);
    return defaults();
  }
  if (!py::is_dict(parsed)) return defaults();
  for (const Day& day : kDays) {
    py::Object value = py::call_method(parsed, "get", {day.key});
    // The parsed dictionary is changed in place, which is what carries its other members through.
    // Afterwards all seven days are present and each is a list, whatever the file held.
    py::set_item(parsed, day.key, py::is_list(value) ? cleaned_day(value) : py::Object(py::List()));
  }
  return parsed;
}

void save(const std::string& path, py::Handle data) {
  // The text is made before any file is created, so data that cannot be turned into JSON leaves
  // nothing behind.
  const std::string text = py::to_json(data, {{"ensure_ascii", false}, {"indent", 2}});
  const fs::path target(path);
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // The temporary file sits in the target's own folder because a rename cannot cross file systems.
  // mkstemp writes the chosen name back into this string, and creates the file readable by its
  // owner only, hence the wider mode set before the rename.
  std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) fail("não foi possível criar o arquivo temporário", temp);
  size_t written = 0;
  // A write may take only part of the text, so the loop goes on from the bytes already written. An
  // interrupted call is repeated; for other errors errno is saved first, as close and unlink may
  // overwrite it.
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      errno = error;
      fail("não foi possível escrever", temp);
    }
    written += static_cast<size_t>(n);
  }
  // The content is forced to disk before the rename, so that after a crash the final name does not
  // point to data that was never stored.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    errno = error;
    fail("não foi possível gravar", temp);
  }
  ::chmod(temp.c_str(), 0644);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    errno = error;
    fail("não foi possível substituir o arquivo", path);
  }
}

void draw_section() {
  if (!session::has("blocked_path")) session::set("blocked_path", kDefaultPath);
  ui::divider();
  ui::in(ui::expander("**Intervalos de bloqueio de execução do Scheduler**"), [&] {
    const std::string path = py::text(session::get("blocked_path"));
    // The file is read once per session. Later runs work on the session's copy, so changes made to
    // the file elsewhere do not appear here.
    if (!session::has("blocked_data")) session::set("blocked_data", load(path));
    py::Object data = session::get("blocked_data");
    const std::string problem = py::text(session::get("blocked_problem", ""));
    if (!problem.empty()) ui::warning(problem);
    // What each table started from: fed back its own output the editor would lose or double
    // edits, so its input stays fixed while the editor keeps its state.
    if (!session::has("blocked_editor_input")) session::set("blocked_editor_input", py::Dict());
    py::Object inputs = session::get("blocked_editor_input");

    ui::info(trimmed(qorva::embedded::file("blocked_windows_hint.txt")));
    py::Object columns = ui::columns(2);
    long long position = 0;
    for (const Day& day : kDays) {
      ui::in(py::item(columns, position++ % 2), [&] {
        ui::write(std::string(day.label) + " (" + day.key + ")");
        if (!py::truth(py::call_method(data, "__contains__", {day.key})))
          py::set_item(data, day.key, py::List());
        const std::string key = std::string("editor_day_") + day.key;
        // The input is taken anew only when the editor has no state yet or the day has no input.
        // The deep copy keeps it apart from the data, which is replaced on every run.
        if (!session::has(key) || !py::truth(py::call_method(inputs, "__contains__", {day.key})))
          py::set_item(inputs, day.key,
                       py::call(py::attribute("copy", "deepcopy"), {py::item(data, day.key)}));
        py::Dict config;
        config["start"] = text_column("Início (HH:MM)", "Ex.: 08:00");
        config["end"] = text_column("Fim (HH:MM)", "Ex.: 12:00");
        py::Object edited = ui::element("data_editor", {day_table(py::item(inputs, day.key))},
                                        {{"key", key},
                                         {"num_rows", "dynamic"},
                                         {"width", "stretch"},
                                         {"hide_index", true},
                                         {"column_config", config}});
        py::set_item(data, day.key, read_back(edited));
      });
    }

    // A file that could not be read is replaced only when the user says so, and kept beside,
    // under a name no earlier copy holds.
    const std::string kept = free_name(path + ".danificado");
    const bool replace =
        !problem.empty() &&
        ui::checkbox("Substituir o arquivo que não pôde ser lido (ele fica em " + kept + ")",
                     {{"key", "blocked_replace"}});
    // Edits are already in the session data at this point; without a press the run ends here and
    // the file is untouched.
    if (!ui::button("Salvar em disco", {{"type", "primary"}})) return;
    if (!problem.empty() && !replace) {
      ui::error("O arquivo " + path + " não pôde ser lido e ficou como estava.");
      return;
    }
    std::vector<std::string> errors = validate(data);
    if (!errors.empty()) {
      for (const std::string& line : errors) ui::error(line);
      ui::stop();
    }
    py::guard(
        [&] {
          if (!problem.empty()) {
            std::error_code error;
            // Without an overwrite option the copy fails if the name was taken after the search,
            // and the save is then not attempted.
            fs::copy_file(path, kept, fs::copy_options::none, error);
            if (error) {
              errno = error.value();
              fail("não foi possível guardar uma cópia", kept);
            }
          }
          save(path, data);
          // Cleared only after the save succeeded, so a failed attempt still asks for the checkbox
          // next time.
          session::set("blocked_problem", "");
          ui::success("Salvo em: " + path);
        },
        [&](const py::Failure& f) { ui::error("Erro ao salvar: " + f.message); });
  });
}

}  // namespace blocked_windows
