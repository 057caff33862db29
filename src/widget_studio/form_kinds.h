// The widget kinds the form knows by name.
#pragma once
#include <algorithm>
#include <array>
#include <string_view>

namespace widget_form::kinds {

// Keeps fixed lists of kind names and one linear search over them, so that code including the
// header can sort a kind by its text alone. The lists are overlapping views of the same names, not
// a partition: each name in kNeverInspected and kCommonHelpers also stands in kOwn, while no name
// in kInputs does. A kind renamed in one list therefore has to be renamed in the others that hold
// it. The template takes the length from the array, so the list of 7 names and the list of 33 go
// through the same code.
template <size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view kind) {
  // Equality is on the whole text and case-sensitive: "Db" is found in kOwn, "db" and "DbIns" are
  // not. An empty kind is found nowhere as long as each array's count equals its number of names.
  // Raising kOwn to 34 without adding a name would still compile, but the last element would be an
  // empty view and an empty kind would then be found; a count below the number of names does not
  // compile.
  return std::find(list.begin(), list.end(), kind) != list.end();
}

// The system's own kinds, offered after the framework's callables.
inline constexpr std::array<std::string_view, 33> kOwn{"def",
                                                       "python",
                                                       "sql",
                                                       "dynamicdata",
                                                       "AgGrid",
                                                       "st_searchbox",
                                                       "st_metric",
                                                       "GoogleChart",
                                                       "call_def",
                                                       "call_task",
                                                       "call_report",
                                                       "call_dash",
                                                       "import_dash",
                                                       "openDialogDash",
                                                       "Db",
                                                       "DbInsert",
                                                       "DbUpdate",
                                                       "DbDelete",
                                                       "DbModel",
                                                       "inherit",
                                                       "IA_run",
                                                       "for",
                                                       "st_ace",
                                                       "st_quill",
                                                       "qorva_notify",
                                                       "validade_cpf",
                                                       "validate_cnpj",
                                                       "validar_documento",
                                                       "df_to_xls",
                                                       "filetoscreen",
                                                       "screentofile",
                                                       "get_Param",
                                                       "set_Param"};

// Inputs: their catalogue gains code run before and after them, and the code dialog edits that
// after-code.
inline constexpr std::array<std::string_view, 20> kInputs{
    "pills",        "segmented_control", "button",          "selectbox",     "checkbox",
    "color_picker", "date_input",        "download_button", "file_uploader", "form_submit_button",
    "multiselect",  "number_input",      "popover",         "radio",         "select_slider",
    "slider",       "text_area",         "text_input",      "time_input",    "toggle"};

// Kinds whose catalogue is only their fixed table: nothing is inspected for them.
inline constexpr std::array<std::string_view, 11> kNeverInspected{
    "def",       "sql",         "python",    "dynamicdata",    "st_metric",  "call_def",
    "call_task", "call_report", "call_dash", "openDialogDash", "import_dash"};

// Helpers of the host's common module offered as kinds.
inline constexpr std::array<std::string_view, 7> kCommonHelpers{
    "qorva_notify", "validade_cpf", "validate_cnpj", "validar_documento",
    "df_to_xls",    "filetoscreen", "screentofile"};

}  // namespace widget_form::kinds
