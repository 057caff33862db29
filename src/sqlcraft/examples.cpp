/*
 * Supplies sample data: a fixed set of tables with their column types, and a connection
 * configuration for when the secrets file cannot be used. tables gives the names, column_types
 * looks one table up, and columns takes its names from column_types, so the two cannot disagree.
 * The connection settings come from the file when it exists and parses, otherwise from the
 * built-in example.
 */
#include "sqlcraft/examples.h"

#include "platform/ui.h"
#include "python/control.h"
#include "python/values.h"

namespace sqlcraft::examples {
namespace {

struct Table {
  const char* name;
  std::initializer_list<std::pair<const char*, const char*>> columns;
};

const std::initializer_list<Table> kTables{
    {"clientes", {{"id", "INTEGER"}, {"nome", "VARCHAR"}, {"email", "VARCHAR"}, {"cidade", "VARCHAR"}}},
    {"pedidos",
     {{"id", "INTEGER"}, {"clientes_id", "INTEGER"}, {"data_pedido", "DATE"}, {"valor_total", "NUMERIC"}}},
    {"produtos", {{"id", "INTEGER"}, {"nome", "VARCHAR"}, {"preco", "NUMERIC"}, {"categoria", "VARCHAR"}}},
    {"itens_pedido",
     {{"id", "INTEGER"},
      {"pedidos_id", "INTEGER"},
      {"produtos_id", "INTEGER"},
      {"quantidade", "INTEGER"},
      {"preco_unitario", "NUMERIC"}}},
};

constexpr const char* kSecretsFile = ".streamlit/secrets.toml";

// Built afresh on each call, so a caller's changes do not reach the next one.
py::Object example_configuration() {
  py::Dict entry;
  entry["dialect"] = py::str("postgresql");
  entry["host"] = py::str("localhost");
  entry["port"] = py::integer(5432);
  entry["database"] = py::str("exemplo");
  entry["username"] = py::str("usuario");
  py::Dict connections;
  connections["exemplo"] = entry;
  py::Dict configuration;
  configuration["connections"] = connections;
  return configuration;
}

}  // namespace

// A missing file gives the example without a message; one that fails to load gives it after an
// error on the page. A parsed file is returned as it is, so a connections key is not guaranteed.
py::Object connections_file() {
  if (!py::truth(py::call(py::attribute("os.path", "exists"), {kSecretsFile})))
    return example_configuration();
  py::Object parsed = py::none();
  bool read = py::guard([&] { parsed = py::call(py::attribute("toml", "load"), {kSecretsFile}); },
                        [&](const py::Failure& failure) {
                          ui::error(std::string(kSecretsFile) + " não pode ser lido: " + failure.message);
                        });
  return read ? parsed : example_configuration();
}

std::vector<std::string> tables() {
  std::vector<std::string> names;
  for (const Table& table : kTables) names.emplace_back(table.name);
  return names;
}

// An unknown name gives an empty list, not an error, and so does columns.
std::vector<std::pair<std::string, std::string>> column_types(std::string_view name) {
  std::vector<std::pair<std::string, std::string>> types;
  for (const Table& table : kTables)
    if (table.name == name)
      for (const auto& [column, type] : table.columns) types.emplace_back(column, type);
  return types;
}

std::vector<std::string> columns(std::string_view table) {
  std::vector<std::string> names;
  for (const auto& [column, type] : column_types(table)) names.push_back(column);
  return names;
}

}  // namespace sqlcraft::examples
