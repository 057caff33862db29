// The widget editor's workspace: the page around the widget form. One run draws it whole, in
// the order of its sections; each section is a function over the run's shared values.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/session.h"
#include "python/function_ref.h"
#include "python/object.h"
#include "shared/browser.h"

namespace workspace {

using Id = long long;

// The widget selected in the browser, and where the next inserted widget goes. Each browser
// session has its own, kept under the session keys idselecionado, indentselecionado and
// proxseq; only the browser's selection handler writes them.
struct Selection {
  Id id = 0;                    // idselecionado: 0 while none is selected
  long long indent = 0;         // indentselecionado
  long long next_sequence = 1;  // proxseq
};
Selection selection();
void select(const Selection& selection);

// What the sections of one page run share.
struct Page {
  explicit Page(browser::Browser widgets) : widgets(std::move(widgets)) {}

  browser::Browser widgets;  // brw_widget: the browser of dashboard_widget
  session::User user;
  py::Object title_row;   // ct_titulo: seven columns
  py::Object copy_row;    // col_copy: three columns of the side bar
  py::Object filter_row;  // colw: search, category filter, quick insert
  py::Object work_area;   // colfom: browser, form, helper panel
  py::Object work_weights, filter_weights;
  py::Object dashboard;  // myDash: the edited dashboard's row
  Id dashboard_id = 0;
  bool multiselect = false;             // the side bar's multi-selection switch
  bool form_opened = false;             // onEventBrw: a form or dialog was opened in this run
  std::string search;                   // the search box's text
  std::vector<std::string> categories;  // the chosen category pills
};

// The sections, in page order.
void draw_settings(Page& page);                        // side bar: navigation and settings
py::Object editable_dashboards(Page& page);            // the dashboard list; honours ?id=
void draw_split(Page& page);                           // side bar: copy row, slider; the weights
void choose_dashboard(Page& page, py::Handle dashes);  // ends the run while none is chosen
void draw_filters(Page& page);                         // search box and category filter
void draw_title_toolbar(Page& page);                   // check, test, test in a tab, publish
void draw_browser(Page& page);                         // the widget browser
void draw_copy_paste(Page& page);                      // side bar, in multi-selection
void draw_insert_and_delete(Page& page);               // quick insert, add, delete
void draw_source_button(Page& page);                   // the generated source, in a dialog
void draw_selected_toolbar(Page& page);                // indent, move, code, copy; the edit form
void draw_chat_button(Page& page);                     // IA Chat, while the form holds a widget
void draw_helper(Page& page);                          // the helper panel, when switched on

// The module's functions for other modules: one request to the language-model endpoint of the
// settings (its answer text, an error text, or None while no endpoint is set), and the running
// of a code text in the module's own names.
py::Object gerar_codigo_ollama(py::Object prompt);
void runScript(py::Object dashboardcode);
// The editor page.
void draw_page();

// The dialog of the save points, as the side bar opens it.
void savepoints_dialog(py::Object crud);

// Column weights of the work area and of the filter row for a slider position (1 to 100).
struct Split {
  std::vector<double> work;  // empty: one column
  std::vector<double> filter;
};
Split split(long long position, bool helper, bool multiselect);

// The browser's condition text (" where ...") and the binds it names.
struct Condition {
  std::string text;
  std::optional<std::string> pattern;  // the bound search pattern, when there is a search
};
Condition browser_condition(Id dashboard, const std::vector<std::string>& categories,
                            std::string_view search);

// Helpers the sections share.
// A key made of a prefix and a widget id: "novoindent_17".
std::string keyed(std::string_view prefix, Id id);
// Place k of the page's buttons in the browser's button row (after the browser's own).
py::Object button_place(const Page& page, long long k);
// The form column of the work area.
py::Object form_column(const Page& page);
// The dashboard a widget belongs to: a search over all dashboards lists others' widgets.
Id own_dashboard(const Page& page, Id widget);
// Runs a write; a failure is shown and ends the run, with nothing written.
void failing_stops(py::FunctionRef<void()> body);
// The editor's height of grids (the side bar's "Height of grid"), 300 when unset.
long long grid_height();

// The page's function names (fragments and dialogs keep their identity by these).
inline constexpr const char* kPage = "_init_widget_studio";

}  // namespace workspace
