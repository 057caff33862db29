// Where the bind parameters (:name) of an SQL text are. One set of rules for the database
// layer and the code generator: strings, quoted identifiers, comments, dollar quotes and
// `::` casts are skipped; a name is an identifier (any non-ASCII letter counts, so `:mês`
// is one name).
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace sql {

struct Bind {
  size_t start;  // byte offset of the colon
  size_t end;    // one past the name
  std::string name;
};

enum class Names {
  plain,   // :name
  dotted,  // also :SESSION.field and :name[key] as generated code writes them
};

std::vector<Bind> find_binds(std::string_view text, Names names = Names::plain);

// The pieces of a script between the semicolons that are not inside strings or comments.
std::vector<std::string_view> split_statements(std::string_view text);

// What a text leaves open at its end.
enum class Open { nothing, string, identifier, comment, dollar_quote };

// The shape of a text outside its strings, quoted names and comments.
struct Outline {
  Open open = Open::nothing;
  bool balanced = true;                           // parentheses
  size_t statements = 0;                          // pieces between semicolons with code in them
  size_t first_code = std::string_view::npos;     // where the first of it starts
};
Outline outline(std::string_view text);

}  // namespace sql
