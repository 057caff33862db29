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
void field_dialog(py::Object openingmode, py::Object id, py::Object dyntype_id);

}  // namespace dyntypes
