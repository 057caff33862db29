// The web framework's elements, by name. Feature code draws through these and never spells
// a Python call. Keyword arguments pass through as the framework names them.
#pragma once
#include "python/control.h"
#include "python/object.h"

namespace ui {
using py::Args;
using py::Handle;
using py::Kwargs;
using py::Object;
using py::Value;

Object streamlit();
// st.<element>(*args, **kwargs), and the same on a container (`sidebar`, a column, a tab).
Object element(const char* name, Args args = {}, Kwargs kwargs = {});
Object element_in(Handle container, const char* name, Args args = {}, Kwargs kwargs = {});

// Text
void title(std::string_view text, Kwargs kwargs = {});
void header(std::string_view text, Kwargs kwargs = {});
void subheader(std::string_view text, Kwargs kwargs = {});
void markdown(std::string_view text, Kwargs kwargs = {});
void html_markdown(std::string_view html);  // markdown with HTML allowed
void caption(std::string_view text, Kwargs kwargs = {});
void write(Value value);
void code(std::string_view text, const char* language = "python");
void divider();

// Messages
void error(std::string_view text);
void warning(std::string_view text);
void info(std::string_view text);
void success(std::string_view text);
void toast(std::string_view text, const char* icon = nullptr);
void exception(Handle error);

// Inputs: each returns the widget's value.
bool button(std::string_view label, Kwargs kwargs = {});
// A button drawn in `place` (a column, a container): whether it was pressed.
bool button_in(Handle place, std::string_view label, Kwargs kwargs = {});
// The button that Ctrl+S presses on its page (the page's shortcut script, app/pages/hotkey.js):
// `label` followed by "(Ctrl+S)", keyed `name` after a prefix that the script looks for. The
// script goes by the key alone: a name a user gives may mention Ctrl+S, on a button or not.
bool shortcut_button_in(Handle place, std::string_view label, std::string_view name, Kwargs kwargs = {});
Object text_input(std::string_view label, Kwargs kwargs = {});
Object text_area(std::string_view label, Kwargs kwargs = {});
Object number_input(std::string_view label, Kwargs kwargs = {});
Object selectbox(std::string_view label, Value options, Kwargs kwargs = {});
Object multiselect(std::string_view label, Value options, Kwargs kwargs = {});
Object radio(std::string_view label, Value options, Kwargs kwargs = {});
bool checkbox(std::string_view label, Kwargs kwargs = {});
bool toggle(std::string_view label, Kwargs kwargs = {});
Object date_input(std::string_view label, Kwargs kwargs = {});
Object file_uploader(std::string_view label, Kwargs kwargs = {});
bool download_button(std::string_view label, Value data, Kwargs kwargs = {});

// Layout
Object columns(Value spec, Kwargs kwargs = {});  // a list of columns
Object tabs(Value labels);
Object container(Kwargs kwargs = {});
Object expander(std::string_view label, Kwargs kwargs = {});
Object sidebar();
Object empty();
void in(Handle container, py::FunctionRef<void()> body);  // with container: body()

// Control flow: both end the run by raising the framework's own exception.
[[noreturn]] void stop();
[[noreturn]] void rerun(Kwargs kwargs = {});
// Reruns the dialog being drawn alone (a rerun of scope "fragment"), also in the run that drew
// it again for a press on a page an earlier server drew (see reopens).
[[noreturn]] void rerun_dialog();
void switch_page(std::string_view page, Kwargs kwargs = {});
// The address of a page for a link the browser follows ("welcome", "dash?dashboard_id=7"):
// below the server's base path (server.baseUrlPath) when one is set.
std::string page_address(std::string_view page_and_query);

// Fragments and dialogs wrap a callable (see py::callable) and return the wrapped one.
Object fragment(Handle function, Kwargs kwargs = {});
Object dialog(std::string_view title, Handle function, Kwargs kwargs = {});
// Whether the dialog of `function`, opened now, is the one a press on a page an earlier server
// drew was made in, for the same record: the page sent the state of a widget with one of `keys`
// (the dialog's keys, named for its record). Such a dialog is opened again, to take the press.
bool reopens(Handle function, Value keys);
// In the run that draws such a dialog again, the key of a widget that page sent beginning with
// `prefix`, or None.
Object sent_key(std::string_view prefix);

// Query string and page set-up
Object query_params();
void set_page_config(Kwargs kwargs);
void iframe(std::string_view html, Kwargs kwargs = {});

}  // namespace ui
