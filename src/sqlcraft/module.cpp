// utils.library.sqlcraft: the SQL wizard and its helpers.
#include <utility>

#include "platform/ui.h"
#include "python/callable.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/module.h"
#include "python/values.h"
#include "sqlcraft/examples.h"
#include "sqlcraft/query.h"
#include "sqlcraft/wizard.h"

namespace {

// The argument kinds that expect knows. A kind added here needs its own name in the choice below,
// since whatever is neither text nor dict falls through to "list".
enum class Expected { text, dict, list };

// The argument checks of the annotations: exactly a str, a dict or a list.
void expect(const char* name, py::Handle value, Expected expected) {
  const char* type = expected == Expected::text ? "str" : expected == Expected::dict ? "dict" : "list";
  py::Object exact = py::attribute("builtins", type);
  // Compares the type object itself, not isinstance: an instance of a dict subclass, such as an
  // OrderedDict, is refused even though Python code would take it for a dict.
  if (py::type_of(value).is(exact)) return;
  // For an integer given as tabela the text reads: Argument 'tabela' has incorrect type (expected
  // str, got int).
  py::raise("TypeError", std::string("Argument '") + name + "' has incorrect type (expected " + type +
                             ", got " + py::type_name(value) + ")");
}

py::List texts(const std::vector<std::string>& items) {
  py::List list;
  for (const std::string& item : items) list.append(py::str(item));
  return list;
}

py::Object carregar_conexoes() { return sqlcraft::examples::connections_file(); }

// The connection is checked for its type and not read further, so an empty dict serves as well as
// a filled one; sugerir_condicao_join counts on that.
py::List listar_tabelas(py::Object conexao) {
  expect("conexao", conexao, Expected::dict);
  return texts(sqlcraft::examples::tables());
}

py::List obter_colunas_tabela(py::Object conexao, py::Object tabela) {
  expect("conexao", conexao, Expected::dict);
  expect("tabela", tabela, Expected::text);
  return texts(sqlcraft::examples::columns(py::text(tabela)));
}

py::Dict obter_tipos_colunas(py::Object tabela) {
  expect("tabela", tabela, Expected::text);
  py::Dict types;
  for (const auto& [column, type] : sqlcraft::examples::column_types(py::text(tabela)))
    types[py::str(column)] = py::str(type);
  return types;
}

// Looks up the columns of both tables through obter_colunas_tabela and leaves the choice to
// suggest_join, which falls back on a guessed name, so the caller gets a condition even when no
// columns match.
std::string sugerir_condicao_join(py::Object tabela1, py::Object alias1, py::Object tabela2,
                                  py::Object alias2) {
  expect("tabela1", tabela1, Expected::text);
  expect("alias1", alias1, Expected::text);
  expect("tabela2", tabela2, Expected::text);
  expect("alias2", alias2, Expected::text);
  // An empty dict passes the check of conexao in obter_colunas_tabela, which needs no more of it.
  py::Dict none;
  std::vector<std::string> columns1, columns2;
  for (py::Handle c : obter_colunas_tabela(none, tabela1)) columns1.push_back(py::text(c));
  for (py::Handle c : obter_colunas_tabela(none, tabela2)) columns2.push_back(py::text(c));
  return sqlcraft::suggest_join(py::text(tabela1), py::text(alias1), columns1, py::text(tabela2),
                                py::text(alias2), columns2);
}

py::List sugerir_agregacoes_para_coluna(py::Object coluna, py::Object tipo_coluna) {
  expect("coluna", coluna, Expected::text);
  expect("tipo_coluna", tipo_coluna, Expected::text);
  return texts(sqlcraft::aggregates_for(py::text(coluna), py::text(tipo_coluna)));
}

// The pair from validate becomes a Python tuple, so a faulty text is reported as (False, message)
// and not raised; an argument that is not a str raises TypeError.
py::Object validar_sql(py::Object sql) {
  expect("sql", sql, Expected::text);
  auto [valid, message] = sqlcraft::validate(py::text(sql));
  return py::tuple({valid, message});
}

// Takes the grouping as given and does not derive it: a caller that mixes plain and aggregated
// columns has to list the plain ones in group_by itself, where the wizard can use
// automatic_grouping.
std::string gerar_sql(py::Object tabela_principal, py::Object alias_principal,
                      py::Object colunas_selecionadas, py::Object joins, py::Object condicoes_where,
                      py::Object group_by, py::Object order_by) {
  expect("tabela_principal", tabela_principal, Expected::text);
  expect("alias_principal", alias_principal, Expected::text);
  // columns_from turns a non-list into an empty vector, so without this check a wrong argument
  // would quietly build SELECT * instead of raising. Items inside the list are not checked: one
  // that is not a dict reads as empty texts.
  expect("colunas_selecionadas", colunas_selecionadas, Expected::list);
  expect("joins", joins, Expected::list);
  expect("condicoes_where", condicoes_where, Expected::text);
  expect("group_by", group_by, Expected::list);
  expect("order_by", order_by, Expected::list);
  return sqlcraft::build(py::text(tabela_principal), py::text(alias_principal),
                         sqlcraft::columns_from(colunas_selecionadas), sqlcraft::joins_from(joins),
                         py::text(condicoes_where), sqlcraft::texts_from(group_by),
                         sqlcraft::order_from(order_by));
}

void sql_wizard() { sqlcraft::draw_wizard(); }

// The annotations of an offered function, kept as texts.
void annotate(py::Module& module, const char* name,
              std::initializer_list<std::pair<const char*, const char*>> params, const char* returns) {
  // Reads the function back from the module's globals, so module.offer must have run for this name
  // first.
  py::Object function = module.globals()[name];
  py::Object parameter = py::attribute("inspect", "Parameter");
  py::List parameters;
  py::Dict annotations;
  for (const auto& [param, annotation] : params) {
    // Parameters go into the signature in the order listed, which therefore has to follow the
    // order of the py::arg names in the offer.
    parameters.append(py::call(parameter, {param, py::get(parameter, "POSITIONAL_OR_KEYWORD")},
                               {{"annotation", annotation}}));
    annotations[param] = py::str(annotation);
  }
  annotations["return"] = py::str(returns);
  // inspect.signature takes __signature__ when a callable has one, so help and similar tools see
  // these names and types; __annotations__ below serves code that reads the annotations directly.
  py::set(function, "__signature__",
          py::call(py::attribute("inspect", "Signature"), {parameters}, {{"return_annotation", returns}}));
  py::set(function, "__annotations__", annotations);
}

}  // namespace

QORVA_MODULE(sqlcraft) {
  module.imports({{"streamlit", nullptr, "st"},
                  {"pandas", nullptr, "pd"},
                  {"toml"},
                  {"os"},
                  {"streamlit_ace", "st_ace"},
                  {"utils.library.param", "get_Param"},
                  {"utils.library.util", "getTableMetadata"},
                  {"typing", "Dict"},
                  {"typing", "List"},
                  {"typing", "Optional"},
                  {"typing", "Tuple"},
                  {"typing", "Any"}});

  // Each offer is followed by its annotate, which looks the function up by the same name; a
  // renamed function needs both calls changed together.
  module.offer("carregar_conexoes", &carregar_conexoes,
               "The secrets file as toml reads it, or an example configuration when there is none.");
  annotate(module, "carregar_conexoes", {}, "Dict");
  module.offer("listar_tabelas", &listar_tabelas, "The example tables.", py::arg("conexao"));
  annotate(module, "listar_tabelas", {{"conexao", "Dict"}}, "List[str]");
  module.offer("obter_colunas_tabela", &obter_colunas_tabela, "The columns of an example table.",
               py::arg("conexao"), py::arg("tabela"));
  annotate(module, "obter_colunas_tabela", {{"conexao", "Dict"}, {"tabela", "str"}}, "List[str]");
  module.offer("obter_tipos_colunas", &obter_tipos_colunas, "The column types of an example table.",
               py::arg("tabela"));
  annotate(module, "obter_tipos_colunas", {{"tabela", "str"}}, "Dict[str, str]");
  module.offer("sugerir_condicao_join", &sugerir_condicao_join,
               "A join condition for two tables under their aliases: the column of one named after the other "
               "with \"_id\", pointing at its id.",
               py::arg("tabela1"), py::arg("alias1"), py::arg("tabela2"), py::arg("alias2"));
  annotate(module, "sugerir_condicao_join",
           {{"tabela1", "str"}, {"alias1", "str"}, {"tabela2", "str"}, {"alias2", "str"}}, "str");
  module.offer("sugerir_agregacoes_para_coluna", &sugerir_agregacoes_para_coluna,
               "The aggregates for a column of a database type, \"Nenhuma\" first.", py::arg("coluna"),
               py::arg("tipo_coluna"));
  annotate(module, "sugerir_agregacoes_para_coluna", {{"coluna", "str"}, {"tipo_coluna", "str"}},
           "List[str]");
  module.offer("validar_sql", &validar_sql,
               "(True, \"SQL válido\"), or (False, the findings one per line) for a SELECT text.",
               py::arg("sql"));
  annotate(module, "validar_sql", {{"sql", "str"}}, "Tuple[bool, str]");
  module.offer(
      "gerar_sql", &gerar_sql,
      "The SELECT text of a main table and alias, columns ({tabela, coluna, agregacao, alias}), joins "
      "({tipo, tabela, alias, condicao}), a condition, the grouping and the order ({coluna, direcao}), "
      "ending with \";\".",
      py::arg("tabela_principal"), py::arg("alias_principal"), py::arg("colunas_selecionadas"),
      py::arg("joins"), py::arg("condicoes_where"), py::arg("group_by"), py::arg("order_by"));
  annotate(module, "gerar_sql",
           {{"tabela_principal", "str"},
            {"alias_principal", "str"},
            {"colunas_selecionadas", "List[Dict]"},
            {"joins", "List[Dict]"},
            {"condicoes_where", "str"},
            {"group_by", "List[str]"},
            {"order_by", "List[Dict]"}},
           "str");

  // A fragment that opens the large dialog "SQL Wizard".
  py::Object wizard = py::callable("sqlcraft.sql_wizard", &sql_wizard);
  module.set("sql_wizard", ui::fragment(ui::dialog("SQL Wizard", wizard, {{"width", "large"}})));
}
