// The frame of every administration page: the application menu, the page's label in
// `current_dash`, and who may enter. A refused session sees the menu and the refusal only:
// the page has drawn and written nothing of its own by then.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/db.h"
#include "platform/session.h"

namespace page_frame {

// Who may enter a page, each with the refusal the pages show.
enum class Admits {
  admins_and_developers,  // warning "Ops! Somente administradores e desenvolvedores ..."
  editor,                 // the widget editor: warning "Ops! Permission denied"
  all_but_plain_users,    // the configuration page: error "Ops! Permissão negada"
  logged_in,              // the profile page: every session user
};

enum class Menu { top, sidebar };

// The menu of the menu module; without a login it leads to the login screen and ends the run.
void menu(Menu where = Menu::top);

// The session user brought in line with the account as stored now, on every run, so that an
// open tab outlives no revocation: a session whose account is gone, inactive or logged out
// elsewhere (a ban, a new password) loses its login; a changed type is taken over.
void account_as_stored();

// What the menu of every page runs first: account_as_stored(), and the logged-in rule left as
// the session's access check, which a page of a narrower rule replaces with its own (admit).
void settle_menu_login();

// The rule, after the menu: a refused session gets its refusal and the run ends. Leaves the
// rule as the session's access check. Returns the admitted session user.
session::User admit(Admits admits);

// The menu (which brings the session user in line with the account), `current_dash` set to
// `label` (left alone when empty), then admit(admits).
session::User open_page(std::string_view label, Admits admits = Admits::admins_and_developers,
                        Menu where = Menu::top);

// Session keys: the digest of the remembered login this session came in by (none without
// one), and the check that the framework's runner asks before a callback and before a
// fragment's rerun of its own (utils.library.access_gate).
inline constexpr const char* login_digest_key = "_login_digest";
inline constexpr const char* access_check_key = "_access_check";

// Makes the session a visitor's: for an account deactivated, deleted or logged out elsewhere.
void forget_login();

// Leaves `check` (no arguments; true while the page may still be drawn; it draws nothing) as
// the session's access check.
void leave_access_check(py::Object check);

// For a write: the refusal when the session user's account, as stored now and locked for
// `db`'s transaction, is gone, inactive or no longer passes the rule; empty when it passes.
std::optional<std::string> stored_refusal(const db::Db& db, Admits admits);
// The same, the refusal shown: true when the account passes.
bool still_admitted(const db::Db& db, Admits admits);
// A record form's check (mode, values, where) on a page for administrators and developers:
// raises the refusal.
void check_staff_write(py::Object mode, py::Object values, py::Object where);

// A user's own text (a full name, a login, a group name) for a sentence or a title that the
// framework draws as markdown: it shows as typed, never as a link, an image or an emphasis.
std::string literal(std::string_view text);

// Whether a session user of this type passes the rule.
bool admitted(Admits admits, std::string_view type);

// The user's grid height setting of the administration pages and editors: 300 when not set,
// and when it is no positive whole number a frame can be given (the editor's input has no
// bounds).
long long grid_height(long long user);
// The same rule for the setting as its input holds it (session "height_of_grid").
long long grid_height_of(py::Handle value);

}  // namespace page_frame
