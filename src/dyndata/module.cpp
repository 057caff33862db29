// utils.pyx._dyndata_console: the dynamic data page.
#include "python/module.h"
#include "dyndata/dyndata.h"
#include "python/callable.h"
#include "python/classes.h"

namespace {

void _init_dyndata_console() { dyndata::draw_page(); }

// Gives the type alone, without a field's configuration: "memo" returns str, and "Literal" returns
// typing.Literal without choices.
py::Object get_field_type(py::Object field_type) { return dyndata::field_type(field_type); }

// Only id selects the field definitions; tablename just names the class. The definitions are
// queried on each call, so a changed one shows in the next class.
py::Object genClassUpd(py::Object tablename, py::Object id) { return dyndata::record_model(tablename, id); }

// The browser's selection callback: the page reacts to no selection.
void brw_selected(py::VarArgs, py::VarKwargs) {}

}  // namespace

QORVA_MODULE(_dyndata_console) {
  module.imports({{"streamlit", nullptr, "st"},
                  {"pages.menu", "menu"},
                  {"utils.library.crud", "Crud"},
                  {"utils.library.db", "Db"}});
  module.offer("_init_dyndata_console", &_init_dyndata_console, "Draws the dynamic data page.");
  module.offer("get_field_type", &get_field_type, "The model type of a field kind (str for any other).",
               py::arg("field_type"));
  module.offer("genClassUpd", &genClassUpd, "The record model class of a dynamic type.", py::arg("tablename"),
               py::arg("id"));
  // A separate callable from the one draw_page registers under a similar dotted name in page.cpp:
  // a change to one does not reach the other.
  module.set("brw_selected", py::callable("brw_selected", &brw_selected));
}
