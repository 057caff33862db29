// The grids and data frames that the dashboard drew in its last run, each with the query
// result that feeds it: the session lists wdg_columns_def (one entry per widget drawn) and
// columns_def (one {frame name: columns} per query result), which generated code fills.
#pragma once
#include <string>
#include <vector>

#include "python/object.h"

namespace viewer {

struct ShownFrame {
  size_t n;  // the entry's place in wdg_columns_def, from 1
  std::string name;
  std::string widget_id;
  std::string datasource;
  // The code of the dashboard that drew it (an embedded or dialog dashboard's own), under which
  // its height, columns and export choice are stored.
  std::string dashboard;
  // The scope its dashboard ran in (viewer/names.h): "" for the page's own; an embedding's,
  // which the session keys of the widget carry.
  std::string scope;
  // The last pair of columns_def that feeds the widget, of its own dashboard and scope when
  // there is one:
  // its frame is named `frame`, or the datasource is that name followed by "_styled".
  bool fed = false;
  std::string frame;
  py::Object columns = py::none();  // the frame's column names, a list
};

// A list missing from the session (a plain-source dashboard, one never built) counts as empty.
// An entry that names no dashboard belongs to `page_dashboard`, the code of the page's own.
std::vector<ShownFrame> shown_frames(py::Handle columns_def, const std::string& page_dashboard);

// The texts of a list of column names.
std::vector<std::string> texts(py::Handle list);

}  // namespace viewer
