#include "shared/dashboard_ids.h"

#include <algorithm>

#include "python/control.h"
#include "python/values.h"

namespace dashboard_ids {

bool digits_only(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

void refuse_digits(py::Handle public_id) {
  // A number in a file (77 for "77") is written as its digits too.
  if (!public_id.is_none() && digits_only(py::text(public_id))) py::raise("ValueError", kDigitsRefused);
}

py::Object checked(py::Object public_id) {
  refuse_digits(public_id);
  return public_id;
}

}  // namespace dashboard_ids
