// utils.library.boardcodegen: the dashboard code generator, its publishing, and the metric card.
#include "python/module.h"
#include "codegen/generator.h"
#include "codegen/metric.h"
#include "codegen/publish.h"
#include "codegen/records.h"
#include "python/values.h"

namespace {

// The wrappers carry the names Python sees; the work is done in codegen.
py::Object limpar_valor(py::Object valor) { return codegen::literal_value(std::move(valor)); }

void saveDashboardCode(py::Object dashid, py::Object pcode) {
  codegen::publish(std::move(dashid), std::move(pcode));
}

std::string gerarCodigoPython(py::Object dashid, py::Object onlyToShow, py::Object test_mode, py::Object name,
                              py::Object addchild, py::Object indent) {
  // The six values are matched by position and all have the same type, so two swapped ones would
  // still compile.
  return codegen::generate({dashid, onlyToShow, test_mode, name, addchild, indent});
}

}  // namespace

QORVA_MODULE(boardcodegen) {
  // An entry is a module, then a name in it, then an alias. {"re"} gives the module alone, and the
  // nullptr for streamlit skips the name to reach the alias.
  module.imports({{"streamlit", nullptr, "st"},
                  {"utils.library.param", "get_Param"},
                  {"utils.library.db", "Db"},
                  {"re"},
                  {"datetime", "datetime"},
                  {"ast"},
                  {"json"}});
  // In Python a star import can rebind names imported earlier, and later imports win over it, so
  // moving this line could change what a shared name means.
  module.import_all("utils.library.common");
  module.imports({{"streamlit.components.v1", "html"},
                  {"utils.library.crypt", "encrypt_string"},
                  {"utils.library.crypt", "string_to_32_bytes"}});

  module.offer("limpar_valor", &limpar_valor,
               "The value a parameter text spells.\n\nParameters\n----------\nvalor : str\n"
               "    A text; one enclosing pair of quotes is dropped, then it is read as a Python literal.\n"
               "    A text that is no literal comes back as it is; other values come back unchanged.",
               py::arg("valor"));
  // Both arguments are required. publish compiles the source before it opens the transaction, so a
  // source with a syntax error raises with no row written.
  module.offer("saveDashboardCode", &saveDashboardCode,
               "Publishes a dashboard: compiles the source, stores it enciphered in the dashboard row and "
               "records a save point with a snapshot of every widget row, all in one transaction.\n\n"
               "Parameters\n----------\ndashid : int\n    The dashboard's id.\npcode : str\n"
               "    The dashboard source, as gerarCodigoPython returns it.",
               py::arg("dashid"), py::arg("pcode"));
  // Only dashid is required. A call with nothing else has name None and so returns the whole
  // dashboard without marker lines; addchild and indent matter only together with a name.
  module.offer(
      "gerarCodigoPython", &gerarCodigoPython,
      "The Python source of a dashboard, made from its widget rows.\n\nParameters\n----------\n"
      "dashid : int or str\n    The dashboard's id or public id.\n"
      "onlyToShow : bool\n    True frames every widget block with marker lines and its comment.\n"
      "test_mode : bool\n    Handed on to inherited dashboards; changes nothing in the text.\n"
      "name : str\n    None: the whole dashboard. A widget name: that widget alone, without header and "
      "preamble; \"*\": the first widget.\n"
      "addchild : bool\n    With name: True adds the widgets nested under it.\n"
      "indent : int\n    With name: the blanks in front of the widget's block.",
      py::arg("dashid"), py::arg("onlyToShow", false), py::arg("test_mode", false), py::arg("name", nullptr),
      py::arg("addchild", nullptr), py::arg("indent", 0));
  // One text serves both cards, since they take the same parameters.
  const char* metric_doc =
      "Draws a metric card and returns what the markdown call returns.\n\nParameters\n----------\n"
      "label : str\n    Title line.\nvalue : str\n    The value, in large type.\nbgcolor : str\n"
      "    CSS colour of the box.\ndelta : str\n    Text of the delta line; none when empty.\n"
      "deltacolor : str\n    Colour of the delta; \"-\", False or a number below zero make it red.\n"
      "key : str\n    Suffix of the card's style classes.\nimg : str\n    Address of an image.\n"
      "imgdirection : str\n    \"left\" or \"right\": the side of the image.";
  // The defaults lean on card_of: a None delta gives the <br> line, a None key is replaced by one
  // made from the content, and an empty img is falsy, so the default "left" has no effect until an
  // image is given.
  module.offer("st_metric", &codegen::st_metric, metric_doc, py::arg("label"), py::arg("value"),
               py::arg("bgcolor"), py::arg("delta", nullptr), py::arg("deltacolor", nullptr),
               py::arg("key", nullptr), py::arg("img", ""), py::arg("imgdirection", "left"));
  // Nothing ties these defaults to those of st_metric; a change to one list has to be repeated in
  // the other for the cards to stay interchangeable.
  module.offer("st_metric_old", &codegen::st_metric_old, metric_doc, py::arg("label"), py::arg("value"),
               py::arg("bgcolor"), py::arg("delta", nullptr), py::arg("deltacolor", nullptr),
               py::arg("key", nullptr), py::arg("img", ""), py::arg("imgdirection", "left"));
}
