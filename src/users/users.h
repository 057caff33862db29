// The user administration page: the accounts grid and, for the selected account, its password,
// groups, dashboards, companies and API password.
#pragma once
#include "python/object.h"

namespace users {

void draw_page();

// The password form of one account; saves the stored form of the new password.
void password_form(long long account);

}  // namespace users
