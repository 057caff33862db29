// utils.pyx._profile_page: the user's own profile page.
#include "python/module.h"
#include "profile/profile.h"

namespace {
void _profile_page() { profile::draw_page(); }
}  // namespace

QORVA_MODULE(_profile_page) {
  module.offer("_profile_page", &_profile_page, "Draws the profile page of the session user.");
}
