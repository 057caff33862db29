// utils.library.crud: the table browser Crud, the read-only grid brw_aggrid and the record form
// component pydantic_form.
#include "crud.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/control.h"
#include "shared/html_escape.h"

namespace {

// The framework's attribute dictionary, where this version keeps it.
py::Object attribute_dictionary() {
  // Starts as None, and both lambdas assign to it by reference: the second lookup runs only when
  // the first raises, so a framework that has both paths gives the one in event_utils.
  py::Object found = py::none();
  py::guard([&] { found = py::attribute("streamlit.elements.lib.event_utils", "AttributeDictionary"); },
            [&](const py::Failure&) { found = py::attribute("streamlit.util", "AttributeDictionary"); });
  return found;
}

std::string formatting_only(std::string markup) { return html::formatting_only(markup); }

}  // namespace

// The functions and methods registered here are free functions, and each py::arg name is the
// keyword a Python caller writes: renaming one, or changing its default, changes the calls that
// pages may make.
QORVA_MODULE(crud) {
  module.imports({{"streamlit", nullptr, "st"}, {"json"}, {"utils.library.db", "Db"}, {"st_aggrid"}});
  // Looked up once, when the module body runs, so a framework with neither path shows up here and
  // not at the first selection.
  module.set("dfselstate", attribute_dictionary());

  module.offer("brw_aggrid", &crud::brw_aggrid,
               "Shows a frame with an id column in a read-only grid with check boxes; gives the selection "
               "state {'selection': {'rows': [ids], 'columns': []}}.",
               py::arg("df"), py::arg("selectionmode", "single"), py::arg("key", nullptr),
               py::arg("height", 300));
  // Key "f" with revision 3 names the inputs "f_3_" plus the field: a new revision refills the
  // form from the instance, while the same one keeps the values it opened with. A number typed as
  // "0.10" into an exact float field is validated as 0.1, then put back as Decimal("0.10") by
  // model_copy, which does not validate.
  module.offer(
      "pydantic_form", &crud::pydantic_form,
      "Draws one input per field of a pydantic model, filled from the instance, and a submit button; "
      "gives the validated instance when submitted, else None. Blank inputs are None; errors show "
      "under their fields. readonly: disabled inputs, the instance given back as it is. exact_fields: the "
      "decimal fields typed as text, every digit kept (those of numeric columns).",
      py::arg("key"), py::arg("model"), py::arg("submit_label", "Submit"), py::arg("readonly", false),
      py::arg("revision", nullptr), py::arg("exact_fields", nullptr));

  module.offer(
      "_formatting_only", &formatting_only,
      "What the grids draw of a cell written '!<...' after the '!': the markup reduced to formatting.",
      py::arg("markup"));

  py::Class crud(
      module, "Crud",
      "Browser and record form of one table: Crud(table, db=None, title=None), then setBrowser(...), "
      "setForm(instance) and show(). Its state is its attributes.");
  crud.method("__init__", &crud::init, "db None: a Db of the default connection.", py::arg("table"),
              py::arg("db", nullptr), py::arg("title", nullptr));
  // The text form starts with a blank, as in " where city = :city" with params {"city": "Recife"}.
  crud.method("setBrowser", &crud::set_browser,
              "Configures the browser and turns it on. conditions: a mapping of column to value, or a text "
              "beginning ' where' whose :name binds take their values from params.",
              py::arg("columns"), py::arg("conditions", nullptr), py::arg("orderby", nullptr),
              py::arg("gridOptions", nullptr), py::arg("addBtn", nullptr), py::arg("updBtn", nullptr),
              py::arg("delBtn", nullptr), py::arg("viewButton", nullptr),
              py::arg("selectionmode", "single-row"), py::arg("callBackSelection", "ignore"),
              py::arg("width", nullptr), py::arg("height", nullptr), py::arg("style", nullptr),
              py::arg("params", nullptr));
  // Despite its name, pydantic_class takes an instance.
  crud.method("setForm", &crud::set_form,
              "Turns the record form on with a record model instance. writeCheck(mode, values, where) runs "
              "in the write's transaction first; what it raises refuses the write.",
              py::arg("pydantic_class"), py::arg("writeCheck", nullptr));
  // The instance may then hold values the model would refuse; on submit the form accepts those
  // left untouched and checks the edited fields alone.
  crud.method("df_to_pydantic", &crud::df_to_pydantic,
              "Copies the first row of a frame into the record model instance, values as stored.",
              py::arg("df"));
  crud.method("new_key", &crud::new_key, "The next show() reloads the rows and makes the grid afresh.");
  crud.method("show", &crud::show, "Draws the browser.", py::arg("pForceRefresh", false));

  // The record form is a dialog run as a fragment: its inputs rerun only the dialog.
  py::Object form = ui::fragment(ui::dialog("Formulário", crud::form_body(), {{"width", "large"}}));
  // The wrapped body is already a Python object, so it is set as a class attribute, not registered
  // like the methods above.
  crud.set("showForm", form);
}
