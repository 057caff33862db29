// Kind `sql`: a query on a named connection whose result frame bears the widget's name, with
// bind parameters found in the SQL text, an optional session cache, first row and styled view.
#include <set>

#include "codegen/emitter.h"
#include "shared/sql_scan.h"

namespace codegen {
namespace {

bool is_identifier_byte(unsigned char c) {
  // Bytes from 0x80 up are parts of UTF-8 characters, so accented letters in a name survive whole.
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80;
}

// `SESSION.filtro[inicio]` -> `SESSION_filtro_inicio_`: a plain name the database layer binds.
std::string bind_name(std::string_view name) {
  std::string out;
  for (unsigned char c : name) out.push_back(is_identifier_byte(c) ? char(c) : '_');
  return out;
}

// `filtro[inicio][k]` -> `filtro.get('inicio',None).get('k',None)`; a key may carry quotes.
std::string subscripts(std::string_view name) {
  std::string out;
  size_t i = 0;
  while (i < name.size()) {
    if (name[i] != '[') {
      // Dots and names outside brackets are copied, so `a.b[c]` becomes `a.b.get('c',None)`.
      out.push_back(name[i++]);
      continue;
    }
    size_t close = name.find(']', i);
    // An unclosed bracket takes the rest of the name as its key, and the loop ends after it.
    if (close == std::string_view::npos) close = name.size();
    // Quotes are removed before new ones are put on, so `[k]` and `['k']` give the same text.
    std::string_view key = unquoted(name.substr(i + 1, close - i - 1));
    out += ".get('" + quoted(key) + "',None)";
    i = close + 1;
  }
  return out;
}

// Both members are pieces of Python source, and the keys in dictionary must be the names left in
// sql.
struct Binds {
  std::string dictionary;  // the parameter text, "{}" without binds
  std::string sql;         // the SQL with session and subscript names made plain
};

// Binds are found by the scanner the database layer uses, so strings, comments and casts are
// skipped where they stand and a name ends where its identifier, dots and subscripts end.
Binds detect_binds(const std::string& sql) {
  // For `a = :x and b = :filtro[k]` the SQL becomes `a = :x and b = :filtro_k_` and the dictionary
  // holds `'x': x` and `'filtro_k_' : filtro.get('k',None)`.
  std::vector<sql::Bind> found = sql::find_binds(sql, sql::Names::dotted);
  std::vector<std::string> entries;
  std::set<std::string> seen;
  Binds result;
  size_t copied = 0;
  for (const sql::Bind& bind : found) {
    const std::string& p = bind.name;
    bool session = p.starts_with("SESSION.");
    bool plain = !session && p.find('[') == std::string::npos && p.find('.') == std::string::npos;
    std::string replacement = plain ? p : bind_name(p);
    // Copies up to and including the colon; the replacement follows, and copied then jumps past
    // the old name.
    result.sql.append(sql, copied, bind.start + 1 - copied);
    result.sql += replacement;
    copied = bind.end;
    // Has to come after the rewrite: each occurrence in the SQL is renamed, but a repeated name
    // gets one dictionary entry.
    if (!seen.insert(p).second) continue;
    if (plain) {
      // The value is a Python variable of the same name, which must exist where the generated
      // query runs.
      entries.push_back("'" + p + "': " + p);
    } else if (session && p.find('[') != std::string::npos) {
      // substr(8) drops "SESSION.", so `SESSION.filtro[k]` reads
      // `st.session_state.filtro.get('k',None)`.
      entries.push_back("'" + replacement + "' : st.session_state." + subscripts(p.substr(8)));
    } else if (session) {
      // The running dashboard's own key first (a widget of an embedded dashboard), then the page's.
      const std::string key = quoted(p.substr(8));
      entries.push_back("'" + replacement + "' : st.session_state.get(" + std::string(scope_name) + "+'" +
                        key + "', st.session_state.get('" + key + "',None))");
    } else {
      entries.push_back("'" + replacement + "' : " + subscripts(p));
    }
  }
  result.sql.append(sql, copied, std::string::npos);
  if (entries.empty()) {
    result.dictionary = "{}";
    return result;
  }
  result.dictionary = "{";
  for (size_t i = 0; i < entries.size(); ++i) result.dictionary += (i ? ",\n" : "") + entries[i];
  result.dictionary += "}";
  return result;
}

void style_function(SourceWriter& out, const std::string& name, const char* head, const std::string& body) {
  out.eol();
  out.put("def ", name, head, "\n");
  // Each line of the author's body is set four blanks deeper than the def. The lines end in a bare
  // "\n" because the indent is written in front of them here; the last blanks() puts the writer
  // back at the block indent.
  for_each_line(body, [&](std::string_view line) { out.blanks(out.indent()).put("    ", line, "\n"); });
  out.blanks(out.indent());
}

void sql_lines(Block& b) {
  const Widget& w = b.widget;
  SourceWriter& out = b.out;
  const std::string& name = w.name;

  // Called for its check alone; the text is fetched on the next line.
  w.required("pdatabase");
  std::string connection(unquoted(w.text("pdatabase")));
  const Value* db = w.params.find("db");
  // ttl, stoponerror and returnvalues are copied into the source unquoted, so they may be Python
  // expressions. The connection name, in contrast, is written as a quoted literal.
  std::string ttl = w.truth("ttl") ? w.params.find("ttl")->str() : "0.0001";
  std::string sql = w.params.has("sql") ? w.required_text("sql") : "select true";
  std::string stop = w.truth("stoponerror") ? w.params.find("stoponerror")->str() : "False";
  // An empty params counts as absent. When params is given, the SQL is left as written, and its
  // bind names must already match the keys given.
  bool detect = !w.params.has("params") || w.length("params") == 0;
  std::string parameters = detect ? "{}" : w.params.find("params")->str();
  bool convert = lower(w.text("convert_dtypes", "false")) == "true";

  if (detect) {
    Binds binds = detect_binds(sql);
    parameters = binds.dictionary;
    sql = binds.sql;
  }

  // The line feed before the closing quotes is needed: triple_quoted does not escape a quote at
  // the very end of the SQL, and it would otherwise join them.
  out.put(name, "_query = \"\"\"\n", triple_quoted(sql), "\n\"\"\"").eol();
  out.ended(name, "_query_param = ", parameters);

  std::string result = w.truth("returnvalues") ? w.params.find("returnvalues")->str() : "True";
  // With db set to `conn` the call is `conn.query(...)`, otherwise `Db(...)`. The arguments after
  // the query are passed by keyword, so their order may differ between the two branches below.
  std::string source = db && db->truth() ? db->str() + ".query(" : "Db(";
  std::string tail =
      ",pdatabase='" + quoted(connection) + "',pttl=" + ttl + ").execute(result=" + result + ")";
  std::string convert_line = name + " = " + name + ".convert_dtypes(dtype_backend=\"pyarrow\")";
  // Only the text "True" turns the cache on. A JSON true prints as "True" as well, which is why
  // the kind is tested too.
  if (w.text("session_state") == "True" && w.params.find("session_state")->is_text()) {
    std::string key = scoped_key("sst_", name);
    out.ended("if st.session_state.first_load == True or ", key,
              " not in st.session_state or st.session_state.get(", key, ") is None:");
    out.ended("    ", name, " = ", source, name, "_query,pstop=", stop, ",pparams=", name, "_query_param",
              tail);
    // Converted before it is stored, so the cached frame needs no conversion when it is read back.
    if (convert) out.ended("    ", convert_line);
    out.ended("    ", session_item(key), " = ", name, " ");
    out.ended("else: ");
    out.ended("    ", name, " = ", session_item(key));
  } else {
    out.ended(name, " = ", source, name, "_query,pparams=", name, "_query_param,pstop=", stop, tail);
    if (convert) out.ended(convert_line);
  }

  if (w.truth("return_first_row")) {
    // Set to None first so that the name exists even when the condition, evaluated as the
    // dashboard runs, is false. Otherwise it holds a frame of one row.
    out.ended("row_", name, " = None");
    out.ended("if ", w.params.find("return_first_row")->str(), ":");
    out.ended("    row_", name, " = ", name, ".head(1)");
  }

  std::string style_x, style_y;
  if (w.params.has("style_x") && !w.text("style_x").empty()) {
    // The author's body refers to the parameter by the name in this head, so renaming it would
    // break stored dashboards.
    style_function(out, name, "_df_style_x(col):", w.strict_text("style_x"));
    style_x = ".apply(" + name + "_df_style_x,axis=1)";
  }
  if (w.params.has("style_y") && !w.text("style_y").empty()) {
    style_function(out, name, "_df_style_y(row):", w.strict_text("style_y"));
    style_y = ".apply(" + name + "_df_style_y,axis=0)";
  }
  if (!style_x.empty() || !style_y.empty()) {
    // The frame itself stays unstyled under its own name. style_x is applied last, and in pandas a
    // later style wins where both set the same property.
    out.eol().put(name, "_styled = ", name, ".style", style_y, style_x, ".format(format_values(", name, "))");
    // When result is "True" the registration below starts with its own line break, so none is
    // added here.
    if (result != "True") out.eol();
  }

  // The result's columns, for the column set-up and export of the viewer.
  if (result == "True") {
    out.eol().ended(columns_registration(name, w.dashboard_codigo));
  }
  if (w.truth("filetoscreen")) {
    const std::string key = session_item(scoped_key("fts_", name));
    // Emptied on each run, so an earlier export does not linger when the condition is false.
    out.ended(key, "=[]");
    out.ended("if ", w.params.find("filetoscreen")->str(), " :");
    out.ended("    ", key, " = filetoscreen(", name, ")");
    out.eol();
  }
}

// Constructing this object while the program loads is what adds the kind to the registry;
// sql_lines is reached only through it.
const Registration sql_source(
    {{.name = "sql", .shape = Shape::own_code, .in_container = true, .steps = {.own_lines = sql_lines}}});

}  // namespace
}  // namespace codegen
