// The accounts that the login reads and the first super-administrator it writes.
#pragma once
#include "python/object.h"

namespace accounts {

// Active accounts whose login equals `login` ignoring letter case, taken literally: a frame of
// id, login, password, type, fullname, externaluser, dashboarddefault_id.
py::Object search(py::Handle login);

// Whether any account has the type "superadmin", whatever its login or state: once one was
// made, first start never shows again.
bool superadmin_exists();

// Adds the account "superadmin" with the stored password form, unless a super-administrator
// exists by then (two first-start forms sent together make one account).
void create_superadmin(std::string_view stored_password);

}  // namespace accounts
