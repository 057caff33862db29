// The record form: the dialog in which one row is added, edited, deleted or shown, drawn from
// the page's record model instance and written through the browser's _conn.
#include <cstdint>
#include <cstdio>

#include "crud.h"
#include "platform/db_tables.h"
#include "platform/frame.h"
#include "platform/session.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/control.h"

namespace crud {
namespace {

struct Mode {
  const char* name;
  const char* submit_label;
  bool readonly;  // the form only shows the row: nothing typed is validated or written
};
constexpr Mode kModes[] = {
    {"CREATION", ":material/save: Confirmar", false},
    {"UPDATE", ":material/save: Salvar", false},
    {"DELETE", ":material/delete: Confirmar Exclusão", true},
    {"VIEW", ":material/visibility: Sair", true},
};

const Mode& mode_named(Handle name) {
  std::string text = py::as_text(name).value_or("");
  for (const Mode& mode : kModes)
    if (text == mode.name) return mode;
  py::raise("ValueError", "Formulário: modo desconhecido " + py::repr(name));
}

// The values the form writes, of the given fields: the JSON values of the model, but for those
// JSON does not hold as they are (a decimal of many digits, an infinity or a NaN, PostgreSQL's
// infinite dates), which go as the text PostgreSQL reads back into the column's own type.
Object written_values(Handle submitted, const std::vector<std::string>& fields) {
  Object dumped =
      py::from_json(py::text(py::call_method(submitted, "model_dump_json", {}, {{"warnings", false}})));
  Object as_text = py::attribute("utils.library.db_values", "database_text");
  py::Dict values;
  for (const std::string& field : fields) {
    Object text = py::call(as_text, {py::get(submitted, field.c_str(), nullptr)});
    values[py::str(field)] = text.is_none() ? py::item(dumped, py::str(field)) : text;
  }
  return values;
}

// Every field of the model, in its order.
std::vector<std::string> every_field(Handle submitted) {
  std::vector<std::string> names;
  for (Handle name : py::get(py::type_of(submitted), "model_fields")) names.push_back(py::text(name));
  return names;
}

std::string gone_text(Handle id) {
  return "O registro " + py::text(id) + " não existe mais: outra pessoa pode tê-lo excluído.";
}

bool holds_id(Handle where) {
  return !where.is_none() && py::is_dict(where) && py::truth(py::call_method(where, "__contains__", {"id"}));
}

// The row of the given id, copied into the form's model instance; raises when it is gone. Read
// as the driver gives it, not through a frame: a NaN stays a NaN, a time stamp keeps its zone.
void load_row(Self crud, Handle id) {
  Object quote = py::attribute("utils.library.db", "quote_identifier");
  std::string columns;
  for (Handle field : py::get(py::type_of(crud.get("_classForm")), "model_fields"))
    columns += (columns.empty() ? "" : ", ") + py::text(py::call(quote, {field}));
  std::string sql = "select " + columns + " from " + db::quote_table(crud.table()) + " where id = :id";
  py::Dict binds;
  binds["id"] = id;
  Object read = py::call_method(crud.conn().python(), "query", {py::str(sql), binds});
  Object answer = py::call_method(read, "rows", {}, {{"names", true}});
  Object rows = py::item(answer, 1);
  if (py::length(rows) == 0) py::raise("LookupError", gone_text(id));
  py::Dict updates;
  Object names = py::item(answer, 0);
  Object row = py::item(rows, 0);
  for (size_t c = 0; c < py::length(names); ++c)
    updates[py::item(names, static_cast<long long>(c))] = py::item(row, static_cast<long long>(c));
  crud.set("_classForm", py::call_method(crud.get("_classForm"), "model_copy", {}, {{"update", updates}}));
}

// The columns of the table that are numeric, or of a domain over numeric: their fields keep every
// digit typed. None when the connection cannot say (a database other than PostgreSQL).
Object numeric_columns(Self crud) {
  py::List names;
  bool read = py::guard(
      [&] {
        py::Rows rows = crud.conn().rows(
            "select attname::text as name from pg_attribute a where attrelid = to_regclass(:table)"
            " and attnum > 0 and not attisdropped and exists (with recursive t(oid) as ("
            " select a.atttypid union select typbasetype from pg_type, t where pg_type.oid = t.oid"
            " and typbasetype <> 0) select from t where oid = 'numeric'::regtype)",
            {{"table", db::quote_table(crud.table())}});
        for (size_t r = 0; r < rows.size(); ++r) names.append(py::str(rows.text_at(r, "name")));
      },
      [](const py::Failure&) {});
  return read ? Object(names) : py::none();
}

// The id of the first affected row, or None.
Object first_id(Handle affected) { return frame::first(affected, "id"); }

// After a delete, the row to select: the one with the next smaller id, else the deleted one.
Object row_before(Self crud, Handle deleted) {
  std::string sql =
      "select id from " + db::quote_table(crud.table()) + " where id < :id order by id desc limit 1";
  py::Rows before = crud.conn().rows(sql, {{"id", deleted}});
  return py::Value(before.size() == 1 ? before.at(0, "id") : deleted).object;
}

// The id of the row, or None when it is gone.
Object row_still_there(Self crud, Handle id) {
  py::Rows found =
      crud.conn().rows("select id from " + db::quote_table(crud.table()) + " where id = :id", {{"id", id}});
  return py::Value(found.size() == 1 ? found.at(0, "id") : py::none()).object;
}

// The write of one submitted form, in the caller's transaction: the page's check first.
void write(Self crud, const Mode& mode, Handle values, Handle where, bool& changed, Object& handed_over) {
  const std::string table = crud.table();
  const std::string key = cache_key(table);
  Object check = crud.get("_writeCheck");
  if (!check.is_none()) py::call(check, {py::str(mode.name), values, where});
  std::string_view name = mode.name;
  if (name == "CREATION") {
    Object id = first_id(db::insert_rows(crud.conn(), table, values));
    changed = true;
    if (!id.is_none()) {
      handed_over = id;
      session::set(key + "_selecionados", py::Value({id}));
    }
  } else if (name == "UPDATE") {
    // Nothing edited: nothing is written, but the row must still be there.
    handed_over = py::length(values) ? first_id(db::update_rows(crud.conn(), table, values, where))
                                     : row_still_there(crud, where["id"]);
    // Deleted in another tab, or its key changed there: nothing is written, and the form stays
    // open with what was typed.
    if (handed_over.is_none()) py::raise("LookupError", gone_text(where["id"]) + " Nada foi gravado.");
    changed = true;
  } else if (name == "DELETE") {
    Object deleted = first_id(db::delete_rows(crud.conn(), table, where));
    changed = true;
    if (!deleted.is_none()) handed_over = row_before(crud, deleted);
  }
}

// A short digest of what the form shows of a row (FNV-1a of the text of its values; a value
// with no text, a time stamp beyond what Python's clock shows, by its type).
std::string row_digest(Handle instance) {
  std::string text_of_row;
  for (Handle name : py::get(py::type_of(instance), "model_fields")) {
    Object value = py::get(instance, py::text(name).c_str(), nullptr);
    std::string shown;
    if (!py::guard([&] { shown = py::repr(value); }, [](const py::Failure&) {}))
      shown = py::text(py::get(py::type_of(value), "__name__"));
    text_of_row += py::text(name) + "=" + shown + ";";
  }
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : text_of_row) hash = (hash ^ c) * 16777619u;
  char text[9];
  std::snprintf(text, sizeof text, "%08x", hash);
  return text;
}

}  // namespace

std::optional<std::string> opened_row(Handle self, Handle id) {
  Self crud{self};
  std::optional<std::string> row;
  py::guard([&] { load_row(crud, id); row = row_digest(crud.get("_classForm")); },
            [](const py::Failure&) {});
  return row;
}

void df_to_pydantic(Handle self, Object df) {
  Self crud{self};
  // Values as they are stored: booleans stay booleans, numbers stay numbers, a missing cell
  // is None. No validation, so a stored value the model would refuse can still be shown.
  py::Rows rows(df);
  if (rows.empty()) py::raise("LookupError", "Formulário: nenhuma linha para carregar");
  py::Dict updates;
  for (size_t c = 0; c < rows.columns().size(); ++c) updates[py::str(rows.columns()[c])] = rows.at(0, c);
  crud.set("_classForm", py::call_method(crud.get("_classForm"), "model_copy", {}, {{"update", updates}}));
}

Object form_body() { return py::callable("utils.library.crud.Crud.showForm", &show_form_entry); }

void show_form_entry(Handle self, py::VarArgs args, py::VarKwargs kwargs) {
  Object mode = py::length(args) > 0 ? py::item(args, 0) : py::call_method(kwargs, "get", {"openingmode"});
  Object where = py::length(args) > 1 ? py::item(args, 1) : py::call_method(kwargs, "get", {"whereclause"});
  show_form(self, mode, where);
}

void show_form(Handle self, Object mode_name, Object where) {
  Self crud{self};
  const Mode& mode = mode_named(mode_name);
  const std::string table = crud.table();
  const std::string key = cache_key(table);

  // The row is read when the form opens; while it is open, the form keeps what it showed then.
  // The inputs' keys name the mode and the record: a page may open the form again on another row
  // or in another mode while its inputs are still in the session (a dialog closed by its cross
  // runs nothing), and that opening gets inputs of its own.
  // A form on a record is keyed by the row it showed too (opened_row): a press on a page an
  // earlier server drew is taken only while the row is as that page showed it.
  const std::string opening = form_opening(mode.name, where, form_revision(table));
  const std::string opened_slot = form_key(table) + ":opened";
  std::string row;
  if (holds_id(where)) {
    Object kept = session::get(opened_slot);
    const auto kept_opening = py::is_dict(kept) ? py::as_text(py::item(kept, "opening")) : std::nullopt;
    if (kept_opening && *kept_opening == opening) row = py::text(py::item(kept, "row"));
  }
  auto keyed = [&] { return py::str(row.empty() ? opening : opening + "_" + row); };
  Object revision = keyed();
  bool open = (!holds_id(where) || !row.empty()) &&
              form_is_open(py::str(form_key(table)), crud.get("_classForm"), revision);
  if (holds_id(where) && !open) {
    bool loaded = py::guard([&] { load_row(crud, where["id"]); },
                            [&](const py::Failure& failure) {
                              ui::error(failure.message);
                              session::set(key, nullptr);  // the grid shows a row that is gone
                            });
    if (!loaded) return;
    row = row_digest(crud.get("_classForm"));
    py::Dict opened;
    opened["opening"] = py::str(opening);
    opened["row"] = py::str(row);
    session::set(opened_slot, opened);
    revision = keyed();
  }

  Submission submission =
      submit_form(py::str(form_key(table)), crud.get("_classForm"), py::str(mode.submit_label),
                  py::Value(mode.readonly).object, revision, numeric_columns(crud));
  Object submitted = submission.instance;
  if (submitted.is_none()) return;

  // An edit writes only the fields changed in this form: another tab's edit of the others stays.
  const bool edit = std::string_view(mode.name) == "UPDATE";
  Object values = py::none();
  if (!mode.readonly) values = written_values(submitted, edit ? submission.edited : every_field(submitted));

  bool changed = false;
  py::guard(
      [&] {
        Object handed_over = py::none();
        db::transaction(crud.conn(),
                        [&](db::Db&) { write(crud, mode, values, where, changed, handed_over); });
        session::set(key, nullptr);
        if (!handed_over.is_none()) session::set(key + "_selecionados_crud", py::Value({handed_over}));
        ui::rerun();
      },
      [&](const py::Failure& failure) {
        ui::error(db::refusal_text(failure));
        // A write that went through before the failure, or a row that is gone, must not stay
        // hidden behind old rows.
        if (changed || failure.type == "LookupError") session::set(key, nullptr);
      });
}

}  // namespace crud
