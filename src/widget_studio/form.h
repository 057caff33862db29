// The widget form and the code dialog of the widget editor, as the editor page opens them.
//
//   widget_form::Opening edit{widget_form::Mode::update, selected, widget_dashboard, next_sequence};
//   ui::in(form_column, [&] { widget_form::show_form(browser.python(), edit); });
//
// Both take the page's browser of dashboard_widget (a Crud): the form runs its reads on the
// browser's connection and hands a new row's id to it; the dialog reads the selected row.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "python/module.h"
#include "python/object.h"

namespace widget_form {

using Id = long long;

enum class Mode { creation, update, update_only, remove, view };
// "CREATION", "UPDATE", "UPDATEONLY", "DELETE", "VIEW".
const char* mode_name(Mode mode);

struct Opening {
  Mode mode = Mode::creation;
  // The widget shown; for a copy (creation with a widget), the widget copied; none for a new one.
  std::optional<Id> widget;
  // The dashboard the widget belongs to (a copy goes to the edited dashboard).
  Id dashboard = 0;
  long long sequence = 1;           // for a new widget or a copy
  long long indent = 0;             // for a new widget
  std::optional<std::string> kind;  // a kind preset by the quick-insert toolbar
};

// Draws the form as a fragment in the current container. A save reruns the whole page.
void show_form(py::Handle browser, const Opening& opening);

// Opens the code dialog "Manutenção" of a widget.
void show_code_dialog(py::Handle browser, Id widget, Id dashboard);
// Whether the code dialog of `widget`, opened now, is the one a press on a page an earlier server
// drew was made in (ui::reopens): then it is to be opened again, to take the press. Called where
// the dialog would be opened, just before; true only once in a run.
bool code_dialog_reopens(py::Handle browser, Id widget, Id dashboard);

// The form's Sequence and Ident inputs of these widgets start again from the stored row: call
// it after moving widgets or changing their indent, or the next save would undo the change.
void forget_position(const std::vector<Id>& widgets);

// The module-level functions of the form, offered by the editor module:
// coletar_docs_propriedades, get_signature_details, list_methods (the parameter catalogue) ...
void offer_catalogue(py::Module& module);
// ... validar_string (the widget name rule) ...
void offer_name_rule(py::Module& module);
// ... and showForm(brw_widget, openingmode, ...), show_form_code(brw_widget, idselecionado,
// dashboardid): the two entries with the page's browser as first argument, for pages written in
// Python and for tests.
void offer_entries(py::Module& module);

}  // namespace widget_form
