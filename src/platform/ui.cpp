/*
 * Turns C++ calls into Streamlit calls. Nearly all elements go through element(), which finds the
 * function by name on the streamlit module, or element_in(), which finds it on a container; the
 * wrappers add fixed arguments and convert the result to bool where a widget answers yes or no.
 * Calls that end the run rely on a Python exception passing through the C++ callers. Reruns of
 * dialogs and presses from earlier pages are handed to utils.library.access_gate.
 */
#include "platform/ui.h"

#include "python/values.h"

namespace ui {

Object streamlit() { return py::import("streamlit"); }

// The name is resolved when the call is made, so a misspelt element shows up as a Python
// AttributeError at run time and not when compiling.
Object element(const char* name, Args args, Kwargs kwargs) {
  return py::call(streamlit().attr(name), args, kwargs);
}

Object element_in(Handle container, const char* name, Args args, Kwargs kwargs) {
  return py::call(container.attr(name), args, kwargs);
}

void title(std::string_view text, Kwargs kwargs) { element("title", {text}, kwargs); }
void header(std::string_view text, Kwargs kwargs) { element("header", {text}, kwargs); }
void subheader(std::string_view text, Kwargs kwargs) { element("subheader", {text}, kwargs); }
void markdown(std::string_view text, Kwargs kwargs) { element("markdown", {text}, kwargs); }
// Tags in the text take effect on the page, so the caller has to escape any plain text it puts
// inside.
void html_markdown(std::string_view html) { element("markdown", {html}, {{"unsafe_allow_html", true}}); }
void caption(std::string_view text, Kwargs kwargs) { element("caption", {text}, kwargs); }
void write(Value value) { element("write", {value}); }
void code(std::string_view text, const char* language) { element("code", {text}, {{"language", language}}); }
void divider() { element("divider"); }

void error(std::string_view text) { element("error", {text}); }
void warning(std::string_view text) { element("warning", {text}); }
void info(std::string_view text) { element("info", {text}); }
void success(std::string_view text) { element("success", {text}); }
void toast(std::string_view text, const char* icon) {
  // Without an icon the keyword is left out altogether, which leaves the choice to the framework's
  // default.
  if (icon)
    element("toast", {text}, {{"icon", icon}});
  else
    element("toast", {text});
}
void exception(Handle error) { element("exception", {error}); }

bool button(std::string_view label, Kwargs kwargs) { return py::truth(element("button", {label}, kwargs)); }
bool button_in(Handle place, std::string_view label, Kwargs kwargs) {
  return py::truth(element_in(place, "button", {label}, kwargs));
}
bool shortcut_button_in(Handle place, std::string_view label, std::string_view name, Kwargs kwargs) {
  static constexpr std::string_view kKeyPrefix = "ctrl_s_";  // also in app/pages/hotkey.js
  py::Dict arguments = py::make_dict(kwargs);
  // Key and label are written after the caller's keywords and replace any given there. The name
  // "report" with the label "Save" gives the key "ctrl_s_report" and the text "Save (Ctrl+S)". The
  // prefix must stay the same as in the page script, or the shortcut no longer finds the button.
  arguments["key"] = py::str(std::string(kKeyPrefix) + std::string(name));
  arguments["label"] = py::str(std::string(label) + " (Ctrl+S)");
  return py::truth(py::call(place.attr("button"), py::Tuple(), arguments));
}
Object text_input(std::string_view label, Kwargs kwargs) { return element("text_input", {label}, kwargs); }
Object text_area(std::string_view label, Kwargs kwargs) { return element("text_area", {label}, kwargs); }
// The result stays a Python object because its type follows the arguments: an int or a float, or
// None while the field is empty.
Object number_input(std::string_view label, Kwargs kwargs) {
  return element("number_input", {label}, kwargs);
}
Object selectbox(std::string_view label, Value options, Kwargs kwargs) {
  return element("selectbox", {label, options}, kwargs);
}
Object multiselect(std::string_view label, Value options, Kwargs kwargs) {
  return element("multiselect", {label, options}, kwargs);
}
Object radio(std::string_view label, Value options, Kwargs kwargs) {
  return element("radio", {label, options}, kwargs);
}
bool checkbox(std::string_view label, Kwargs kwargs) {
  return py::truth(element("checkbox", {label}, kwargs));
}
bool toggle(std::string_view label, Kwargs kwargs) { return py::truth(element("toggle", {label}, kwargs)); }
Object date_input(std::string_view label, Kwargs kwargs) { return element("date_input", {label}, kwargs); }
Object file_uploader(std::string_view label, Kwargs kwargs) {
  return element("file_uploader", {label}, kwargs);
}
bool download_button(std::string_view label, Value data, Kwargs kwargs) {
  return py::truth(element("download_button", {label, data}, kwargs));
}

Object columns(Value spec, Kwargs kwargs) { return element("columns", {spec}, kwargs); }
Object tabs(Value labels) { return element("tabs", {labels}); }
Object container(Kwargs kwargs) { return element("container", {}, kwargs); }
Object expander(std::string_view label, Kwargs kwargs) { return element("expander", {label}, kwargs); }
// The sidebar is an attribute of the module, not a function, so it is fetched without a call.
Object sidebar() { return streamlit().attr("sidebar"); }
Object empty() { return element("empty"); }
void in(Handle container, py::FunctionRef<void()> body) { py::with(container, body); }

void stop() {
  // Streamlit stops a run by raising, so control normally leaves here. The raise below is reached
  // only if the call returns, and keeps the [[noreturn]] promise, since returning from such a
  // function is undefined behaviour.
  element("stop");
  py::raise("RuntimeError", "the page run did not stop");
}

void rerun(Kwargs kwargs) {
  // Leaves by exception as stop() does, so code after a rerun does not run, and state the next run
  // needs must be stored before it.
  element("rerun", {}, kwargs);
  py::raise("RuntimeError", "the page run did not restart");
}

void rerun_dialog() {
  py::call(py::attribute("utils.library.access_gate", "rerun_dialog"));
  py::raise("RuntimeError", "the page run did not restart");
}

// Not declared [[noreturn]] and with no raise behind it, unlike stop and rerun: should the call
// return, the caller carries on.
void switch_page(std::string_view page, Kwargs kwargs) { element("switch_page", {page}, kwargs); }

std::string page_address(std::string_view page_and_query) {
  py::Object option = py::call(py::attribute("streamlit.config", "get_option"), {"server.baseUrlPath"});
  std::string base = py::is_none(option) ? std::string() : py::text(option);
  // Outer slashes are trimmed and inner ones kept. For "/app/" first is 1 and last is 3, which
  // leaves "app", and the page "welcome" becomes "/app/welcome". An empty base, or one of slashes
  // alone, finds no position and gives "/welcome".
  const auto first = base.find_first_not_of('/');
  const auto last = base.find_last_not_of('/');
  base = first == std::string::npos ? std::string() : base.substr(first, last - first + 1);
  return (base.empty() ? "/" : "/" + base + "/") + std::string(page_and_query);
}

Object fragment(Handle function, Kwargs kwargs) {
  // With no settings the framework wraps the function directly. With settings it returns a
  // decorator, which must then be called with the function.
  if (kwargs.size() == 0) return element("fragment", {function});
  return py::call(element("fragment", {}, kwargs), {function});
}

Object dialog(std::string_view title, Handle function, Kwargs kwargs) {
  // The first call takes the title and gives a decorator, and the second wraps the function.
  // Nothing opens until the returned object is called.
  return py::call(element("dialog", {title}, kwargs), {function});
}

bool reopens(Handle function, Value keys) {
  return py::truth(py::call(py::attribute("utils.library.access_gate", "reopens"), {function, keys}));
}

Object sent_key(std::string_view prefix) {
  return py::call(py::attribute("utils.library.access_gate", "sent_key"), {prefix});
}

Object query_params() { return streamlit().attr("query_params"); }
void set_page_config(Kwargs kwargs) { element("set_page_config", {}, kwargs); }
void iframe(std::string_view html, Kwargs kwargs) { element("iframe", {html}, kwargs); }

}  // namespace ui
