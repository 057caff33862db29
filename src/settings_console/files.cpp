// The three file editors (style sheet, server configuration, secrets) and their file helpers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/settings.h"
#include "platform/ui.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "settings_console/settings_console.h"

namespace settings_console {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
  py::raise("OSError", what + " " + path + ": " + std::strerror(error));
}

// Closes the descriptor and removes the temporary file unless it was renamed into place.
struct Temporary {
  int fd = -1;
  std::string path;
  bool kept = false;
  ~Temporary() {
    if (fd >= 0) ::close(fd);
    if (!kept && !path.empty()) ::unlink(path.c_str());
  }
};

// Well-formed UTF-8 as Python reads it: no overlong form, no surrogate, nothing past U+10FFFF.
bool is_utf8(std::string_view text) {
  const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
  size_t n = 0;
  while (n < text.size()) {
    const unsigned char lead = byte(n);
    if (lead < 0x80) {
      ++n;
      continue;
    }
    size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || n + length > text.size()) return false;
    // The second byte's range narrows after these leads.
    unsigned char low = 0x80, high = 0xBF;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (byte(n + 1) < low || byte(n + 1) > high) return false;
    for (size_t k = 2; k < length; ++k)
      if ((byte(n + k) >> 6) != 0x2) return false;
    n += length;
  }
  return true;
}

// Each byte as the character of the same number (Latin-1), written in UTF-8.
std::string from_latin1(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

}  // namespace

std::string load_file(const std::string& path) {
  std::error_code missing;
  if (!fs::exists(path, missing)) return "";
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("Não foi possível ler", path, errno);
  std::ostringstream text;
  text << in.rdbuf();
  if (is_utf8(text.str())) return text.str();
  // Shown rather than refused, so that it can be mended here; saved, it is written in UTF-8.
  ui::warning("O arquivo " + path + " não está em UTF-8: foi lido como Latin-1 e será gravado em UTF-8.");
  return from_latin1(text.str());
}

void save_file(const std::string& path, std::string_view text) {
  // Through a link, the file it names is the one replaced.
  std::error_code error;
  fs::path target(path);
  if (fs::is_symlink(fs::symlink_status(path, error))) {
    target = fs::canonical(path, error);
    if (error) fail("Não foi possível gravar", path, error.value());
  }

  mode_t mode = 0644;
  struct stat current {};
  if (::stat(target.c_str(), &current) == 0) mode = current.st_mode & 07777;
  if (target == fs::path(secrets_file_path) || path == secrets_file_path) mode = 0600;

  fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  Temporary temporary;
  temporary.path = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  temporary.fd = ::mkstemp(temporary.path.data());
  if (temporary.fd < 0) {
    int reason = errno;
    temporary.path.clear();
    fail("Não foi possível gravar", path, reason);
  }
  if (::fchmod(temporary.fd, mode) != 0) fail("Não foi possível gravar", path, errno);
  for (size_t written = 0; written < text.size();) {
    ssize_t n = ::write(temporary.fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("Não foi possível gravar", path, errno);
    written += static_cast<size_t>(n);
  }
  if (::fsync(temporary.fd) != 0) fail("Não foi possível gravar", path, errno);
  ::close(temporary.fd);
  temporary.fd = -1;
  if (::rename(temporary.path.c_str(), target.c_str()) != 0) fail("Não foi possível gravar", path, errno);
  temporary.kept = true;
}

namespace {

// A file edited as raw text in a form; the two server files differ only in these.
struct FileEditor {
  const char* title;
  const char* path;
  const char* form_key;
  const char* editor_key;
  const char* language;  // nullptr: the editor's own mode
  const char* submit;
  const char* saved;
  bool with_picker;  // the submit beside a colour picker, and the options help below
};

constexpr FileEditor config_editor{"Config.toml",
                                   config_file_path,
                                   "config_form",
                                   "config_toml",
                                   nullptr,
                                   ":material/save: Salvar Config.toml",
                                   "Arquivo config.toml salvo!",
                                   true};

constexpr FileEditor secrets_editor{"Secrets.toml",
                                    secrets_file_path,
                                    "secrets_form",
                                    "config_secrets",
                                    "python",
                                    ":material/save: Salvar Secrets.toml",
                                    "Arquivo secrets.toml salvo!",
                                    false};

py::Object column(py::Handle columns, int index) { return columns[index]; }

// Why a text does not read as TOML, or nothing. The server reads both files as TOML, and the
// secrets hold the system database: a text it cannot read would stop every page.
std::optional<std::string> toml_problem(const std::string& text) {
  std::string problem;
  if (py::guard([&] { py::call(py::attribute("tomllib", "loads"), {text}); },
                [&](const py::Failure& failure) { problem = failure.message; }))
    return std::nullopt;
  return problem;
}

// The [qorva] code_key of a secrets text, or nothing (no such key, or not TOML).
std::optional<std::string> code_key_of(const std::string& text) {
  std::optional<std::string> key;
  py::guard(
      [&] {
        py::Object values = py::call(py::attribute("tomllib", "loads"), {text});
        py::Object table = py::call_method(values, "get", {"qorva"});
        if (py::is_dict(table)) key = py::as_text(py::call_method(table, "get", {"code_key"}));
      },
      [](const py::Failure&) {});
  return key;
}

// Why a new secrets text may not replace the stored one, or nothing. Every stored code and
// model key is enciphered under code_key: a text that drops or changes it would leave them
// unreadable from the next start on.
std::optional<std::string> code_key_problem(const std::string& stored, const std::string& edited) {
  std::optional<std::string> kept = code_key_of(stored);
  if (!kept || code_key_of(edited) == kept) return std::nullopt;
  return std::string(
      "O texto remove ou muda a chave code_key da tabela [qorva], e o arquivo ficou como estava: "
      "o código guardado de dashboards, tarefas, triggers e relatórios e as chaves dos modelos "
      "estão cifrados com ela e não seriam mais decifrados. Mantenha a linha code_key como está.");
}

bool submit_button(const char* label) {
  return py::truth(ui::element("form_submit_button", {label}, {{"type", "primary"}}));
}

// Every option of the server's configuration, with its default and description.
void draw_options_help() {
  py::guard(
      [] {
        ui::in(ui::expander(":material/help: Ajuda", {{"expanded", false}}), [] {
          py::Object options = py::call(py::attribute("streamlit.config", "get_config_options"));
          for (py::Handle key : options) {
            py::Object option = options[key];
            ui::markdown(
                "<br><b>" + py::text(key) + "</b> - default: " + py::text(option.attr("default_val")),
                {{"unsafe_allow_html", true}});
            ui::write(option.attr("description"));
          }
        });
      },
      [](const py::Failure&) {});
}

void draw_file_editor(const FileEditor& file) {
  ui::title(file.title);
  std::string text = load_file(file.path);
  ui::in(ui::element("form", {file.form_key}), [&] {
    std::string edited;
    ui::in(ui::container({{"height", 700}}), [&] {
      edited = file.language
                   ? ace(text, {{"auto_update", true}, {"key", file.editor_key}, {"language", file.language}})
                   : ace(text, {{"auto_update", true}, {"key", file.editor_key}});
    });
    bool pressed = false;
    if (file.with_picker) {
      py::Object columns = ui::columns(py::Value{0.2, 0.2, 0.6}, {{"vertical_alignment", "bottom"}});
      ui::in(column(columns, 0), [&] { pressed = submit_button(file.submit); });
      ui::in(column(columns, 1), [] { ui::element("color_picker", {"Selecione uma cor"}); });
    } else {
      pressed = submit_button(file.submit);
    }
    if (pressed) {
      // The secrets may only be written by whom they may be shown to, asked again at the save.
      if (file.path == secrets_file_path && !session_is_admin()) {
        ui::error("Ops! Permissão negada");
        return;
      }
      if (std::optional<std::string> problem = toml_problem(edited)) {
        ui::error("O texto não é TOML válido, e o arquivo ficou como estava: " + *problem);
        return;
      }
      if (file.path == secrets_file_path) {
        if (std::optional<std::string> problem = code_key_problem(load_file(file.path), edited)) {
          ui::error(*problem);
          return;
        }
      }
      save_file(file.path, edited);
      ui::success(file.saved);
      ui::rerun();
    }
    if (file.with_picker) draw_options_help();
  });
}

constexpr const char* example_theme =
    "{\n"
    "    \"base\": \"quartz\",\n"
    "    \"params\": {\n"
    "        \"fontSize\": 16,\n"
    "        \"rowBorder\": false,\n"
    "        \"backgroundColor\": \"#FFFFFF\"\n"
    "    },\n"
    "    \"parts\": [\"iconSetAlpine\"]\n"
    "}";

std::string theme_builder_help() {
  return std::string(
             "\nAccess the AgGrid Theme Builder, configure the theme, click in \"Use them\", get "
             "\".whitParams\" dict values, and put here in json format. Ex:\n\n") +
         example_theme;
}

}  // namespace

void draw_config_file() { draw_file_editor(config_editor); }

void draw_secrets_file() {
  if (!session_is_admin()) {
    ui::error("Ops! Permissão negada");
    return;
  }
  draw_file_editor(secrets_editor);
}

void draw_style() {
  ui::title("Editor CSS ");
  std::string theme = stored_text("sys_aggrid_customtheme");
  ui::write("**AgGrid Custom Theme**");
  py::Object columns = ui::columns(py::Value{0.1, 0.2, 0.7});
  ui::in(column(columns, 0), [&] {
    if (ui::button(":material/download: Insert example", {{"type", "primary"}})) {
      theme = example_theme;
      settings::set("sys_aggrid_customtheme", theme);
    }
  });
  ui::in(column(columns, 1), [] {
    ui::element("link_button",
                {":material/arrow_outward: AgGrid Theme Builder", "https://www.ag-grid.com/theme-builder/"},
                {{"help", theme_builder_help()}});
  });
  // The theme has no save button: what the editor holds is stored on every run.
  theme = ace(theme, {{"auto_update", false}, {"language", "python"}});
  settings::set("sys_aggrid_customtheme", theme);

  std::string sheet = load_file(css_file_path);
  ui::in(ui::element("form", {"css_form"}), [&] {
    bool apply = ui::checkbox("Aplicar CSS",
                              {{"key", "apply_stylecss"}, {"value", stored_switch("sys_apply_stylecss")}});
    std::string edited;
    ui::in(ui::container({{"height", 700}}), [&] {
      edited = ace(sheet, {{"auto_update", true}, {"language", "css"}, {"key", "config_css"}});
    });
    py::Object row = ui::columns(py::Value{0.2, 0.2, 0.6}, {{"vertical_alignment", "bottom"}});
    bool pressed = false;
    ui::in(column(row, 0), [&] { pressed = submit_button(":material/save: Salvar estilo CSS"); });
    ui::in(column(row, 1), [] { ui::element("color_picker", {"Selecionar uma cor"}); });
    if (!pressed) return;
    settings::set("sys_apply_stylecss", apply);
    save_file(css_file_path, edited);
    ui::success("Arquivo CSS salvo!");
    clear_cache();
  });
}

}  // namespace settings_console
