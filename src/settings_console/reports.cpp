// "Reports": the converter path, the page headers with their top margins and the body frame.
#include <array>
#include <map>

#include "platform/settings.h"
#include "platform/ui.h"
#include "python/values.h"
#include "settings_console/settings_console.h"

namespace settings_console {
namespace {

enum class Kind { path, html, margin };

// One row of the form. param is both the key the stored value is read under and the key of the
// collected value; widget_key only identifies the widget, and the two may differ.
struct Field {
  Kind kind;
  const char* label;
  const char* widget_key;
  const char* param;
  bool divider_after;
};

// The rows stand in drawing order. Each param must also appear in save_order, or its input would
// be drawn but not stored.
constexpr std::array<Field, 6> fields{{
    {Kind::path, "Path to wkhtmltopdf", "sys_wkhtmltopdf_path", "sys_wkhtmltopdf_path", true},
    {Kind::html, "HTML Header for portrait report", "html_header_portrait", "sys_reportheader_portrait",
     false},
    {Kind::margin, "Margim top", "html_header_portrait_margim", "sys_reportheader_portrait_margim", true},
    {Kind::html, "HTML Header for landscape report", "html_header_landscape", "sys_reportheader_landscape",
     false},
    {Kind::margin, "Margim top", "html_header_landscape_margim", "sys_reportheader_landscape_margim", true},
    {Kind::html, "HTML Body ( put [CODE] where is to insert report body )", "html_body", "sys_report_body",
     false},
}};

// The order of writing, independent of the drawing order. A name here without a row in fields
// would make values[key] insert an empty object and pass that to the store.
constexpr std::array<const char*, 6> save_order{
    "sys_reportheader_portrait", "sys_reportheader_landscape",        "sys_report_body",
    "sys_wkhtmltopdf_path",      "sys_reportheader_landscape_margim", "sys_reportheader_portrait_margim"};

py::Object draw(const Field& field) {
  switch (field.kind) {
    case Kind::path: {
      py::Object value =
          ui::text_input(field.label, {{"key", field.widget_key}, {"value", stored_text(field.param)}});
      // A missing input becomes an empty string, so the path is stored as text and not as None.
      return py::str(py::is_missing(value) ? "" : py::text(value));
    }
    case Kind::html:
      // The label is written on its own line because the editor call below carries none.
      ui::write(field.label);
      return py::str(ace(stored_text(field.param),
                         {{"language", "html"}, {"key", field.widget_key}, {"auto_update", true}}));
    case Kind::margin:
      // The widget's own object is returned without turning it into text. A stored margin that is
      // not a whole number shows as 0.
      return ui::number_input(
          field.label, {{"value", stored_whole(field.param, 0)}, {"step", 1}, {"key", field.widget_key}});
  }
  // Reached only for a value outside the three enumerators, as each case above returns.
  return py::none();
}

}  // namespace

void draw_report_templates() {
  // Inputs inside a Streamlit form reach the script together when the form is submitted, so edits
  // to several fields arrive in one run.
  ui::in(ui::element("form", {"report"}), [] {
    std::map<std::string, py::Object> values;
    for (const Field& field : fields) {
      values[field.param] = draw(field);
      if (field.divider_after) ui::divider();
    }
    // The fields are drawn and collected on each run, but without a press this return leaves the
    // lambda before anything is stored.
    if (!py::truth(ui::element("form_submit_button", {":material/save: Save Template Report"},
                               {{"type", "primary"}})))
      return;
    for (const char* key : save_order) settings::set(key, values[key]);
    // The default argument is false, so this call asks for no rerun.
    clear_cache();
  });
}

}  // namespace settings_console
