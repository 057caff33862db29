// Who may change what on the user page.
#pragma once
#include <string_view>
#include <vector>

namespace users::rules {

// A developer sees every account but changes none: nor may they set the password or the API
// password of an administrator or super-administrator.
bool may_set_passwords(std::string_view session_type, std::string_view account_type);

// Only a super-administrator makes super-administrators; the others choose among the rest.
std::vector<std::string> types_offered(std::string_view session_type);

bool may_edit_accounts(std::string_view session_type);  // add, edit and delete

}  // namespace users::rules
