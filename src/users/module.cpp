// utils.pyx._user_console: the user administration page.
#include "python/module.h"
#include "python/values.h"
#include "users/users.h"

namespace {

void _init_user_console() { users::draw_page(); }

void _informarSenha(py::Object userid) { users::password_form(py::whole(userid)); }

}  // namespace

QORVA_MODULE(_user_console) {
  module.offer("_init_user_console", &_init_user_console, "Draws the user administration page.");
  module.offer("_informarSenha", &_informarSenha, "Draws the password form of one account.",
               py::arg("userid"));
}
