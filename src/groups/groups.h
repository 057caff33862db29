// The user group administration page.
#pragma once

namespace groups {
void draw_page();
}
