// The live session viewer: the other browser sessions of the server, refreshed every 5 seconds.
#pragma once

namespace session_viewer {
void draw_page();
}
