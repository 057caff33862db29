// A download button of a frame as an Excel workbook, built only when the button is pressed.
#pragma once
#include <string>

#include "python/object.h"

namespace workbook_download {

// The workbook is made from `frame` as it is now, the frame of this run's choices, when the
// user presses the button; drawing the button costs nothing. A failure to build it shows
// under the button at once and, with its cause, beside the button on the next run.
void button(py::Object frame, const std::string& file_name, const std::string& key,
            const std::string& help = "");

}  // namespace workbook_download
