// The package file and the package generator's selection handler: the export in the side bar
// and the object list of the selected package.
//
// The file is the manifest {"Qorva": {"package", "version", "date", "objects"}} as JSON text,
// sealed under the package key (authenticated: another key or a changed byte is refused on
// reading). "objects" is itself a JSON text: one record per object in sequence order, carrying
// the object's row and the row it refers to, as PostgreSQL renders rows in JSON.
#include <string>

#include "package_console/package_console.h"
#include "platform/cipher.h"
#include "platform/session.h"
#include "platform/ui.h"
#include "python/control.h"
#include "python/values.h"
#include "shared/browser.h"

namespace package_console {
namespace {

constexpr const char* kExport = R"sql(
select to_json(po) as object, to_json(rpt) as rpt, to_json(rptds) as rptds, to_json(tasks) as task,
       to_json(trg) as trigger, to_json(dash) as dash, to_json(dyn) as dynamictypes,
       to_json(dyntype_fields) as dyntypes_fields
  from packages_objects po
  left join report rpt on rpt.id = po.table_id and po."type" = 'Report'
  left join triggers trg on trg.id = po.table_id and po."type" = 'Trigger'
  left join lateral (select array_agg(to_json(ds)) as rpt_ds
                       from report_datasource ds where ds.reportid = rpt.id) rptds on true
  left join tasks on tasks.id = po.table_id and po."type" = 'Task'
  left join dashboard dash on dash.id = po.table_id and po."type" = 'Dash'
  left join dynamictypes dyn on dyn.id = po.table_id and po."type" = 'Dynamic Type'
  left join lateral (select array_agg(to_json(d)) as dyn_fields
                       from dynamictypes_fields d where d.dynamictypes_id = dyn.id) dyntype_fields on true
 where po.packges_id = :packge_id
 order by po."sequence")sql";

// The names in the object list are escaped before a red dot's markup is put around them.
std::string escaped(std::string_view expression) {
  return "replace(replace(replace(" + std::string(expression) + ", '&', '&amp;'), '<', '&lt;'), '>', '&gt;')";
}

std::string marked(std::string_view label, std::string_view pending) {
  return "case when " + std::string(pending) +
         " then '!<div style=\"width: 20px; height: 20px; background-color:red; border-radius: 50%;\">"
         "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;' || " +
         escaped(label) + " || '</div>' else " + std::string(label) + " end";
}

std::string object_label() {
  return "case po.\"type\""
         " when 'Task' then (select " +
         marked("t.name", "t.tmpcommand is not null") +
         " from tasks t where t.id = po.table_id)"
         " when 'Trigger' then (select " +
         marked("concat_ws(' - ', g.connectionname, g.tablename, g.triggername)",
                "g.tmptriggercode is not null") +
         " from triggers g where g.id = po.table_id)"
         " when 'Report' then (select " +
         marked("r.title",
                "(r.tmpbodyhtml is not null or r.tmpparameters is not null or r.tmppageheader is not null"
                " or exists (select 1 from report_datasource s where s.reportid = r.id"
                " and s.users_editing_id is not null))") +
         " from report r where r.id = po.table_id)"
         " when 'Dynamic Type' then (select y.title from dynamictypes y where y.id = po.table_id)"
         " when 'Dash' then (select " +
         marked("d.groupname || '-' || d.name",
                "exists (select 1 from dashboard_widget w where w.dashboard_id = d.id and w.editing)") +
         " from dashboard d where d.id = po.table_id)"
         " end";
}

bool pressed(py::Handle column, const char* label) {
  return ui::button_in(column, label, {{"width", "stretch"}});
}

// `reopened`: drawn again for a press on a page an earlier server drew, its inputs as sent.
void open_form(py::Handle form, const char* mode, Id package, Id object, bool reopened) {
  session::set("first_load", true);
  session::set("first_load_reopened", reopened);
  py::call(form, {mode, package, object});
}

// Opens the object dialog in `mode` when its button is pressed, or to take a press made in it
// on a page an earlier server drew (ui::reopens).
void form_opener(py::Handle column, const char* label, const py::Object& packages, py::Handle form,
                 const char* mode, Id package, Id object) {
  if (pressed(column, label))
    open_form(form, mode, package, object, false);
  else if (ui::reopens(object_form_body(packages), object_form_keys(mode, package, object)))
    open_form(form, mode, package, object, true);
}

void draw_objects(py::Object crud, const py::Object& packages, py::Handle form, Id package) {
  browser::Browser objects(std::move(crud));
  objects.columns(
      {{"\"sequence\"", "sequence"},
       {"\"type\"", "Type"},
       {"(select " + object_label() + " from packages_objects po where po.id = packages_objects.id)",
        "Table Reference"},
       {"connectionname", "Conn"},
       {"destinationdirectory", "Destiny"},
       {"id", "id"}});
  objects.where({{"packges_id", package}});
  objects.show(true);
  form_opener(objects.next_button_column(), ":material/add:", packages, form, "CREATION", package, 0);
  std::optional<Id> object = objects.selected_id();
  if (!object) return;
  form_opener(objects.next_button_column(), ":material/edit:", packages, form, "UPDATE", package, *object);
  form_opener(objects.next_button_column(), ":material/delete:", packages, form, "DELETE", package, *object);
}

}  // namespace

std::string package_file(const db::Db& db, Id package, py::Handle name, py::Handle version) {
  py::Object frame = db.frame(kExport, {{"packge_id", package}});
  py::Object clean = py::call_method(db.python(), "df_clean", {frame});
  py::Object objects = py::call_method(clean, "to_json", {}, {{"orient", "records"}, {"indent", 4}});
  py::Object now = py::call_method(py::attribute("datetime", "datetime"), "now");
  py::Dict contents;
  contents["package"] = name;
  contents["version"] = version;
  contents["date"] = py::call_method(now, "strftime", {"%Y-%m-%d %H:%M:%S"});
  contents["objects"] = objects;
  py::Dict manifest;
  manifest["Qorva"] = contents;
  return cipher::encrypt_for_package(py::to_json_with_text(manifest));
}

void on_package_selected(py::Object packages, py::Object objects, py::Object form, py::VarArgs) {
  browser::Browser chosen(packages);
  std::optional<py::Dict> row = chosen.selected_row();
  if (!row) return;
  const Id package = py::as_int((*row)["id"]).value_or(0);
  py::Object name = (*row)["Nome"];
  py::Object version = (*row)["Version"];
  ui::in(ui::sidebar(), [&] {
    if (!ui::button(":material/package_2: Create package", {{"width", "stretch"}})) return;
    std::string file = package_file(chosen.db(), package, name, version);
    ui::download_button(":material/download: Download", file,
                        {{"file_name", "qorvapkg_" + py::text(name) + ".qorva"}, {"width", "stretch"}});
  });
  draw_objects(std::move(objects), packages, form, package);
}

}  // namespace package_console
