// The accounts that the login reads and the first super-administrator it writes.
#pragma once
#include "python/object.h"

namespace accounts {

// Active accounts whose login equals `login` ignoring letter case, taken literally: a frame of
// id, login, password, type, fullname, externaluser, dashboarddefault_id.
py::Object search(py::Handle login);

// Whether the installation was ever set up: any account at all, whatever its login, type or
// state. Only an installation without one offers the first start; the database keeps an active
// super-administrator once there is one, so no renaming, demotion or deactivation reopens it.
bool installation_set_up();

// Adds the account "superadmin" with the stored password form, unless an account exists by then
// (two first-start forms sent together make one account).
void create_superadmin(std::string_view stored_password);

}  // namespace accounts
