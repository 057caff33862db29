/*
 * Draws the whole pivot page: settings on the left, the computed table on the right, and
 * correlations below. The settings widgets produce a Choices, pivot_table turns it into a frame,
 * and that frame feeds the correlations, the styled display and the download. Widget state lives
 * in the session under control_key names, the same ones a loaded layout writes, so a renamed
 * control must be renamed in both places. The steps depend on ui::stop() ending the run: after a
 * missing frame, incomplete choices, a failure or an empty table, nothing further is drawn.
 */
#include "pivot/table_view.h"

#include <string>
#include <vector>

#include "pivot/compute.h"
#include "pivot/layouts.h"
#include "platform/frame.h"
#include "platform/frame_ops.h"
#include "platform/session.h"
#include "platform/ui.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "shared/workbook_download.h"

namespace pivot {
namespace {

using layouts::control_key;
using layouts::handed_over;

// A correlation is a square of the table's rows or columns: past this many it is not computed,
// and a note says so.
constexpr size_t most_correlated = 1000;

py::Object helper(const char* name) { return py::attribute("utils.library.common", name); }

// Options keep the order of the table, so its first entry is what a selector shows before anything
// is chosen.
py::List labels_of(const auto& table) {
  py::List labels;
  for (const auto& entry : table) labels.append(py::str(entry.label));
  return labels;
}

// `filters` is filled while the widgets are drawn and then handed to choices.filters; it is also
// what a layout save receives.
struct Settings {
  Choices choices;
  py::Dict filters;
};

Settings draw_settings(py::Handle left, py::Handle frame) {
  Settings s;
  py::Object columns = frame::labels(frame);
  ui::in(left, [&] {
    s.choices.rows = ui::multiselect("'Linhas'", columns, {{"key", control_key("linhas")}});
    s.choices.columns = ui::multiselect("'Colunas'", columns, {{"key", control_key("colunas")}});
    s.choices.values = ui::multiselect("'Valores'", columns, {{"key", control_key("valores")}});
    // One aggregation is pushed per value field, in the same order, because pivot_table pairs the
    // two lists by position.
    for (py::Handle value : s.choices.values) {
      std::string name = py::text(value);
      py::Object label = ui::selectbox("'Operação para " + name + "'", labels_of(aggregations),
                                       {{"key", control_key("aggfunc_" + name)}});
      s.choices.aggregations.push_back(&aggregation(py::text(label)));
    }
    ui::subheader("'Filtros'");
    // Every column of the frame can be filtered, whether or not it is used in the pivot.
    for (py::Handle column : columns) {
      std::string name = py::text(column);
      const Operator& op = filter_operator(py::text(ui::selectbox(
          "'Filtro para " + name + "'", labels_of(operators), {{"key", control_key("filter_" + name)}})));
      // Without an operator the column gets neither a value input nor an entry in the filters.
      if (op.test == Test::none) continue;
      py::Object value = ui::text_input("'Valor para " + name + "'", {{"key", control_key("value_" + name)}});
      if (op.numeric) {
        // A text that is no number, such as "abc" for a numeric operator, shows an error and
        // leaves this filter out; the table is still computed with the others.
        value = frame::number_or_none(value);
        if (value.is_none()) {
          ui::error("Valor inválido para " + name + ". Deve ser numérico.");
          continue;
        }
      }
      s.filters[column] = py::Value{py::str(op.label), py::Value(value)}.object;
    }
  });
  s.choices.filters = s.filters;
  return s;
}

// One correlation matrix, of the columns or of the rows ("colunas", "linhas"); a matrix pandas
// cannot compute shows nothing.
void draw_correlation(py::Handle table, const std::string& of, size_t count, bool transposed) {
  // The matrix has count × count cells: 1000 is still computed, up to a million cells, and 1001
  // gets the note.
  if (count > most_correlated) {
    ui::caption("Correlação entre " + of + " não calculada: a tabela tem mais de 1.000 " + of + ".");
    return;
  }
  py::guard(
      [&] {
        py::Object matrix = transposed ? frame::row_correlation(table) : frame::column_correlation(table);
        if (!frame::is_empty(matrix)) ui::element("write", {"Correlação entre " + of + ":", matrix});
      },
      [](const py::Failure&) {});
}

void draw_correlations(py::Handle table) {
  // Each limit applies to the side that is correlated, so a long table with few columns still gets
  // its column matrix.
  draw_correlation(table, "colunas", py::length(table.attr("columns")), false);
  draw_correlation(table, "linhas", frame::length(table), true);
}

}  // namespace

void draw_pivot_table(py::Object df) {
  py::Object columns = ui::columns(py::Value{0.3, 0.7});
  py::Object left = columns[0], right = columns[1];
  if (df.is_none()) {
    ui::error("Ops! Preciso de uma base de dados para montar uma tabela dinâmica");
    ui::stop();
  }
  ui::subheader("Tabela Dinâmica: " + handed_over("dash_name_pivotview"));
  ui::write(handed_over("dash_pivotview") + " - " + handed_over("name_pivotview"));

  // Reserves the spot above the settings. The layout controls can be drawn only after
  // draw_settings, since they need the filters it collects, yet they appear before them on the
  // page.
  py::Object layouts_place;
  ui::in(left, [&] {
    ui::header("'Configurações'");
    layouts_place = ui::container();
  });
  ui::in(ui::expander(":material/folder_open: 'Dados Originais'", {{"expanded", false}}), [&] {
    ui::element("dataframe", {df}, {{"hide_index", true}, {"width", "stretch"}});
    workbook_download::button(df, "pivotview_original.xlsx", control_key("downloadoriginal"));
  });

  Settings settings = draw_settings(left, df);
  layouts::draw(layouts_place, df, settings.filters);

  const Choices& c = settings.choices;
  // pivot_table would answer such choices with the filtered rows unpivoted, so the page asks for a
  // selection instead.
  if ((!py::truth(c.rows) && !py::truth(c.columns)) || !py::truth(c.values)) {
    ui::warning("'Selecione linhas ou colunas, e valores'");
    ui::stop();
  }
  py::Object table;
  try {
    table = pivot_table(df, c);
  } catch (const Failure& failure) {
    ui::error(failure.message);
    ui::stop();
  }
  if (frame::is_empty(table)) {
    ui::warning("'Sem dados para listar'");
    ui::stop();
  }
  // Drawn outside `left` and `right`, so the matrices appear beneath both columns even though the
  // table is placed in `right` afterwards.
  draw_correlations(table);

  py::Object shown = frame::copy(table);
  // The styled object is for display only; the download button below takes the frame itself.
  py::Object styled = frame::styled(shown, py::call(helper("_format_values"), {shown}));
  ui::in(right, [&] {
    ui::element("dataframe", {styled}, {{"height", 600}, {"width", "stretch"}, {"hide_index", true}});
    workbook_download::button(shown, "pivotview.xlsx", control_key("download"));
  });
}

}  // namespace pivot
