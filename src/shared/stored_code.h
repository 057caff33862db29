// Stored code text (tasks, triggers, reports): plain, or the marker line "{CRYPT2}|" and a
// payload enciphered under the installation key.
#pragma once
#include "python/object.h"

namespace py {
class Module;
}

namespace stored_code {

// The plain text of a stored value; the argument itself when it is not enciphered; None (after
// an error box in the page) when it does not decipher.
py::Object decryptcode(py::Object code);
// The enciphered form of `code`, as every writer stores it.
std::string encode(std::string_view code);
// NaN values inside rows taken from JSON become None; dicts and lists are entered.
py::Object nan_to_none(py::Object item);

// Offers decryptcode(code) and nan_to_none(item) in a page's module, as the pages of stored code
// (tasks, triggers, reports) do.
void offer(py::Module& module);

}  // namespace stored_code
