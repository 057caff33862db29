/*
 * Draws the configuration page from a single table that joins each chooser label to a drawing
 * function. Opening the page frame yields the user, whose type decides which labels the chooser
 * offers. The chosen label is then looked up in the same table and its function draws the section.
 * A new section therefore needs a row in the table and a function declared in the header.
 */
#include <array>

#include "platform/session.h"
#include "platform/ui.h"
#include "python/values.h"
#include "settings_console/settings_console.h"
#include "shared/page_frame.h"

namespace settings_console {
namespace {

bool is_admin(std::string_view type) { return type == "admin" || type == "superadmin"; }

struct Section {
  const char* label;
  void (*draw)();
  bool admins_only;
};

// In the chooser's order.
constexpr std::array<Section, 7> sections{{
    {"Configurações", &draw_general, false},
    {"Reports", &draw_report_templates, false},
    {"IA", &draw_model_settings, false},
    {"Estilo CSS", &draw_style, false},
    {"Config.toml", &draw_config_file, false},
    {"Secrets.toml", &draw_secrets_file, true},
    {"Sobre o Qorva", &draw_about, false},
}};

}  // namespace

void clear_cache(bool rerun) {
  if (rerun) ui::rerun();
}

bool session_is_admin() {
  // With no user in the session the && stops before the dereference, and the answer is false.
  std::optional<session::User> user = session::user();
  return user && is_admin(user->type);
}

void draw_page() {
  std::optional<session::User> user =
      page_frame::open_page("Admin-Config", page_frame::Admits::all_but_plain_users);

  std::vector<std::string> labels;
  // Rows marked admins_only are left out for other types: an "admin" gets seven labels, a
  // "developer" six.
  for (const Section& section : sections)
    if (!section.admins_only || is_admin(user->type)) labels.emplace_back(section.label);
  py::Object chosen = ui::element("segmented_control", {"Menu", labels},
                                  {{"selection_mode", "single"},
                                   {"key", "menu_config"},
                                   {"label_visibility", "collapsed"},
                                   {"default", "Configurações"}});
  // A cleared chooser shows the style sheet editor.
  std::string label = py::is_none(chosen) ? "Estilo CSS" : py::text(chosen);
  // The comparison is by content, since label is a std::string. The first match draws and ends the
  // function, so two sections with the same label would both lead to the earlier one.
  for (const Section& section : sections)
    if (label == section.label) return section.draw();
}

}  // namespace settings_console
