// The dialog "Apply Package": the stored file of the selected row, read back and checked, its
// entries listed, and on "Apply" applied in package order. The first failing entry shows its
// error and ends the run; the entries before it stay applied, and the row gets its apply time
// only after the last entry.
#include <string>
#include <vector>

#include "package_console/package_console.h"
#include "platform/ui.h"
#include "python/control.h"
#include "python/values.h"
#include "shared/browser.h"

namespace package_console {
namespace {

// Shown alone when the file is absent or unreadable, and with the cause appended when its list of
// objects cannot be read.
constexpr const char* kNotAPackage = "Arquivo não é um pacote de sistema do Qorva";

// A name part of a packaged row; "" when the row or the part is missing.
std::optional<std::string> part(py::Handle record, const char* row_key, const char* column) {
  if (!py::is_dict(record)) return std::nullopt;
  py::Object row = py::call_method(record, "get", {row_key});
  if (!py::is_dict(row)) return std::nullopt;
  py::Object value = py::call_method(row, "get", {column});
  // A null counts as missing, but an empty text is a value: only the former makes joined give up
  // the whole name.
  if (py::is_missing(value)) return std::nullopt;
  return py::text(value);
}

// All or nothing: "main", "orders" and "audit" give "main - orders - audit", but if one of them is
// missing the result is "", not a partial name.
std::string joined(py::Handle record, const char* row_key, std::vector<const char*> columns) {
  std::string name;
  for (const char* column : columns) {
    std::optional<std::string> text = part(record, row_key, column);
    if (!text) return "";
    if (!name.empty()) name += " - ";
    name += *text;
  }
  return name;
}

// The type must match exactly, including case. An unknown type gives an empty name and is still
// listed; it is not refused here.
std::string display_name(py::Handle record, std::string_view type) {
  if (type == "Task") return joined(record, "task", {"name"});
  if (type == "Trigger") return joined(record, "trigger", {"connectionname", "tablename", "triggername"});
  if (type == "Report") return joined(record, "rpt", {"title"});
  if (type == "Dynamic Type") return joined(record, "dynamictypes", {"title"});
  if (type == "Dash") return joined(record, "dash", {"name"});
  return "";
}

// None for a missing key and also for an object that is no dictionary, so malformed entries can be
// listed without failing.
py::Object field(py::Handle object, const char* key) {
  return py::is_dict(object) ? py::call_method(object, "get", {key}) : py::none();
}

// Asks the browser anew on each call; apply_dialog relies on this before and after applying.
std::optional<Id> selected(py::Handle imports) {
  return browser::Browser(py::Value(imports).object).selected_id();
}

py::Object summary(const std::vector<Entry>& entries) {
  py::List rows;
  for (const Entry& entry : entries) {
    py::Dict row;
    row["type"] = py::str(entry.type);
    row["sequence"] = field(entry.object, "sequence");
    row["name"] = py::str(entry.display_name);
    row["destiny"] = field(entry.object, "destinationdirectory");
    row["connection"] = field(entry.object, "connectionname");
    row["id"] = field(entry.object, "id");
    rows.append(row);
  }
  // The columns are named explicitly, so a package without entries still shows its headings, and
  // in this order.
  return py::call(py::attribute("pandas", "DataFrame"), {rows},
                  {{"columns", py::Value({"type", "sequence", "name", "destiny", "connection", "id"})}});
}

}  // namespace

// Type and other fields come from the record's "object", while the display name comes from the row
// stored beside it in the record. A record that is no dictionary yields an entry with empty texts.
Entry read_entry(py::Handle record) {
  Entry entry{py::Value(record).object, field(record, "object"), "", ""};
  py::Object type = field(entry.object, "type");
  entry.type = py::is_missing(type) ? std::string() : py::text(type);
  entry.display_name = display_name(record, entry.type);
  return entry;
}

// Pressing the button makes Streamlit run the dialog again from the top, so the file is read and
// checked anew in the very run that applies it.
void apply_dialog(py::Object packages, py::Object imports) {
  std::optional<Id> id = selected(imports);
  if (!id) return;
  db::Db db(py::get(packages, "_conn"));
  // PostgreSQL breaks its Base64 text into lines of 76 characters. The decoder below skips the
  // line breaks because it is not asked for strict validation.
  py::Rows stored(db.frame("select encode(binaryfile,'base64') binaryfile from packagesimport where id = :id",
                           {{"id", *id}}));
  // Stays empty for a deleted row, a null file and a file that fails to decode or parse; all three
  // end in the same message.
  std::optional<py::Object> package;
  if (!stored.empty() && !py::is_missing(stored.at(0, "binaryfile")))
    py::guard(
        [&] {
          package =
              read_package(py::call(py::attribute("base64", "b64decode"), {stored.at(0, "binaryfile")}));
        },
        [](const py::Failure&) {});
  if (!package) {
    ui::error(kNotAPackage);
    return;
  }
  ui::element("text", {"Package name: " + py::text(py::item(*package, "package"))});
  ui::element("text", {"Package version: " + py::text(py::item(*package, "version"))});
  ui::element("text", {"Package date: " + py::text(py::item(*package, "date"))});

  std::vector<Entry> entries;
  std::string problem;
  // Reads the whole list before anything is applied, so a bad record late in the list leaves the
  // database untouched by the earlier ones.
  bool listed = py::guard(
      [&] {
        py::Object records = py::from_json(py::text(py::item(*package, "objects")));
        if (!py::is_list(records)) py::raise("ValueError", "a lista de objetos do pacote não é uma lista");
        for (py::Handle record : records) entries.push_back(read_entry(record));
      },
      [&](const py::Failure& failure) { problem = failure.message; });
  if (!listed) {
    ui::error(std::string(kNotAPackage) + ": " + problem);
    return;
  }
  ui::element("dataframe", {summary(entries)}, {{"width", "stretch"}});
  // False until pressed: the run ends here with only the listing shown.
  if (!ui::button(":material/save: Apply")) return;

  for (const Entry& entry : entries) {
    ui::subheader("Applying file #" + py::text(field(entry.object, "sequence")) + " type " + entry.type +
                  " " + entry.display_name);
    py::guard([&] { apply_entry(entry); },
              [](const py::Failure& failure) {
                ui::error(failure.message);
                // Ends the run at the first failure, so neither later entries nor the update of
                // dtapply are reached.
                ui::stop();
              });
  }
  // Without a selection at this point the entries stay applied, but no apply time is stored and no
  // closing message appears.
  std::optional<Id> done = selected(imports);
  if (!done) return;
  db.run("update packagesimport set dtapply=current_timestamp where id = :id", {{"id", *done}});
  ui::info("Finished...");
}

}  // namespace package_console
