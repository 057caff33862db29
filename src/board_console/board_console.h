// The dashboard list: the dashboards with their record form, their grants to users and groups,
// the way into the widget editor, compiling, and export and import by public id.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "shared/drafts.h"

namespace board_console {

using Id = long long;

// A dashboard row followed by its widgets, as export and import write and read them.
const drafts::Kind& dashboard_kind();

// Compiles one dashboard: its generated source is checked and stored with a save point, and
// its widgets lose their unpublished mark, all together. Gives what went wrong, if anything.
std::optional<std::string> compile(Id dashboard);

struct Compiled {
  size_t compiled = 0;
  std::vector<Id> skipped;            // stored code and no widgets: a package delivered it
  std::vector<std::string> failures;  // one line per dashboard that did not compile
};
// Compiles these dashboards in turn; a failure is noted and the next one goes on.
Compiled compile_all(const std::vector<Id>& dashboards);
// Every dashboard whose name does not start with "#".
std::vector<Id> every_dashboard();

void draw_page();

}  // namespace board_console
