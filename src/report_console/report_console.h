// The report administration page: the report browser, the import, and for the selected report
// its save points, its test print, its export and the 'Report' dialog with its two editors.
#pragma once
#include "python/classes.h"
#include "shared/drafts.h"

namespace report_console {

// The report as the drafts, save points, export and import see it.
const drafts::Kind& report_kind();

void draw_page();

// The browser's selection handler: brwDynType_Selection(*args, **kwargs), the page's browser bound.
void on_select(py::Object crud, py::VarArgs args, py::VarKwargs kwargs);
// The upload field's change handler.
void import_upload(py::Object crud);

// Dialog bodies, bound to the page's browser and the selected report.
void edit_dialog(py::Object crud, py::Object row);
void savepoints_dialog(py::Object crud, py::Object report);

// The two views of the 'Report' dialog.
void query_editor(const py::Object& crud, long long report);
void body_editor(const py::Object& crud, long long report);

// The session user's id (0 without one).
long long user_id();

}  // namespace report_console
