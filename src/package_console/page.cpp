// The page frame: the package generator (packages and, through the selection, the object list
// and the export) and the import section (stored package files, upload and apply).
#include "package_console/package_console.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/values.h"
#include "shared/browser.h"
#include "shared/page_frame.h"

namespace package_console {
namespace {

// Dialogs of this page are dialogs of the framework, each also a fragment, so that their own
// controls rerun them alone.
py::Object as_dialog(const char* title, py::Object body) {
  return ui::fragment(ui::dialog(title, body, {{"width", "large"}}));
}

void draw_generator(browser::Browser& packages, browser::Browser& objects) {
  ui::write("Define lista de pacotes de distribuição de módulos de sistema");
  py::Object form = as_dialog("Objects", object_form_body(packages.python()));
  packages.columns({{"name", "Nome"}, {"version", "Version"}, {"id", "id"}});
  packages.where(db::Binds{});
  packages.on_select(py::callable("_init_package_console.brwDynType_Selection", &on_package_selected,
                                  packages.python(), objects.python(), form));
  packages.form(py::call(packages_model()));
  packages.show();
}

void draw_import(browser::Browser& packages) {
  ui::write("Importe pacotes de distribuição de sistema");
  browser::Browser imports("packagesimport");
  imports.columns({{"name", "Name"},
                   {"\"version\"", "Version"},
                   {"dtversion", "Dt Version"},
                   {"filename", "File"},
                   {"dtinc", "Dt Inc"},
                   {"dtapply", "Dt Apply"},
                   {"id", "id"}});
  imports.on_select(py::callable("_init_package_console.brwpi_callback_selection", &ignore_selection));
  imports.show();

  py::Object upload_place = imports.next_button_column();
  if (ui::button_in(upload_place, ":material/upload:",
                    {{"help", "Upload do pacote"}, {"width", "stretch"}, {"key", "btnImportPkg"}}))
    py::call(as_dialog("Import package", py::callable("_init_package_console.proc_import_package",
                                                      &import_dialog, packages.python())));
  if (!imports.selected_id()) return;
  py::Object apply_place = imports.next_button_column();
  if (ui::button_in(apply_place, ":material/play_arrow:",
                    {{"help", "Aplicar pacote"}, {"width", "stretch"}, {"key", "btnapplypkg"}}))
    py::call(as_dialog("Apply Package", py::callable("_init_package_console.proc_apply_package",
                                                     &apply_dialog, packages.python(), imports.python())));
}

}  // namespace

py::Object packages_model() { return py::attribute("utils.pyx._package_console", "Packages"); }

void ignore_selection(py::VarArgs) {}

void draw_page() {
  browser::Browser packages("packages");
  browser::Browser objects("packages_objects");
  objects.share_connection(packages);
  page_frame::open_page("Packages");
  ui::header("Packages");
  py::Object generator = ui::expander(":material/folder_open: Package Generator", {{"expanded", false}});
  py::Object import = ui::expander(":material/folder_open: Import Package", {{"expanded", false}});
  ui::in(generator, [&] { draw_generator(packages, objects); });
  ui::in(import, [&] { draw_import(packages); });
}

}  // namespace package_console
