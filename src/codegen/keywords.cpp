#include "codegen/keywords.h"

#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "shared/widget_catalogue.h"

namespace codegen {
namespace {

constexpr std::string_view spreadsheet_mime =
    "'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet'";

// A key made from the whole frame, not from its printed form (which leaves out the middle of
// a long frame): its cells, index, column names and types, read once (`frame_key`).
std::string hash_key(std::string_view name, std::string_view data) {
  return "'" + std::string(name) + "_'+frame_key(" + std::string(data) + ") ";
}

std::string height_keyword(const Widget& w) {
  return "height=int(get_Param(f\"x_brw_height_" + f_quoted(w.dashboard_codigo) + "_" + f_quoted(w.name) +
         "_{st.session_state.get('user_data',{}).get('id')}\",300) or 300)";
}

// Grid keywords that an empty value turns into a fixed one (or leaves out).
bool grid_default(const Widget& w, std::string_view key, std::vector<std::string>& keywords) {
  if (key == "data_return_mode")
    keywords.emplace_back("data_return_mode=DataReturnMode.FILTERED_AND_SORTED");
  else if (key == "theme")
    keywords.emplace_back("theme=sys_aggrid_theme ");
  else if (key == "height")
    keywords.push_back(height_keyword(w));
  else if (key == "enable_enterprise_modules")
    keywords.emplace_back("enable_enterprise_modules=False");
  else if (key != "update_mode" && key != "update_on")
    return false;
  return true;
}

std::string date_value(std::string_view text) {
  std::vector<std::string> dates;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string_view piece = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
    dates.push_back("datetime.strptime(gen_DateTime(\"" + quoted(piece, '"') + "\"), \"%Y-%m-%d\").date()");
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (dates.size() == 1) return dates.front();
  std::string tuple = "(";
  for (size_t i = 0; i < dates.size(); ++i) tuple += (i ? "," : "") + dates[i];
  return tuple + ")";
}

// A function whose body is the lines of `body`, written before the call.
void define(SourceWriter& out, std::string_view head, std::string_view body) {
  out.put("\n").blanks(out.indent()).put("def ", head, ":");
  for_each_line(body, [&](std::string_view line) { out.put("\n    ").blanks(out.indent()).put(line); });
  out.put("\n").blanks(out.indent());
}

// on_change or on_click stored as "def", with an after text to be its body.
bool callback_function(const Widget& w, std::string_view key) {
  const Value* value = w.params.find(key);
  return value && value->is_text() && value->str() == "def" && w.type != "dataframe" &&
         w.params.has("after") && !w.strict_text("after").empty();
}

// The framework calls a callback with the call's own args and kwargs; the widget's "args" and
// "kwargs" are the callback's parameter list instead, so the call passes nothing and every
// parameter needs a default. Anything else would publish and fail only when the control is used.
void require_callable_without_arguments(const Widget& w, const std::string& parameters) {
  std::string problem;
  std::string without_default;  // the first parameter that the call would leave unfilled
  py::guard(
      [&] {
        py::Object ast = py::import("ast");
        // The head as define() writes it, with a one-line body: a comment that would swallow the
        // closing parenthesis, or a text that closes the list itself and goes on, does not parse
        // to one function of that one line.
        py::Object tree = py::call(ast.attr("parse"), {"def f(" + parameters + "):\n    pass"});
        if (PyObject_Length(tree.attr("body").ptr()) != 1 ||
            PyObject_Length(py::item(tree.attr("body"), 0).attr("body").ptr()) != 1)
          py::raise("SyntaxError", "more than a parameter list");
        py::Object signature = py::item(tree.attr("body"), 0).attr("args");
        py::Object before = signature.attr("posonlyargs");
        Py_ssize_t positional = PyObject_Length(before.ptr()) + PyObject_Length(signature.attr("args").ptr());
        if (positional > PyObject_Length(signature.attr("defaults").ptr())) {
          py::Object first =
              PyObject_Length(before.ptr()) > 0 ? py::item(before, 0) : py::item(signature.attr("args"), 0);
          without_default = py::text(first.attr("arg"));
          return;
        }
        py::Object keyword_only = signature.attr("kwonlyargs");
        for (long long i = 0; i < PyObject_Length(keyword_only.ptr()); ++i) {
          if (!py::item(signature.attr("kw_defaults"), i).is_none()) continue;
          without_default = py::text(py::item(keyword_only, i).attr("arg"));
          return;
        }
      },
      [&](const py::Failure&) {
        problem = "'args' and 'kwargs' (" + parameters + ") are not the parameter list of a function";
      });
  if (!without_default.empty())
    problem = "the callback's parameter '" + without_default +
              "' has no default value, and the control calls it without arguments";
  if (!problem.empty()) w.fail("ValueError", problem);
}

}  // namespace

bool writes_on_select_function(const Widget& w) {
  const Value* on_select = w.params.find("on_select");
  return w.type == "dataframe" && on_select && on_select->is_text() && on_select->str() == "def" &&
         w.params.has("select_function") && !w.text("selection_mode").empty();
}

std::string keyword_text(const Block& block) {
  std::string text;
  for (size_t i = 0; i < block.keywords.size(); ++i) {
    if (i) text += ",";
    text += block.keywords[i];
  }
  return text;
}

void emit_keywords(Block& b) {
  Widget& w = b.widget;
  SourceWriter& out = b.out;
  const std::string& kind = w.type;
  const std::string& name = w.name;
  const bool grid = kind == "AgGrid";
  // With a generated callback, args and kwargs are the callback's parameter list, not keywords.
  const bool callback = callback_function(w, "on_change") || callback_function(w, "on_click");
  std::string optionsdf;
  std::vector<std::string>& keywords = b.keywords;
  keywords.clear();

  for (size_t i = 0; i < w.params.size(); ++i) {
    const std::string key = w.params.entries()[i].first;
    Value value = w.params.entries()[i].second;

    if (key == "key" && value.empty()) {
      value = Value::text("\"" + quoted(name, '"') + "\"");
    } else if (grid && key == "key" && lower(value.str()) == "hash" && !w.empty("data")) {
      value = Value::text(hash_key(name, w.text("data")));
    } else if (grid && key == "key" && lower(value.str()) == "count") {
      value = Value::text("'" + name + "_'+str(" + session_item(scoped_key("", name, "_count")) + ")");
    }
    if (key == "key" && !value.empty()) value = Value::text(scoped_key_expression(value.str()));

    if (widget_catalogue::never_keyword(kind, key)) continue;
    if (grid && key == "gridOptions") {
      keywords.push_back("gridOptions=grid_options_" + name);
      continue;
    }
    if (grid && value.empty() && grid_default(w, key, keywords)) continue;
    if (value.empty() && !(kind == "date_input" && key == "format")) continue;

    if (key == "on_select" && kind == "dataframe" && value.is_text() && value.str() == "def") {
      if (!writes_on_select_function(w)) continue;  // no function is written: no keyword
      value = Value::text(name + "_on_select");
    }
    if (key == "mime" && kind == "download_button") {
      std::string word = upper(value.str());
      if (word == "XLS" || word == "XLSX" || word == "EXCEL")
        value = Value::text(std::string(spreadsheet_mime));
    }
    if ((key == "on_change" || key == "on_click") && value.is_text() && value.str() == "def") {
      if (!callback_function(w, key)) continue;  // no function is written: no keyword
      std::string function = key + "_" + name;
      w.required("args");
      w.required("kwargs");
      std::string parameters = w.strict_text("args");
      if (!w.empty("kwargs")) parameters += (parameters.empty() ? "" : ",") + w.strict_text("kwargs");
      require_callable_without_arguments(w, parameters);
      w.params.set(key, function);
      value = Value::text(function);
      define(out, function + "(" + parameters + ")", w.strict_text("after"));
    }
    if (callback && (key == "args" || key == "kwargs")) continue;
    if (kind == "st_searchbox" && key == "search_function") {
      std::string function = "search_function_" + name;
      define(out, function + "(searchterm: str)-> [(str, any)]", w.strict_text("search_function"));
      value = Value::text(function);
    }

    // `def` is no value: a callback or selection function that is not written is no keyword.
    if (value.is_text() && value.str() == "def") continue;

    if (kind == "date_input" && key == "format" && value.empty()) {
      keywords.push_back(key + "='DD/MM/YYYY'");
    } else if (!value.is_text()) {
      keywords.push_back(key + "=" + value.str());
    } else if (value.str().starts_with("DATE:")) {
      keywords.push_back(key + "=" + date_value(value.str()));
    } else if (value.str().starts_with("DF:")) {
      optionsdf = value.str().substr(3);
      keywords.push_back(key + "=" + optionsdf + "['id'].to_list()");
      out.put("\n").blanks(out.indent());
      out.put("lbl_map_", name, " = make_label_map(", optionsdf, ")").blanks(out.indent());
      out.put("\n").blanks(out.indent());
    } else if (key == "format_func" && (value.str() == "_DF_" || value.str() == "__DF__") &&
               !optionsdf.empty()) {
      keywords.push_back(key + "=lambda x:  lbl_map_" + name + ".get(x, str(x)) ");
    } else {
      keywords.push_back(key + "=" + value.str());
    }
  }
}

}  // namespace codegen
