// The dynamic type page: types, their field definitions, and their API grants.
#pragma once
#include <string>
#include <vector>

#include "python/object.h"

namespace dyntypes {

using Id = long long;

// The twelve field kinds, in the record model's order.
const std::vector<std::string>& field_kinds();
// The kinds the field dialog offers (all but "datetime"), plus `stored` when it is another
// non-empty kind, so that a definition opens with its own kind.
std::vector<std::string> offered_kinds(const std::string& stored);
// The configuration text of a field as the dialog writes it: {"options", "multiselection"}
// when there are options, followed by every other key of the `stored` configuration (a dict,
// or none), which the dialog does not show and so never drops; "{}" when that leaves nothing.
std::string field_config(const std::string& options, bool multiselection, py::Handle stored);

void draw_page();
// show_form_dyntype_field(openingmode, id, dyntype_id): the field definition dialog's body.
// Its inputs are keyed by the type, the mode and the field (field_form_keys), so a form
// never takes what was typed in another.
void field_dialog(py::Object openingmode, py::Object id, py::Object dyntype_id);
// The body as the dialog "Formulário" wraps it.
py::Object field_dialog_body();
// The session keys of the field form's inputs in `mode` for `field` (0: a new one) of `type`.
std::vector<std::string> field_form_keys(const std::string& mode, Id field, Id type);
// Whether the field form in `mode` for `field` of `type`, opened now, is the one a press on a
// page an earlier server drew was made in (ui::reopens): then it is to be opened again, to take
// the press, with what that page sent in its inputs. Called just before it would be opened.
bool field_form_reopens(const std::string& mode, Id field, Id type);

}  // namespace dyntypes
