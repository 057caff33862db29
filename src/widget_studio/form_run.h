// One run of the widget form: what its three stretches (base fields, parameter inputs, save)
// hand on to one another.
#pragma once
#include <optional>
#include <string>

#include "python/object.h"
#include "shared/browser.h"
#include "widget_studio/form.h"

namespace widget_form {

struct Run {
  // How the page opened the form.
  Mode mode = Mode::creation;
  std::optional<Id> id;  // the row shown; on a copy, the row copied
  std::optional<Id> dashboard;
  long long sequencia = 1;
  long long indent = 0;
  std::optional<std::string> typecontrol;
  browser::Browser widgets;  // the page's browser of dashboard_widget

  // The row: the stored one, or none for a new widget.
  std::optional<py::Dict> row;
  py::Object area;         // the scrolling container of the fields and parameter inputs
  py::Object all_widgets;  // the dashboard's widgets, by name (the session's allWid)

  // The base fields as entered.
  std::string name;
  long long sequence = 1;
  std::string kind;  // empty: none chosen
  long long widget_indent = 0;
  std::string master;  // empty: no container
  std::optional<long long> master_index;
  std::string condition;
  std::string comment;

  // The parameter inputs.
  py::Dict stored;  // the row's parameters as stored (the copied row's on a copy)
  py::Dict values;  // parameter -> value entered on this run, in catalogue order
  int count = 0;    // parameters drawn so far
  bool has_fragment_parameter = false;

  explicit Run(py::Object crud) : widgets(std::move(crud)) {}

  // A stored row (or a copy) fills the inputs; a new widget starts blank.
  bool from_row() const { return mode != Mode::creation || id.has_value(); }
  std::string mode_text() const { return mode_name(mode); }
  std::string id_text() const { return id ? std::to_string(*id) : "None"; }
  std::string dashboard_text() const { return dashboard ? std::to_string(*dashboard) : "None"; }
  // The stored column, None when absent.
  py::Object column(const char* name) const;
};

// The form's three stretches, in drawing order. The first gives false when there is no row
// to show (nothing more is drawn).
bool draw_base_fields(Run& run);
void draw_parameters(Run& run);
void draw_action(Run& run);

// A whole number from what a page passed or a row holds (ints of any kind, numeric texts).
std::optional<long long> whole(py::Handle value);
// The dashboard's widgets whose names do not start with "#", by name: the session's allWid,
// read when it holds none.
py::Object dashboard_widgets(const browser::Browser& widgets, std::optional<Id> dashboard);

// The signed-in user's id, 0 when none; and as text for setting keys ("None" when none).
long long user_id();
std::string user_key();
// The page's grid height (session "height_of_grid"), 300 when unset.
long long grid_height();
// A computed editor height, or none when it is not positive.
std::optional<long long> positive(long long height);

// The entries offered to Python: showForm and show_form_code with the page's browser first.
void show_form_entry(py::Object crud, py::Object mode, py::Object id, py::Object dashboard,
                     py::Object sequencia, py::Object indent, py::Object typecontrol);
void show_code_dialog_entry(py::Object crud, py::Object widget, py::Object dashboard);

}  // namespace widget_form
