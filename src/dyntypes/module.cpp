// utils.pyx._dyntype_console: the dynamic type administration page and the record models of
// types and field definitions.
#include "python/module.h"
#include "dyntypes/dyntypes.h"
#include "python/values.h"
#include "shared/browser.h"

namespace {

void _init_dyntype_console() { dyntypes::draw_page(); }

py::Object types_model() {
  using browser::Kind;
  return browser::record_model("DynamicTypes",
                               {{"name", Kind::text}, {"title", Kind::text}, {"publicid", Kind::text}});
}

py::Object fields_model() {
  using browser::Kind;
  // Ellipsis is how pydantic marks a field that has no default and must be given; it stands where
  // the other rows put their default.
  py::Value required = py::attribute("builtins", "Ellipsis");
  // The choices for type are the full field_kinds list, "datetime" included, unlike offered_kinds,
  // which the field dialog uses. That dialog draws its own inputs and does not go through this
  // model.
  return browser::record_model("DynamicTypes_Fields",
                               {{"dynamictypes_id", Kind::integer, required},
                                {"sequence", Kind::integer, 0},
                                {"name", Kind::text, ""},
                                {"type", Kind::choice, "str", "", dyntypes::field_kinds()},
                                {"title", Kind::text, "Titulo do campo"},
                                {"showinform", Kind::boolean},
                                {"formconfig", Kind::text},
                                {"showinbrowser", Kind::boolean},
                                {"browserconfig", Kind::text}});
}

}  // namespace

QORVA_MODULE(_dyntype_console) {
  // The field dialog fetches filetoscreen from pages.dash itself when it loads a definition, not
  // through this module.
  module.imports({{"streamlit", nullptr, "st"},
                  {"pages.menu", "menu"},
                  {"utils.library.crud", "Crud"},
                  {"utils.library.db", "Db"},
                  {"pages.dash", "filetoscreen"}});
  // Both models are built once, when the module is set up, unlike the per-type models of
  // genClassUpd. The types page looks DynamicTypes up by this name for its record form, so a
  // rename must be made in both places.
  module.set("DynamicTypes", types_model());
  module.set("DynamicTypes_Fields", fields_model());
  module.offer("_init_dyntype_console", &_init_dyntype_console,
               "Draws the dynamic type administration page.");
}
