// The session keys of the form's inputs. Each carries the mode and the widget id (written
// "None" for a new widget), so that every widget, in every mode, gets inputs of its own that
// start from its stored values: what was typed into a widget's form and not saved stays in that
// form, and is neither shown by its Delete form nor taken into a copy of it. Parameter inputs
// also carry the dashboard id, by which the code dialog drops them.
#pragma once
#include <string>
#include <string_view>

namespace widget_form::keys {

// `id` and the other parts are written as Python writes them: "None", "17".
inline std::string name(std::string_view mode, std::string_view id, std::string_view kind) {
  return "field_name_" + std::string(mode) + "_" + std::string(id) + "_" + std::string(kind);
}
// The name proposed for a new widget of a kind picked in the quick-insert toolbar.
inline std::string proposed_name(std::string_view mode, std::string_view kind) {
  return "field_name_" + std::string(mode) + "_new_" + std::string(kind);
}
inline std::string sequence(std::string_view mode, std::string_view id) {
  return "sequence_" + std::string(mode) + "_" + std::string(id);
}
inline std::string indent(std::string_view mode, std::string_view id) {
  return "indent_" + std::string(mode) + "_" + std::string(id);
}
// A new widget's kind, and the kind that every mode of a stored widget shares.
inline std::string new_kind(std::string_view mode) { return "widgettype_" + std::string(mode) + "_None"; }
inline std::string stored_kind(std::string_view id) { return "widgettype_" + std::string(id); }
inline std::string container(std::string_view mode, std::string_view id) {
  return "container_" + std::string(mode) + "_" + std::string(id);
}
inline std::string container_index(std::string_view mode, std::string_view id) {
  return "containderid_" + std::string(mode) + "_" + std::string(id);
}
inline std::string condition(std::string_view mode, std::string_view sequence, std::string_view id) {
  return "conditions_" + std::string(mode) + "_" + std::string(sequence) + "_" + std::string(id);
}
inline std::string comment(std::string_view mode, std::string_view sequence, std::string_view id) {
  return "comment_" + std::string(mode) + "_" + std::string(sequence) + "_" + std::string(id);
}
// The form's button (Add, Save, Delete, ...): a key of its own for each mode and widget. The
// framework knows a keyed button by its key alone, so a shared one would make every mode's button
// one widget, and Ctrl+S, which finds its button by the key, could not tell them apart.
inline std::string action(std::string_view mode, std::string_view id) {
  return "widget_form_" + std::string(mode) + "_" + std::string(id);
}
// Every parameter input of a dashboard starts with this.
inline std::string dashboard_parameters(std::string_view dashboard) {
  return "p_" + std::string(dashboard) + "_";
}
inline std::string parameter(std::string_view dashboard, std::string_view mode, std::string_view id,
                             std::string_view param, int number) {
  return dashboard_parameters(dashboard) + std::string(mode) + "_" + std::string(id) + "_" +
         std::string(param) + "_" + std::to_string(number);
}

}  // namespace widget_form::keys
