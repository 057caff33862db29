/*
 * Draws the SQL wizard in Streamlit and keeps what the user has entered in the session state, from
 * which each run builds the screen anew. draw_wizard fills in missing state, has a connection and
 * a main table chosen, then draws the tabs; buttons there call back into functions that change the
 * lists of joins, columns and order. generate converts these lists to the plain structs of
 * query.h, builds the text and checks it, and draw_result shows what was stored. Callbacks may set
 * the keys of widgets because they run before drawing.
 */
#include "sqlcraft/wizard.h"

#include <algorithm>
#include <tuple>

#include "platform/db.h"
#include "platform/session.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "shared/code_editor.h"
#include "shared/page_frame.h"

namespace sqlcraft {
namespace {

// The key of the editor where the built query may be changed by hand.
constexpr const char* kEditedSql = "p_sql_editado";
constexpr const char* kJoinKinds[] = {"INNER", "LEFT", "RIGHT", "FULL"};

// A lenient read: an item that is not a dict and a key that is missing both give an empty text, so
// the converters below do not fail on incomplete items.
std::string member(py::Handle item, const char* key) {
  return py::is_dict(item) ? py::text_or_empty(py::call_method(item, "get", {key, ""})) : std::string();
}

// A state key's list, made when missing.
py::Object state_list(const char* key) {
  py::Object list = session::get(key, nullptr);
  // Callers append to and pop from the list returned here without setting it again, so a new one
  // is stored before it is handed out. A value that is not a list is replaced by an empty one.
  if (!py::is_list(list)) {
    list = py::List();
    session::set(key, list);
  }
  return list;
}

void start_state() {
  const std::initializer_list<std::pair<const char*, py::Value>> defaults{
      {"conexao_select", nullptr},          {"conexao_atual", nullptr}, {"tabela_principal", nullptr},
      {"tabela_principal_select", nullptr}, {"alias_principal", ""},    {"condicoes_where", ""},
      {"usar_group_by_automatico", true},   {"sql_gerado", ""},         {"modo_edicao_sql", false},
      {"resultado_validacao", nullptr}};
  // This runs at the start of each drawing, so only missing keys are filled; setting them
  // unconditionally would wipe the user's entries on each rerun.
  for (const auto& [key, value] : defaults)
    if (!session::has(key)) session::set(key, value);
  for (const char* key : {"joins", "colunas_selecionadas", "order_by", "group_by_manual"})
    if (!session::has(key)) session::set(key, py::List());
}

py::Object dict_of(std::initializer_list<std::pair<const char*, std::string>> items) {
  py::Dict dict;
  for (const auto& [key, value] : items) dict[key] = py::str(value);
  return dict;
}

// The connections of the secrets file, in their order.
py::List connections() {
  py::List names;
  py::guard(
      [&] {
        for (const std::string& name : db::connection_names()) names.append(py::str(name));
      },
      [&](const py::Failure& failure) { ui::error(failure.message); });
  return names;
}

struct Source {
  std::string table;
  std::string alias;
  // The raw name, not quoted: it fills the table select box of the columns tab and is stored with
  // a column; quoting happens when the expression is made.
  std::string qualifier() const { return alias.empty() ? table : alias; }
};

std::vector<Source> sources() {
  // The main table is put first even when it is empty, so callers may rely on all[0]; the joins
  // follow in the order they were added.
  std::vector<Source> all{{py::text_or_empty(session::get("tabela_principal")),
                           py::text_or_empty(session::get("alias_principal"))}};
  for (const Join& join : joins_from(state_list("joins"))) all.push_back({join.table, join.alias});
  return all;
}

struct TableColumn {
  std::string name;
  std::string type;
};

// The columns of a table of the wizard's connection; an error is shown and gives none.
std::vector<TableColumn> columns_of(const std::string& table) {
  std::vector<TableColumn> columns;
  if (table.empty()) return columns;
  py::guard(
      [&] {
        // With a table this Python function gives that table's columns; draw_wizard calls it with
        // the connection alone to list the tables.
        py::Rows rows(py::call(py::attribute("utils.library.util", "getTableMetadata"),
                               {session::get("conexao_atual"), table}));
        for (size_t r = 0; r < rows.size(); ++r)
          columns.push_back({rows.text_at(r, "name"), rows.text_at(r, "type")});
      },
      [&](const py::Failure& failure) { ui::error("Colunas de " + table + ": " + failure.message); });
  return columns;
}

std::vector<std::string> names_of(const std::vector<TableColumn>& columns) {
  std::vector<std::string> names;
  for (const TableColumn& column : columns) names.push_back(column.name);
  return names;
}

py::List list_of(const std::vector<std::string>& items) {
  py::List list;
  for (const std::string& item : items) list.append(py::str(item));
  return list;
}

long long user_id() {
  std::optional<session::User> user = session::user();
  return user ? user->id : 0;
}

// Callbacks: they run before the next run draws the wizard, so they may change its inputs.
void add_join(py::Object condition_key) {
  // The condition's key is handed over because draw_joins makes it from the table and alias, so it
  // changes with them. Without a chosen table nothing is added.
  std::string table = py::text_or_empty(session::get("wizard_join_tabela"));
  if (table.empty()) return;
  py::call_method(state_list("joins"), "append",
                  {dict_of({{"tipo", py::text_or_empty(session::get("wizard_join_tipo", "INNER"))},
                            {"tabela", table},
                            {"alias", py::text_or_empty(session::get("wizard_join_alias", ""))},
                            {"condicao", py::text_or_empty(session::get(py::text(condition_key), ""))}})});
  // Streamlit refuses to set a widget's key after the widget was drawn in the same run; here in
  // the callback it is still allowed. The next join then starts without the last alias.
  session::set("wizard_join_alias", "");
}

// Reads the aggregate under the key that draw_columns made for the column's type, with "Nenhuma"
// when nothing is stored there.
void add_column(py::Object aggregate_key) {
  std::string column = py::text_or_empty(session::get("wizard_coluna"));
  if (column.empty()) return;
  py::call_method(
      state_list("colunas_selecionadas"), "append",
      {dict_of({{"tabela", py::text_or_empty(session::get("wizard_coluna_origem"))},
                {"coluna", column},
                {"agregacao", py::text_or_empty(session::get(py::text(aggregate_key), "Nenhuma"))},
                {"alias", py::text_or_empty(session::get("wizard_coluna_alias", ""))}})});
  session::set("wizard_coluna_alias", "");
}

// Stores the chosen option as finished SQL text, so an entry keeps its wording even when the
// column it came from is later removed or given another alias.
void add_order() {
  std::string column = py::text_or_empty(session::get("wizard_ordem_coluna"));
  if (column.empty()) return;
  py::call_method(state_list("order_by"), "append",
                  {dict_of({{"coluna", column},
                            {"direcao", py::text_or_empty(session::get("wizard_ordem_direcao", "ASC"))}})});
}

void remove_item(py::Object key, py::Object index) {
  py::Object list = state_list(py::text(key).c_str());
  // The index was fixed when the button was drawn. Should the list have become shorter since, it
  // may lie past the end, where pop would raise: with two items, 1 removes the second and 2 does
  // nothing.
  if (py::as_int(index).value_or(-1) < static_cast<long long>(py::length(list)))
    py::call_method(list, "pop", {index});
}

std::vector<std::string> grouping() {
  // The preview in draw_grouping makes the same choice from the same key, so what is shown there
  // is what build receives.
  if (py::truth(session::get("usar_group_by_automatico", true)))
    return automatic_grouping(columns_from(state_list("colunas_selecionadas")));
  return texts_from(state_list("group_by_manual"));
}

// The text's own check, then the database's, on the chosen connection (EXPLAIN, rolled back).
void check(const std::string& sql) {
  auto [valid, message] = validate(sql);
  std::string connection = py::text_or_empty(session::get("conexao_atual"));
  // The database is asked only about a text that passed the local check, and without a connection
  // that check has the last word.
  if (valid && !connection.empty()) {
    auto [faulty, refusal] = db::Db(connection).check_syntax(sql);
    if (faulty) std::tie(valid, message) = std::pair<bool, std::string>(false, refusal);
  }
  session::set("resultado_validacao", py::tuple({valid, message}));
}

void generate() {
  // The inputs are read from the session state, and as a callback this runs before the page is
  // drawn, so draw_result shows the new text in the same run.
  std::string sql = build(
      py::text_or_empty(session::get("tabela_principal")), py::text_or_empty(session::get("alias_principal")),
      columns_from(state_list("colunas_selecionadas")), joins_from(state_list("joins")),
      py::text_or_empty(session::get("condicoes_where")), grouping(), order_from(state_list("order_by")));
  session::set("sql_gerado", sql);
  check(sql);
  // The editor starts again from the new text: the browser keeps an editor's text under its key,
  // and would send the old one back, so the new text gets an editor of its own.
  code_editor::reopen(kEditedSql);
}

void clear_callback() { clear_wizard(); }

// A listed item with a button that removes it.
void draw_items(const char* key, const std::vector<std::string>& lines) {
  // The lines must match the state list under key one to one and in order, since the position of a
  // line is the index that remove_item pops. That index is also part of the button's key,
  // wizard_remove_joins_0 for the first join, to keep the keys unique.
  for (size_t i = 0; i < lines.size(); ++i) {
    py::Object row = ui::columns(py::Value{0.9, 0.1});
    ui::in(py::item(row, 0), [&] { ui::code(lines[i], "sql"); });
    ui::in(py::item(row, 1), [&] {
      ui::button(":material/delete:",
                 {{"key", std::string("wizard_remove_") + key + "_" + std::to_string(i)},
                  {"on_click", py::callable("sqlcraft.sql_wizard.remove_item", &remove_item, py::str(key),
                                            py::integer(static_cast<long long>(i)))}});
    });
  }
}

void draw_joins(py::Handle tables) {
  std::vector<std::string> lines;
  for (const Join& join : joins_from(state_list("joins"))) {
    std::string line = join.kind + " JOIN " + quote_table(join.table);
    if (!join.alias.empty()) line += " AS " + quote_identifier(join.alias);
    if (!join.condition.empty()) line += " ON " + join.condition;
    lines.push_back(line);
  }
  draw_items("joins", lines);

  py::Object row = ui::columns(py::Value{0.2, 0.45, 0.35});
  ui::in(py::item(row, 0), [&] {
    py::List kinds;
    for (const char* kind : kJoinKinds) kinds.append(py::str(kind));
    ui::selectbox("Tipo", kinds, {{"key", "wizard_join_tipo"}});
  });
  ui::in(py::item(row, 1), [&] {
    ui::selectbox("Tabela", tables,
                  {{"index", nullptr}, {"key", "wizard_join_tabela"}, {"placeholder", "Escolha"}});
  });
  ui::in(py::item(row, 2), [&] { ui::text_input("Alias", {{"key", "wizard_join_alias"}}); });
  std::string table = py::text_or_empty(session::get("wizard_join_tabela"));
  if (table.empty()) return;
  std::string alias = py::text_or_empty(session::get("wizard_join_alias", ""));
  // Suggested against the first table of the query whose columns bear a join out, else the main one.
  std::vector<std::string> joined_columns = names_of(columns_of(table));
  std::vector<Source> all = sources();
  std::string suggestion = suggest_join(all[0].table, all[0].alias, names_of(columns_of(all[0].table)), table,
                                        alias, joined_columns);
  for (const Source& source : all)
    if (auto found = matching_join(source.table, source.alias, names_of(columns_of(source.table)), table,
                                   alias, joined_columns)) {
      // Stops at the first match, so an earlier table wins over a later one, the main table before
      // the joins, and the columns of the remaining tables are not fetched.
      suggestion = *found;
      break;
    }
  // Streamlit keeps an input's text under its key and uses the given value only at first. A key
  // with table and alias, as in wizard_join_condicao_pedidos_p, lets the input start from a new
  // suggestion when either changes.
  std::string condition_key = "wizard_join_condicao_" + table + "_" + alias;
  std::string condition =
      py::text_or_empty(ui::text_input("Condição", {{"value", suggestion}, {"key", condition_key}}));
  // A join of these kinds says on what it joins: without a condition there is nothing to add.
  bool stated = condition.find_first_not_of(" \t\r\n") != std::string::npos;
  ui::button(":material/add: Adicionar join",
             {{"key", "wizard_join_add"},
              {"disabled", !stated},
              {"help", stated ? py::none() : py::str("Informe a condição do join")},
              {"on_click", py::callable("sqlcraft.sql_wizard.add_join", &add_join, py::str(condition_key))}});
}

void draw_columns() {
  std::vector<std::string> lines;
  for (const Column& column : columns_from(state_list("colunas_selecionadas"))) {
    std::string line = column_expression(column);
    if (!column.alias.empty()) line += " AS " + quote_identifier(column.alias);
    lines.push_back(line);
  }
  draw_items("colunas_selecionadas", lines);

  std::vector<Source> all = sources();
  py::List qualifiers;
  for (const Source& source : all) qualifiers.append(py::str(source.qualifier()));
  py::Object row = ui::columns(py::Value{0.25, 0.3, 0.25, 0.2});
  std::string origin;
  ui::in(py::item(row, 0), [&] {
    origin = py::text_or_empty(ui::selectbox("Tabela", qualifiers, {{"key", "wizard_coluna_origem"}}));
  });
  std::string table;
  // Goes back from the qualifier to the table, since the metadata is looked up by table name.
  // Without a break, the last of two sources with the same qualifier counts.
  for (const Source& source : all)
    if (source.qualifier() == origin) table = source.table;
  std::vector<TableColumn> columns = columns_of(table);
  std::string chosen;
  ui::in(py::item(row, 1), [&] {
    std::vector<std::string> names{"*"};
    for (const TableColumn& column : columns) names.push_back(column.name);
    chosen = py::text_or_empty(
        ui::selectbox("Coluna", list_of(names), {{"index", nullptr}, {"key", "wizard_coluna"}}));
  });
  // Stays empty for the star and while no column is chosen.
  std::string type;
  for (const TableColumn& column : columns)
    if (column.name == chosen) type = column.type;
  // The aggregate's choices follow the column's type, and so does its key.
  const std::string aggregate_key = "wizard_agregacao_" + (chosen == "*" ? chosen : type);
  ui::in(py::item(row, 2), [&] {
    ui::selectbox("Agregação", list_of(aggregates_for(chosen, type)), {{"key", aggregate_key}});
  });
  ui::in(py::item(row, 3), [&] { ui::text_input("Alias", {{"key", "wizard_coluna_alias"}}); });
  ui::button(
      ":material/add: Adicionar coluna",
      {{"key", "wizard_coluna_add"},
       {"on_click", py::callable("sqlcraft.sql_wizard.add_column", &add_column, py::str(aggregate_key))}});
}

void draw_grouping() {
  ui::checkbox("Agrupar automaticamente pelas colunas sem agregação", {{"key", "usar_group_by_automatico"}});
  if (py::truth(session::get("usar_group_by_automatico", true))) {
    std::vector<std::string> automatic = automatic_grouping(columns_from(state_list("colunas_selecionadas")));
    if (!automatic.empty()) {
      std::string text = "GROUP BY ";
      for (size_t i = 0; i < automatic.size(); ++i) text += (i ? ", " : "") + automatic[i];
      ui::code(text, "sql");
    }
    return;
  }
  std::vector<std::string> options;
  for (const Source& source : sources())
    for (const TableColumn& column : columns_of(source.table))
      options.push_back(quote_table(source.qualifier()) + "." + quote_identifier(column.name));
  // A stored choice may name a table or alias that the query no longer has. It is added back to
  // the options because the widget's own selection, kept under the same key, must be among them.
  for (const std::string& chosen : texts_from(state_list("group_by_manual")))
    if (std::find(options.begin(), options.end(), chosen) == options.end()) options.push_back(chosen);
  ui::multiselect("Agrupar por", list_of(options), {{"key", "group_by_manual"}});
}

void draw_order() {
  std::vector<std::string> lines;
  for (const Order& order : order_from(state_list("order_by")))
    lines.push_back(order.column + " " + order.direction);
  draw_items("order_by", lines);
  std::vector<std::string> options;
  // ORDER BY can name an output alias, so an aliased column is offered by it: COUNT(*) AS total
  // appears as total. The remaining options are the plain columns of the query's tables.
  for (const Column& column : columns_from(state_list("colunas_selecionadas")))
    options.push_back(column.alias.empty() ? column_expression(column) : quote_identifier(column.alias));
  for (const Source& source : sources())
    for (const TableColumn& column : columns_of(source.table))
      options.push_back(quote_table(source.qualifier()) + "." + quote_identifier(column.name));
  py::Object row = ui::columns(py::Value{0.6, 0.4});
  ui::in(py::item(row, 0), [&] {
    ui::selectbox("Ordenar por", list_of(options), {{"index", nullptr}, {"key", "wizard_ordem_coluna"}});
  });
  ui::in(py::item(row, 1), [&] {
    ui::selectbox("Direção", py::Value{"ASC", "DESC"}, {{"key", "wizard_ordem_direcao"}});
  });
  ui::button(
      ":material/add: Adicionar ordem",
      {{"key", "wizard_ordem_add"}, {"on_click", py::callable("sqlcraft.sql_wizard.add_order", &add_order)}});
}

void draw_result() {
  ui::button(":material/play_arrow: Gerar SQL",
             {{"key", "wizard_gerar"},
              {"type", "primary"},
              {"on_click", py::callable("sqlcraft.sql_wizard.generate", &generate)}});
  std::string sql = py::text_or_empty(session::get("sql_gerado"));
  if (ui::toggle("Editar SQL", {{"key", "modo_edicao_sql"}})) {
    py::Dict options;
    options["key"] = py::str(code_editor::opening_key(kEditedSql));
    options["language"] = py::str("sql");
    options["auto_update"] = py::Value(true).object;
    long long height = page_frame::grid_height_of(session::get("height_of_grid")) - 250;
    // A height of zero or less is not passed on, which leaves the choice to the editor.
    if (height > 0) options["height"] = py::integer(height);
    std::string user = std::to_string(user_id());
    options["font_size"] = py::integer(settings::integer("sys_editor_font_size_" + user, 14));
    options["wrap"] = py::Value(settings::text("sys_editor_wrap_" + user, "False") == "True").object;
    py::Object edited = py::call_with(py::attribute("streamlit_ace", "st_ace"), {sql}, options);
    // A button is true only in the run that its click starts, so an edit reaches sql_gerado on
    // that click and is otherwise kept by the editor alone.
    if (ui::button(":material/check: Validar", {{"key", "wizard_validar"}})) {
      sql = py::text_or_empty(edited);
      session::set("sql_gerado", sql);
      // Checked before the result is read below, so the verdict shown in this run belongs to the
      // edited text.
      check(sql);
    }
  } else if (!sql.empty()) {
    ui::code(sql, "sql");
  }
  py::Object result = session::get("resultado_validacao");
  if (!result.is_none() && py::length(result) == 2) {
    if (py::truth(py::item(result, 0)))
      ui::success(py::text(py::item(result, 1)));
    else
      ui::error(py::text(py::item(result, 1)));
  }
}

}  // namespace

// Shared by the wizard, which passes its state lists, and the Python function gerar_sql, which
// passes its argument. The order of items is kept, and a value that is not a list gives an empty
// vector, not an error.
std::vector<Column> columns_from(py::Handle list) {
  std::vector<Column> columns;
  if (!py::is_list(list)) return columns;
  for (py::Handle item : list)
    columns.push_back(
        {member(item, "tabela"), member(item, "coluna"), member(item, "agregacao"), member(item, "alias")});
  return columns;
}

std::vector<Join> joins_from(py::Handle list) {
  std::vector<Join> joins;
  if (!py::is_list(list)) return joins;
  for (py::Handle item : list)
    joins.push_back(
        {member(item, "tipo"), member(item, "tabela"), member(item, "alias"), member(item, "condicao")});
  return joins;
}

std::vector<Order> order_from(py::Handle list) {
  std::vector<Order> order;
  if (!py::is_list(list)) return order;
  for (py::Handle item : list) order.push_back({member(item, "coluna"), member(item, "direcao")});
  return order;
}

std::vector<std::string> texts_from(py::Handle list) {
  std::vector<std::string> texts;
  if (!py::is_list(list)) return texts;
  for (py::Handle item : list) texts.push_back(py::text_or_empty(item));
  return texts;
}

// Sets keys that belong to widgets, so it has to run as a callback, before they are drawn.
// conexao_atual and tabela_principal are left out because draw_wizard sets them again from the
// selections before the tabs use them.
void clear_wizard() {
  session::set("conexao_select", nullptr);
  session::set("tabela_principal_select", nullptr);
  session::set("alias_principal", "");
  session::set("condicoes_where", "");
  session::set("sql_gerado", "");
  session::set("joins", py::List());
  session::set("colunas_selecionadas", py::List());
  session::set("order_by", py::List());
  session::set("group_by_manual", py::List());
  session::set("usar_group_by_automatico", true);
  session::set("modo_edicao_sql", false);
  session::set("resultado_validacao", nullptr);
  code_editor::reopen(kEditedSql);
}

void draw_wizard() {
  // Comes first: the widgets below take their starting values from these keys.
  start_state();
  std::string connection = py::text_or_empty(
      ui::selectbox("Conexão", connections(),
                    {{"index", nullptr}, {"key", "conexao_select"}, {"placeholder", "Escolha a conexão"}}));
  // Called on each way out, so the user can also start over when nothing is chosen or the tables
  // cannot be listed.
  auto clear_button = [] {
    ui::button("Limpar e Recomeçar",
               {{"key", "clear_button"},
                {"on_click", py::callable("sqlcraft.sql_wizard.clear_wizard", &clear_callback)}});
  };
  if (connection.empty()) {
    session::set("conexao_atual", nullptr);
    clear_button();
    return;
  }
  // columns_of and check read the connection from this key, so it is set before the tabs are
  // drawn.
  session::set("conexao_atual", connection);

  py::Object tables = py::List();
  bool listed = py::guard(
      [&] { tables = py::call(py::attribute("utils.library.util", "getTableMetadata"), {connection}); },
      [&](const py::Failure& failure) { ui::error("Conexão " + connection + ": " + failure.message); });
  if (!listed) {
    clear_button();
    return;
  }
  py::Object row = ui::columns(py::Value{0.7, 0.3});
  std::string table;
  ui::in(py::item(row, 0), [&] {
    table = py::text_or_empty(
        ui::selectbox("Tabela principal", tables,
                      {{"index", nullptr}, {"key", "tabela_principal_select"}, {"placeholder", "Escolha"}}));
  });
  ui::in(py::item(row, 1), [&] { ui::text_input("Alias", {{"key", "alias_principal"}}); });
  // Copies the selection to a key of its own, which sources and generate read. It has to happen
  // before the tabs, which look up the columns of this table.
  session::set("tabela_principal", table.empty() ? py::Value(nullptr) : py::Value(table));
  if (table.empty()) {
    clear_button();
    return;
  }

  py::Object tabs = ui::tabs(py::Value{"Joins", "Colunas", "Filtros", "Agrupamento", "Ordenação", "SQL"});
  ui::in(py::item(tabs, 0), [&] { draw_joins(tables); });
  ui::in(py::item(tabs, 1), [&] { draw_columns(); });
  ui::in(py::item(tabs, 2), [&] { ui::text_area("Condições (WHERE)", {{"key", "condicoes_where"}}); });
  ui::in(py::item(tabs, 3), [&] { draw_grouping(); });
  ui::in(py::item(tabs, 4), [&] { draw_order(); });
  ui::in(py::item(tabs, 5), [&] { draw_result(); });
  clear_button();
}

}  // namespace sqlcraft
