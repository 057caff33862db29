// The database, through the host's Db: named connections, bind values, frames.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "python/control.h"
#include "python/function_ref.h"
#include "python/object.h"
#include "python/values.h"

namespace db {

// Bind values or column values: {{"id", 7}, {"name", "x"}}, or a dictionary built at run time.
struct Binds {
  Binds(py::Kwargs items = {}) : dict(py::make_dict(items)) {}
  Binds(py::Dict items) : dict(std::move(items)) {}
  py::Dict dict;
};

class Db {
 public:
  // "" means the system database; other names are connections of the secrets file.
  explicit Db(std::string_view connection = "");
  // Wraps a Db object made elsewhere (a transaction's, a browser's).
  explicit Db(py::Object python) : db_(std::move(python)) {}

  py::Object frame(std::string_view sql, const Binds& binds = {}) const;
  py::Rows rows(std::string_view sql, const Binds& binds = {}) const;
  void run(std::string_view sql, const Binds& binds = {}) const;  // statements without rows
  // The `returning` columns of the new row (a frame); nullptr returns nothing.
  py::Object insert(std::string_view table, const Binds& fields, const char* returning = "id") const;
  void update(std::string_view table, const Binds& fields, const Binds& conditions) const;
  void remove(std::string_view table, const Binds& conditions) const;
  // (faulty, message); never leaves a change behind.
  std::pair<bool, std::string> check_syntax(std::string_view sql) const;

  py::Handle python() const { return db_; }

 private:
  py::Object db_;
};

// A write the database refused for one of the table's rules, as the database tells it.
struct Violation {
  enum Rule { unique, required, reference, referenced, check } rule;
  std::string columns;  // "login" for a key on lower(login); empty when not told
  std::string values;
  std::string constraint;
};
// The rule a failure broke; nullopt for any other failure.
std::optional<Violation> violation(const py::Failure& failure);
// The sentence of a refusal by one of our own database rules (states "QVnnn"), as it stands.
std::optional<std::string> own_refusal(const py::Failure& failure);
// What went wrong, in words for a broken rule ("Valor já em uso: login = ana"), else the
// failure's own message; as markdown to draw, what the database quotes escaped so it shows as typed.
std::string refusal_text(const py::Failure& failure);

// The names of the connections of the installation's secrets file, in their order, read afresh
// once the file changed; raises when the file cannot be read.
std::vector<std::string> connection_names();

// Runs `body` on one connection; its writes commit together, or none when it raises.
void transaction(py::FunctionRef<void(Db&)> body, std::string_view connection = "");
// The same on the connection of `outer` (a browser's database object).
void transaction(const Db& outer, py::FunctionRef<void(Db&)> body);

}  // namespace db
