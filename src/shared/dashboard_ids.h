// How an address names a dashboard: a run of digits is its numeric id, and only when no
// dashboard has that id, an older public id of digits; any other text is its public id. So that
// no two dashboards answer one address, no public id of digits only is written any more.
#pragma once
#include <string_view>

#include "python/object.h"

namespace dashboard_ids {

inline constexpr const char* kDigitsRefused =
    "O Public ID de um dashboard não pode ter só dígitos: um endereço com dígitos abre o dashboard "
    "desse id numérico. Use também uma letra ou um traço (por exemplo, vendas-2024).";

bool digits_only(std::string_view text);

// Raises ValueError with kDigitsRefused when `public_id` is a text of digits only.
void refuse_digits(py::Handle public_id);
// The same as a record form's field check: the value back.
py::Object checked(py::Object public_id);

}  // namespace dashboard_ids
