/*
 * Turns a dashboard, or one widget of it, into Python source text. A run checks the user's role,
 * selects the rows, fixes the indent of each row to be written, and only then reads parameters and
 * writes blocks in row order. A block that inherits a widget comes back in through
 * Generation::inherit, which starts a nested run on the same Shared, so data frame numbers carry
 * on and a widget that leads back to itself is caught. A request without a name covers the whole
 * dashboard and alone gets the header and preamble.
 */
#include "codegen/generator.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "codegen/records.h"
#include "platform/db.h"
#include "platform/session.h"
#include "python/control.h"
#include "python/values.h"
#include "shared/system_names.h"

namespace codegen {
namespace {

// The name a widget's name binds in the generated code: Python drops the blanks around it and
// reads an identifier in its NFKC form (a fullwidth or a bold letter is the plain one).
std::string name_as_python_reads(const std::string& name) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  const size_t first = name.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  const std::string bare = name.substr(first, name.find_last_not_of(blanks) - first + 1);
  // NFKC leaves ASCII text unchanged, so the call into Python is needed only when some byte has
  // its high bit set.
  const bool ascii = std::all_of(bare.begin(), bare.end(), [](char c) { return (c & 0x80) == 0; });
  if (ascii) return bare;
  return py::text(py::call(py::attribute("unicodedata", "normalize"), {"NFKC", bare}));
}

constexpr std::string_view header_lines =
    "sys_aggrid_theme = None\n"
    "global contextoglobal\n"
    "custom_theme_str = get_Param('sys_aggrid_customtheme',None)\n"
    "if custom_theme_str:\n"
    "    try:\n"
    "        sys_aggrid_theme = build_theme_from_dict(json.loads(custom_theme_str))\n"
    "    except Exception as e:\n"
    "        st.error(f'{e}')\n";

// Empties the two column lists that later blocks fill, so it belongs at the top of a whole
// dashboard only: written by a nested run, it would wipe the entries of blocks above it. A
// `_dash_scope` already bound in the globals is kept.
constexpr std::string_view preamble_lines =
    "st.session_state.columns_def = []\n"
    "prefixos_bloqueados = ('dt', 'data', 'date', 'hr', 'hora', 'hour')\n"
    "st.session_state.wdg_columns_def = []\n"
    "myparameters = st.session_state.myparameters\n"
    "logger = st.session_state.get('logger',None)\n"
    "user_data_fullname = st.session_state.get('user_data',{}).get('fullname','SEM LOGIN')\n"
    "_dash_scope = globals().get('_dash_scope') or ''\n";

// `value == True` as Python compares: True and 1 count, the text "true" does not.
bool equals_true(py::Handle value) {
  int result = PyObject_RichCompareBool(value.ptr(), Py_True, Py_EQ);
  if (result < 0) throw py::Error();
  return result == 1;
}

int blanks_of(py::Handle indent) {
  if (auto i = py::as_int(indent)) return static_cast<int>(*i);
  if (PyFloat_Check(indent.ptr()) || PyBool_Check(indent.ptr())) return static_cast<int>(py::whole(indent));
  py::raise("TypeError", "indent must be a whole number of blanks, not " + py::repr(indent));
}

std::string generate_text(const Request& request, Generation::Shared& shared) {
  require_author();
  bool whole = request.name.is_none();
  bool with_children = !whole && equals_true(request.addchild);
  int indent = whole ? 0 : blanks_of(request.indent);
  std::string now = py::text(py::call_method(py::attribute("datetime", "datetime"), "now"));

  db::Db db;
  Selection selection = select_rows(db, request.dashid, request.name, with_children);
  if (!selection.found) return "";

  // A widget that, through inherited widgets, comes back to itself would nest without end.
  std::string step;
  if (!whole) {
    // Built from the ids of the selected rows, not from the request, so one widget reached by
    // different dashboard names gives the same step. The (*) and com filhos marks keep those
    // requests apart from the plain one.
    step = "painel " + std::to_string(selection.dashboard_id) + ", widget id " +
           std::to_string(selection.named_id);
    if (py::as_text(request.name).value_or("") == "*") step += " (*)";
    if (with_children) step += " com filhos";
    // With A and B in progress, a request for A again reports A -> B -> A.
    for (size_t i = 0; i < shared.in_progress.size(); ++i) {
      if (shared.in_progress[i] != step) continue;
      std::string loop;
      for (size_t j = i; j < shared.in_progress.size(); ++j) loop += shared.in_progress[j] + " -> ";
      py::raise("ValueError", "Herança em ciclo: " + loop + step);
    }
  }

  SourceWriter out;
  if (whole) out.put("#Código gerado via sistema em ", now, "\n", header_lines, preamble_lines);

  Generation generation(py::text(request.dashid), equals_true(request.only_to_show), shared);
  // Pushed after the loop check, or the step would find itself; the pop at the end leaves the list
  // as the outer run had it.
  if (!whole) shared.in_progress.push_back(step);
  // The indent of each written block (none: a row left out), known ahead so that a block can
  // tell whether the next one lies inside it.
  std::vector<std::optional<int>> indents(selection.rows.size());
  int counted = 0;
  for (size_t i = 0; i < selection.rows.size(); ++i) {
    const Widget& widget = selection.rows[i];
    if (widget.name.starts_with("#")) continue;
    if (auto refused = system_names::refusal(widget.name, name_as_python_reads(widget.name)))
      py::raise("ValueError", *refused);
    ++counted;
    // The first written row lands on the requested indent, and later ones keep their distance from
    // the named row: with indent 8 and a named row at 4, a child stored at 8 goes to 12.
    indents[i] = whole          ? widget.indent
                 : counted == 1 ? indent
                                : indent + widget.indent - selection.named_indent;
  }
  // `next` skips the rows left out, so for indents 0, none, 4 the first block is compared with the
  // third row and has rows inside.
  size_t next = 0;
  for (size_t i = 0; i < selection.rows.size(); i = next) {
    next = i + 1;
    while (next < selection.rows.size() && !indents[next]) ++next;
    if (!indents[i]) continue;
    bool rows_inside = next < selection.rows.size() && *indents[next] > *indents[i];
    read_params(selection.rows[i], selection.documents[i]);
    write_block(selection.rows[i], out, generation, *indents[i], rows_inside);
  }
  if (!whole) shared.in_progress.pop_back();
  return out.take();
}

}  // namespace

void require_author() {
  if (!session::has("user_data"))
    py::raise("AttributeError", "st.session_state has no attribute \"user_data\": nobody is signed in");
  if (!session::is_admin_or_developer(session::user()))
    py::raise("Exception", "Usuário não é administrdor/desenvolvedor");
}

std::string generate(const Request& request) {
  Generation::Shared shared;
  return generate_text(request, shared);
}

// The widget is passed as a text, never None, so a nested run writes no header or preamble.
std::string Generation::inherit(std::string_view dashboard, std::string_view widget, bool with_children,
                                int indent) {
  Request nested{py::str(dashboard), py::Value(only_to_show_).object, py::Value(false).object,
                 py::str(widget),    py::Value(with_children).object, py::integer(indent)};
  return generate_text(nested, shared_);
}

}  // namespace codegen
