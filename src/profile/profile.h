// The profile page of the signed-in user.
#pragma once

namespace profile {
void draw_page();
}
