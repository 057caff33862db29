// The dialog "Import package": a package file from another installation, checked and stored
// as it came (still sealed) for a later apply.
#include "package_console/package_console.h"
#include "platform/cipher.h"
#include "platform/ui.h"
#include "python/control.h"
#include "python/values.h"
#include "shared/transfer.h"

namespace package_console {
namespace {

constexpr const char* kNotAPackage = "Arquivo não é um pacote de sistema do Qorva";

bool has_key(py::Handle mapping, const char* key) {
  // JSON may also decode to a list or a text, and those answer `__contains__` too: the bare text
  // "Qorva" contains "Qorva". Testing for a dictionary first makes such content count as lacking
  // the key.
  return py::is_dict(mapping) && py::truth(py::call_method(mapping, "__contains__", {key}));
}

std::string shown(py::Handle value) { return py::text(value); }

}  // namespace

// Returns the inner "Qorva" dictionary, or nothing. Content that fails to decode, decrypt or parse
// gives the same empty result as a manifest lacking a required key, so the caller has one case to
// handle.
std::optional<py::Object> read_package(py::Handle content) {
  std::optional<py::Object> contents;
  py::guard(
      [&] {
        // A text is used as it is; bytes are decoded as ASCII, and a byte outside ASCII raises,
        // which the guard turns into the empty result.
        py::Object token =
            py::as_text(content) ? py::Value(content).object : py::call_method(content, "decode", {"ascii"});
        py::Object manifest = py::from_json(cipher::decrypt_package(py::text(token)));
        if (!has_key(manifest, "Qorva")) return;
        py::Object package = py::item(manifest, "Qorva");
        for (const char* key : {"package", "version", "date", "objects"})
          if (!has_key(package, key)) return;
        // Assigned last, so an early return or an exception above leaves the result empty.
        contents = package;
      },
      [](const py::Failure&) {});
  return contents;
}

void import_dialog(py::Object packages) {
  py::Object upload = ui::file_uploader("Selecione um arquivo de pacote do Qorva",
                                        {{"type", py::Value({".qorva"})}, {"accept_multiple_files", false}});
  // Until a file is chosen there is nothing to read, and the dialog ends at the uploader.
  if (py::is_missing(upload)) return;
  py::Object content = py::call_method(upload, "getvalue");
  std::optional<py::Object> package = read_package(content);
  if (!package) {
    ui::error(kNotAPackage);
    return;
  }
  // Filled by the guard's handler when one of the three texts is refused. The check runs before
  // they are shown or inserted, so a refused package gets no save button.
  std::string too_long;
  py::Dict shown_fields = py::make_dict({{"package", py::item(*package, "package")},
                                        {"version", py::item(*package, "version")},
                                        {"date", py::item(*package, "date")}});
  if (!py::guard([&] { transfer::refuse_long_texts(shown_fields, transfer::text_limit(), "packagesimport"); },
                 [&](const py::Failure& failure) { too_long = failure.message; })) {
    ui::error(kNotAPackage + std::string(": ") + too_long);
    return;
  }
  py::Object name = py::item(*package, "package");
  py::Object version = py::item(*package, "version");
  py::Object date = py::item(*package, "date");
  ui::element("text", {"Package name: " + shown(name)});
  ui::element("text", {"Package version: " + shown(version)});
  ui::element("text", {"Package date: " + shown(date)});
  // The click that makes this true also runs the script again, so the file has been read and
  // checked anew by the time the insert is reached.
  if (!ui::button(":material/save:", {{"key", "brn_confirm_import"}})) return;
  db::Db db(py::get(packages, "_conn"));
  db.insert("packagesimport",
            {{"filename", py::get(upload, "name")},
             {"name", name},
             {"version", version},
             {"dtversion", date},
             {"binaryfile", content}},
            nullptr);
  // A click reads as true for one run, so the run started here does not insert the package again.
  ui::rerun();
}

}  // namespace package_console
