// The login screen: the first-start form or the login form, and what follows a login.
#pragma once

namespace login_screen {

// Draws the screen into the current run; `admin_exists` false asks for the first
// super-administrator's password instead of a login.
void draw(bool admin_exists);

}  // namespace login_screen
