/*
 * Draws the layout selector and delete button, and moves a pivot arrangement between the session
 * and the store. Widgets and callbacks share the session keys that control_key builds, so loading
 * a layout means writing those keys for the table's controls to pick up. A selection runs
 * on_choice, which either loads through `load` or saves what `encode` gathers; the button runs
 * on_delete. Streamlit refuses changes to a widget's key once that widget is drawn in a run, so
 * the changes belong in callbacks, which run before the drawing.
 */
#include "pivot/layouts.h"

#include <string>
#include <vector>

#include "pivot/layout_store.h"
#include "pivot/vocabulary.h"
#include "platform/frame_ops.h"
#include "platform/session.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/control.h"
#include "python/values.h"

namespace pivot::layouts {
namespace {

const char* const chosen_name = "savename";

// Empty when nobody is logged in; the callers then do nothing. With a user, a missing hand-over
// key raises.
std::optional<std::string> current_prefix() {
  auto user = session::user();
  if (!user) return std::nullopt;
  return prefix(handed_over("dash_pivotview"), handed_over("name_pivotview"), user->id);
}

py::Object list_value(const char* name) {
  py::Object value = session::get(control_key(name), py::List());
  // A control's stored value can be None as well as absent; both count as an empty list.
  return value.is_none() ? py::Object(py::List()) : value;
}

// {"linhas": [...], "colunas": [...], "valores": [{field: aggregation}, ...], "filters": "<json>"}
std::string encode(py::Handle filters) {
  py::List values;
  for (py::Handle field : list_value("valores")) {
    py::Dict one;
    // A field without a stored choice is saved with the first aggregation of the table, which is
    // also the option a fresh selector shows.
    one[field] = session::get(control_key("aggfunc_" + py::text(field)), aggregations[0].label);
    values.append(one);
  }
  py::Dict layout;
  layout["linhas"] = list_value("linhas");
  layout["colunas"] = list_value("colunas");
  layout["valores"] = values;
  // The filters become a JSON text inside the JSON layout, so `load` has to parse this member a
  // second time.
  layout["filters"] = py::str(py::to_json(filters));
  return py::to_json(layout);
}

// The frame's columns among `names`, in the order of `names`, matched by their text form (the
// names of saved value fields are JSON member names, always texts).
py::List columns_named(py::Handle frame, const std::vector<py::Object>& names) {
  // The result holds the frame's own labels, not the saved names: a saved "2020" comes back as the
  // number 2020 if that is the column's label, which the multiselect needs to find it among its
  // options. Names the frame lacks are dropped, and of two labels with the same text the first is
  // taken.
  py::Object labels = frame::labels(frame);
  py::List found;
  for (const py::Object& name : names) {
    std::string wanted = py::text(name);
    for (py::Handle label : labels)
      if (py::text(label) == wanted) {
        found.append(label);
        break;
      }
  }
  return found;
}

// The (key, value) pairs of a dictionary, in its order.
std::vector<std::pair<py::Object, py::Object>> entries(py::Handle dict) {
  std::vector<std::pair<py::Object, py::Object>> result;
  for (py::Handle item : py::call_method(dict, "items")) {
    py::Object pair = py::Value(item).object;
    result.emplace_back(pair[0], pair[1]);
  }
  return result;
}

std::vector<py::Object> items(py::Handle list) {
  std::vector<py::Object> result;
  for (py::Handle item : list) result.push_back(py::Value(item).object);
  return result;
}

void load(py::Handle frame, py::Handle stored) {
  // Everything is read before any control changes.
  py::Object layout = py::from_json(py::text(stored));
  py::Object values = layout["valores"];
  py::Object filters = py::from_json(py::text(layout["filters"]));

  session::set(control_key("linhas"), columns_named(frame, items(layout["linhas"])));
  session::set(control_key("colunas"), columns_named(frame, items(layout["colunas"])));
  // Parallel lists: labels[i] is the aggregation of names[i].
  std::vector<py::Object> names, labels;
  for (py::Handle entry : values)
    for (auto& [name, label] : entries(entry)) {
      names.push_back(name);
      labels.push_back(label);
    }
  // Dropped fields shift positions, so labels are matched by text below. With names a, b, c and no
  // b in the frame, `kept` is a, c; c is second there, but its aggregation is labels[2].
  py::List kept = columns_named(frame, names);
  session::set(control_key("valores"), kept);
  for (size_t i = 0; i < names.size(); ++i)
    for (py::Handle field : kept)
      if (py::text(field) == py::text(names[i]))
        session::set(control_key("aggfunc_" + py::text(field)), labels[i]);

  for (const auto& [column, pair] : entries(filters)) {
    py::Object label = pair[0];
    const Operator& op = filter_operator(py::text(label));
    // A value that is None or cannot be converted becomes an empty text, so one bad filter does
    // not stop the rest of the layout from loading.
    py::Object value = py::str("");
    py::guard(
        [&] {
          py::Object raw = pair[1];
          value = op.numeric ? frame::number_or_none(raw) : raw;
          if (value.is_none()) value = py::str("");
        },
        [&](const py::Failure&) { value = py::str(""); });
    std::string name = py::text(column);
    session::set(control_key("filter_" + name), label);
    // The value control is a text input, so even a numeric value goes into the session as text.
    session::set(control_key("value_" + name), py::str(py::text(value)));
  }
}

// The selector's change: a listed layout is loaded; a new name saves the present arrangement.
void on_choice(py::Object frame, py::Object filters) {
  auto prefix = current_prefix();
  py::Object chosen = session::get(control_key(chosen_name));
  if (!prefix || chosen.is_none()) return;
  // A listed option is a full key, while a new one is the bare text typed. Under the prefix
  // "PIVOTTABLE|d|f|7|", typing "Sales" finds no row and is saved as "PIVOTTABLE|d|f|7|Sales".
  py::Rows found(layouts::find(*prefix, chosen));
  if (!found.empty()) return load(frame, found.at(0, "value"));
  std::string key = *prefix + py::text(chosen);
  save(key, encode(filters));
  // The selector's options are full keys, so the typed name is replaced by its key to match the
  // entry that `draw` lists next.
  session::set(control_key(chosen_name), key);
}

void on_delete(py::Object chosen) {
  auto prefix = current_prefix();
  if (!prefix || chosen.is_none()) return;
  remove(*prefix, chosen);
  // Clears the selection, which would otherwise still name the deleted key.
  session::set(control_key(chosen_name), nullptr);
}

std::string label_of(py::Object option) { return name_of(py::text(option)); }

}  // namespace

std::string handed_over(const char* key) {
  if (!session::has(key))
    py::raise("AttributeError", std::string("st.session_state has no key \"") + key + "\"");
  return py::text(session::get(key));
}

std::string control_key(std::string_view name) {
  // The scope stands directly before the frame name: scope "s" and frame "f" give
  // "pivotview|d|sf|linhas", and no scope gives "pivotview|d|f|linhas".
  std::string scope = session::has("scope_pivotview") ? py::text(session::get("scope_pivotview")) : "";
  return "pivotview|" + handed_over("dash_pivotview") + "|" + scope + handed_over("name_pivotview") + "|" +
         std::string(name);
}

void draw(py::Handle container, py::Handle frame, py::Handle filters) {
  auto prefix = current_prefix();
  if (!prefix) return;
  py::Rows stored(list(*prefix));
  py::List keys;
  for (size_t i = 0; i < stored.size(); ++i) keys.append(stored.at(i, "key"));
  ui::in(container, [&] {
    // The callbacks are bound to this run's frame, filters and selection, so a save stores the
    // filters as they stood when the selector was drawn.
    py::Object chosen = ui::selectbox(
        "'Layouts'", keys,
        {{"index", nullptr},
         {"format_func", py::callable("pivotview.layout_label", &label_of)},
         {"accept_new_options", true},
         {"key", control_key(chosen_name)},
         {"on_change", py::callable("pivotview.savelayout", &on_choice, py::Value(frame).object)},
         {"args", py::Value{py::Value(filters)}}});
    ui::button(
        ":material/delete:",
        {{"width", "stretch"}, {"on_click", py::callable("pivotview.delete_layout", &on_delete, chosen)}});
  });
}

}  // namespace pivot::layouts
