// Who may change what on the user page.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace users::rules {

// Only a super-administrator makes super-administrators; the others choose among the rest.
std::vector<std::string> types_offered(std::string_view session_type);

bool may_edit_accounts(std::string_view session_type);  // add, edit and delete

// What a save on the page writes of an account.
enum class Write { record, password, grants };

struct Account {
  long long id = 0;
  std::string type;
};

// The refusal of a write, empty when the rule lets it through. `actor` and `target` are the
// accounts as stored at the moment of the write (`target` is none for a new account); a record
// write also names the type it gives the account. An administrator manages plain users and
// their own account; a developer changes no record, nor the passwords of an administrator or
// super-administrator.
std::optional<std::string> refusal(const Account& actor, const std::optional<Account>& target, Write what,
                                   std::string_view new_type = {});

}  // namespace users::rules
