// The package page: packages and their ordered objects, the sealed package file and its
// download, the upload of package files from other installations, and their application
// object by object.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/db.h"
#include "python/classes.h"

namespace package_console {

using Id = long long;

void draw_page();
py::Object packages_model();  // the record model of the packages browser's form

// The object dialog "Objects": bound to the packages browser; openingmode is "CREATION",
// "UPDATE", "DELETE" or "VIEW".
void object_form(py::Object packages, py::Object openingmode, py::Object package_id, py::Object object_id);
// object_form bound to the packages browser, as the dialog wraps it.
py::Object object_form_body(py::Object packages);
// The session keys of the object dialog's inputs in `mode` for `object` (0: a new one) of `package`.
std::vector<std::string> object_form_keys(const std::string& mode, Id package, Id object);

// The packages browser's selection handler: the export in the side bar and the object list of
// the selected package, bound to both browsers and the object dialog.
void on_package_selected(py::Object packages, py::Object objects, py::Object form, py::VarArgs args);
void ignore_selection(py::VarArgs args);

// The sealed file of a package: its manifest text enciphered under the package key.
std::string package_file(const db::Db& db, Id package, py::Handle name, py::Handle version);

// A package file deciphered and checked: the object under "Qorva", holding the texts
// "package", "version", "date" and "objects". nullopt when the file is not one (another key,
// a changed byte, not JSON, entries missing).
std::optional<py::Object> read_package(py::Handle content);

// The dialogs of the import section, bound to the packages browser (and the import browser).
void import_dialog(py::Object packages);
void apply_dialog(py::Object packages, py::Object imports);

// One entry of a package's object list.
struct Entry {
  py::Object record;  // the whole entry: "object", "rpt", "task", ...
  py::Object object;  // its packages_objects row
  std::string type;
  std::string display_name;
};
Entry read_entry(py::Handle record);
// Applies one entry; raises on failure (the caller shows it and stops).
void apply_entry(const Entry& entry);

}  // namespace package_console
