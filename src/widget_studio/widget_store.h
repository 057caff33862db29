// The rows of dashboard_widget as the widget editor changes them. Each operation is one
// transaction that keeps the dashboard's sequence and its container references in order: a
// failure leaves nothing half done. Drawing and session state stay with the callers.
//
//   widget_store::Id id = widget_store::insert(dashboard, definition, user);
//   widget_store::move(id, 3);  // with the body of a block widget
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python/object.h"

namespace widget_store {

using Id = long long;

// Kinds whose name other widgets give as their container: columns, tabs, expander, container,
// empty, form, popover.
bool is_container(std::string_view kind);
// def, python and for: the widgets that follow one of them more deeply indented are its body.
bool is_block(std::string_view kind);

// What the widget form writes of a widget.
struct Definition {
  std::string name;
  std::string type;
  std::string widgetcode;  // the parameters as a JSON object
  long long sequence = 1;
  std::optional<std::string> master;  // the container's name
  std::optional<long long> master_index;
  long long indent = 0;
  std::string condition;
  std::string comment;
};

// SQL that reads a widget's parameters (`column`, e.g. "w.widgetcode") as a jsonb object:
// null, empty, broken JSON and JSON that is no object all read as {}, so that one bad row
// cannot fail a whole query.
std::string parameters_object(std::string_view column = "widgetcode");

// The parameters as stored in `text` (a JSON object), as the generator reads them: a missing or
// empty text holds none. Anything else that is no JSON object raises ValueError, so that no
// read-merge-write takes an unreadable text for an empty one and writes the rest away.
py::Dict stored_parameters(py::Handle text);

// The name of the first parameter whose value holds a NUL character, or nothing. A text of
// the database cannot hold one, and SQL with one cannot run.
std::optional<std::string> parameter_with_nul(py::Handle parameters);

// Sets one parameter of the widget, keeping all the others as they are stored; marks the row
// as edited by `user`. False when the widget is gone; raises (writing nothing) when its stored
// parameters cannot be read.
bool set_parameter(Id widget, std::string_view name, std::string_view value, Id user);

// A stored widget: the facts that the changes go by, whatever a form shows.
struct Stored {
  Id id = 0;
  Id dashboard = 0;
  std::string name;
  std::string type;
  long long sequence = 0;
  long long indent = 0;
};
std::optional<Stored> find(Id widget);

// A new widget at definition.sequence of the dashboard; the widgets at or after it move on by
// one. Marked as edited by `user`. Gives the new id.
Id insert(Id dashboard, const Definition& definition, Id user);

// Writes the definition (marked as edited by `user`) in the widget's own dashboard. When
// another widget holds the sequence, it and those after it move on by one. A container that is
// renamed takes its children along, unless another container of the dashboard still bears the
// old name (a copy). False when the widget is gone.
bool update(Id widget, const Definition& definition, Id user);

// Deletes a widget: the children of a container leave it (unless another container still bears
// its name) and the widgets after it move back by one. False when the widget is gone.
bool remove(Id widget);

// Deletes several widgets at once, leaving gaps in the sequence; children of a deleted
// container leave it unless a widget of that name remains in the dashboard.
void remove_many(const std::vector<Id>& widgets);

// Gives the widget a new indent; the body of a block widget moves by the same amount. Gives
// the ids of the rows written (none when the widget is gone).
std::vector<Id> set_indent(Id widget, long long indent);

// Moves the widget (with the body of a block widget) to sequence `target`, then numbers the
// dashboard 1..N. A block widget aimed into its own body lands after it.
struct Moved {
  long long target = 0;   // the sequence aimed at, raised past the body where needed
  std::vector<Id> moved;  // the widget and its body
};
std::optional<Moved> move(Id widget, long long target);

// Copies of `sources` (any dashboards), in their order, into `dashboard` right after the
// widget `anchor`, or after its last widget when the anchor is 0 or not of that dashboard.
// Names are kept; the copies are marked as edited by `user`. Gives the new ids.
std::vector<Id> paste(Id dashboard, Id anchor, const std::vector<Id>& sources, Id user);

}  // namespace widget_store
