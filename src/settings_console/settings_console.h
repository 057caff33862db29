// The configuration page: the parameter store's settings, the server's files and the style
// sheet, each in a section of its own below one chooser.
#pragma once
#include <string>
#include <string_view>

#include "python/object.h"

namespace settings_console {

// Paths relative to the installation home, the server's working directory.
inline constexpr const char* config_file_path = ".streamlit/config.toml";
inline constexpr const char* secrets_file_path = ".streamlit/secrets.toml";
inline constexpr const char* css_file_path = "static/css/style.css";

void draw_page();
bool session_is_admin();  // admin or superadmin, read from the session on each call

// The page's post-save hook: a rerun when asked, else nothing.
void clear_cache(bool rerun = false);

// The sections, one for each chooser label.
void draw_general();
void draw_report_templates();
void draw_model_settings();
void draw_style();
void draw_config_file();
void draw_secrets_file();
void draw_about();

// The file's text; "" when there is no file. A file that is not UTF-8 is read as Latin-1, after
// a warning on the page.
std::string load_file(const std::string& path);
// Writes the whole text or nothing: a temporary file beside the target is renamed over it, with
// the target's permissions (the secrets file stays readable by its owner only).
void save_file(const std::string& path, std::string_view text);

// Stored values as the sections show them.
std::string stored_text(std::string_view key);                     // "" when never saved
bool stored_switch(std::string_view key);                          // "true" in any case
long long stored_whole(std::string_view key, long long fallback);  // fallback when not a whole number
// The code editor add-on with the text as its first argument.
std::string ace(std::string_view text, py::Kwargs kwargs);

// Language-model keys are kept enciphered under the installation's code key.
std::string seal_model_key(std::string_view key);     // "" stays ""
std::string open_model_key(std::string_view stored);  // a plain stored key is taken as it is

}  // namespace settings_console
