// The side bar: navigation, the user's editor settings (kept per user in the parameter store,
// where other pages read them too), the page's two switches, and the width split.
#include "platform/session.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/classes.h"
#include "python/values.h"
#include "widget_studio/workspace.h"

namespace workspace {
namespace {

// A setting of the session user: the prefix followed by the user's id.
std::string user_key(std::string_view prefix) {
  // Without a session user the key is the bare prefix; for user 7 the wrap setting is
  // "sys_editor_wrap_7".
  std::optional<session::User> me = session::user();
  return std::string(prefix) + (me ? std::to_string(me->id) : std::string());
}

// The settings, each with its parameter key and the control that edits it.
struct Setting {
  const char* parameter;  // prefix of the parameter key
  const char* control;    // the control's session key
};
// Each pair ties the key that is saved to the control it is read from, so the drawing code and the
// callback share one definition.
constexpr Setting kGridHeight{"sys_editor_grid_height_", "height_of_grid"};
constexpr Setting kFontSize{"sys_editor_font_size_", "font_size_editor"};
constexpr Setting kWrap{"sys_editor_wrap_", "editor_wrap"};
constexpr Setting kSlider{"sys_editor_slider_position_", "editor_slider_position"};

// Stores the control's value as text.
void store_text(const char* parameter, const char* control) {
  // A ticked checkbox is stored as the text "True", which is exactly what draw_settings() compares
  // with when it reads the wrap setting back.
  settings::set(user_key(parameter), py::text(session::get(control)));
}
// Callbacks take no arguments, so each setting has a function of its own that names its pair.
void saveGridHeight() { store_text(kGridHeight.parameter, kGridHeight.control); }
void saveFontSize() { store_text(kFontSize.parameter, kFontSize.control); }
void saveWrap() { store_text(kWrap.parameter, kWrap.control); }
// Hands over the session value as it is, without turning it into text first.
void proc_save_slider() { settings::set(user_key(kSlider.parameter), session::get(kSlider.control)); }
// The switch is kept under a session key of its own, apart from the checkbox's key. This copy is
// what draw_split() reads, and it also gives the checkbox its starting value.
void toggle_barra_lateral() {
  session::set("form_widget_exibir_barra_lateral", session::get("toggle_barra_lateral"));
}
// Switching multiselect on or off empties the copied list, so the paste button stays away until
// something is copied again.
void proc_multiselectwidget() { session::set("widget_copy_id", py::List()); }

py::Object callback(const char* name, void (*function)()) {
  return py::callable((std::string(kPage) + "." + name).c_str(), function);
}

// A stored number as its input may hold it: the browser's inputs take whole numbers of at most
// 2^53 - 1 either way, and the framework refuses any other value for the whole page.
long long stored_number(const std::string& key, long long fallback) {
  constexpr long long largest = (1LL << 53) - 1;
  long long value = settings::integer(key, fallback);
  // A value out of range is replaced by the fallback, not cut to the nearest limit.
  return value < -largest || value > largest ? fallback : value;
}

py::Object column(py::Handle columns, long long index) { return py::item(columns, index); }

// Weights that st.columns accepts: none may be zero or less.
std::vector<double> positive(std::vector<double> weights) {
  // Works on its own copy of the weights and lifts just those at or below zero, so the others keep
  // their proportions.
  for (double& weight : weights)
    if (weight <= 0) weight = 0.01;
  return weights;
}

py::Object as_list(const std::vector<double>& weights) {
  py::List list;
  for (double weight : weights) list.append(py::nb::float_(weight));
  return list;
}

}  // namespace

// Gives the weights of the work area and of the filter row for a slider position in percent. At 30
// the work area gets .3 and .7, and the filter row .26, .04 and .7, so the last filter column
// lines up with the form column below it.
Split split(long long position, bool helper, bool multiselect) {
  double s = static_cast<double>(position) / 100;
  // The helper is tested first, so it takes precedence over multiselect. Its three work columns
  // are equal, since weights count relative to each other, whatever the slider says.
  if (helper) return {{s / 3, s / 3, s / 3}, {.3, .04, .66}};
  // The ends of the slider need positive(): at 100 the form column would get 0, and at 1 the first
  // filter weight would be 1 - (.99 + .04) = -.03. Both become .01.
  if (!multiselect) return {positive({s, 1 - s}), positive({1 - ((1 - s) + .04), .04, 1 - s})};
  // No work weights means an undivided work area; draw_split() turns the empty list into a single
  // column.
  return {{}, {.3, .04, .66}};
}

// Must run before draw_split(), which depends on page.multiselect as set here. Changes are saved
// by the callbacks; this function just reads the stored values and draws.
void draw_settings(Page& page) {
  ui::in(ui::sidebar(), [&] {
    py::Object row = ui::columns(4);
    if (ui::button_in(column(row, 0), ":material/menu_open:",
                      {{"width", "stretch"}, {"help", "Menu"}, {"key", "btnmenuopen"}})) {
      // A test run sets this session flag to true; it is cleared before the page switch so that it
      // does not follow the user out of the editor.
      session::set("run_test_mode", false);
      ui::switch_page("pages/welcome.py");
    }
    if (ui::button_in(column(row, 1),
                      ":material/empty_dashboard:", {{"width", "stretch"}, {"help", "Dashboards"}}))
      ui::switch_page("pages/board_console.py");
    ui::element_in(column(row, 2), "link_button", {":material/new_window:"},
                   {{"url", ui::page_address("widget_studio")},
                    {"width", "stretch"},
                    {"help", "Nova janela"}});
    if (ui::button_in(column(row, 3),
                      ":material/timeline:", {{"key", "btn_savepoints"}, {"width", "stretch"}}))
      savepoints_dialog(page.widgets.python());

    // The settings are read under this id but saved under the session user's id, so the two must
    // be the same user for a saved value to be found again.
    const std::string me = std::to_string(page.user.id);
    py::Object settings_row = ui::columns(2);
    // A stored height that is unusable gives 300, the same as none stored.
    ui::element_in(column(settings_row, 0), "number_input", {"Height of grid"},
                   {{"value", stored_number(kGridHeight.parameter + me, 300)},
                    {"step", 10},
                    {"key", kGridHeight.control},
                    {"on_change", callback("saveGridHeight", &saveGridHeight)}});
    ui::element_in(column(settings_row, 1), "number_input", {"Font Size (code editors)"},
                   {{"value", stored_number(kFontSize.parameter + me, 14)},
                    {"step", 1},
                    {"key", kFontSize.control},
                    {"on_change", callback("saveFontSize", &saveFontSize)}});

    py::Object switches = ui::columns(3);
    ui::element_in(column(switches, 0), "checkbox", {":material/format_text_wrap:"},
                   {{"value", settings::text(kWrap.parameter + me, "False") == "True"},
                    {"key", kWrap.control},
                    {"on_change", callback("saveWrap", &saveWrap)}});
    ui::element_in(column(switches, 1), "checkbox", {":material/help:"},
                   {{"value", session::get("form_widget_exibir_barra_lateral", false)},
                    {"key", "toggle_barra_lateral"},
                    {"on_change", callback("toggle_barra_lateral", &toggle_barra_lateral)}});
    // The checkbox's return value is used directly, so the rest of this run already follows the
    // new mode.
    page.multiselect = py::truth(
        ui::element_in(column(switches, 2), "checkbox", {":material/done_all:"},
                       {{"value", false},
                        {"key", "multiselect_widget"},
                        {"on_change", callback("proc_multiselectwidget", &proc_multiselectwidget)}}));
  });
}

void draw_split(Page& page) {
  // Three columns, of which draw_copy_paste() uses the second and third.
  page.copy_row = ui::element_in(ui::sidebar(), "columns", {3});
  long long position = settings::integer(kSlider.parameter + std::to_string(page.user.id), 30);
  // The framework refuses a change to a control's session value once the control is drawn, so this
  // comes before the slider. It does not undo a drag: the change callback runs ahead of the page's
  // code and has stored the new position by the time it is read above.
  session::set(kSlider.control, position);
  py::Object chosen = ui::element_in(ui::sidebar(), "slider", {"largura", 1, 100},
                                     {{"step", 1},
                                      {"label_visibility", "collapsed"},
                                      {"key", kSlider.control},
                                      {"on_change", callback("proc_save_slider", &proc_save_slider)},
                                      {"format", "%0f%%"}});
  // Python's own equality is used, so a missing value or some other truthy object, such as a text,
  // does not switch the helper on.
  bool helper = py::truth(
      py::call(py::attribute("operator", "eq"), {session::get("form_widget_exibir_barra_lateral"), true}));
  // If the slider returns no whole number, the stored position is used.
  Split weights = split(py::as_int(chosen).value_or(position), helper, page.multiselect);
  // Columns can be given as a count or as a list of weights, hence the plain 1 for the undivided
  // area.
  page.work_weights = weights.work.empty() ? py::integer(1) : as_list(weights.work);
  page.filter_weights = as_list(weights.filter);
}

}  // namespace workspace
