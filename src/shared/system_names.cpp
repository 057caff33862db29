#include "shared/system_names.h"

#include <algorithm>
#include <array>
#include <span>

namespace system_names {
namespace {

// The names dashboard code finds in its namespace, documented or not.
constexpr std::string_view namespace_names[] = {
    "AgGrid", "AgGridReturn", "ColumnsAutoSizeMode", "DataReturnMode", "Db", "GoogleChart",
    "GridOptionsBuilder", "GridUpdateMode", "IA_run", "JsCode", "StAggridTheme", "_QorvaBuild",
    "_init_pivotview", "aggrid_total_row_js", "build_theme_from_dict", "buscaDashboards", "calendar",
    "clear_global_context", "clear_sst_df", "columns_def", "config_dataframe_columns", "contextoglobal",
    "datetime", "decrypt_string", "default_renderer_code", "df_to_xls", "exportdataframe", "false",
    "filetoscreen", "format_values", "frame_key", "gc", "gen_DateTime", "gerarCodigoPython", "getSessionUser",
    "get_Param", "get_logger", "get_value_from_cache", "hashlib", "html", "importDash", "init_dash",
    "init_login", "inspect", "io", "is_empty", "json", "locale", "logger", "make_label_map",
    "mostra_menu_top", "myparameters", "np", "ollama_integration", "openDash", "openDialogDash",
    "open_ollama_integration", "parent_dash", "parent_dash_parameters", "pd", "plcss", "printLog",
    "print_log", "qorva_notify", "run_qorva_task", "run_report", "savelog", "saveDashboardCode",
    "screentofile", "setDataFrameHeight", "set_Param", "setarFavorito", "st", "st_ace", "st_aggrid",
    "st_metric", "st_quill", "st_searchbox", "string_to_32_bytes", "encrypt_string", "sys", "true", "uuid",
    "validade_cpf", "validar_documento", "validate_cnpj", "viewReport",
    // the page script's own
    "fresh_namespace", "write_cookie",
    // bound by the generated code itself, before and between the widgets
    "_dash_scope", "sys_aggrid_theme", "custom_theme_str", "prefixos_bloqueados", "user_data_fullname",
    // bound by the viewer for the code of a dashboard, an embedded one or one in a dialog
    "___criptografado", "___mydash", "_dashID", "_key", "_myparameters", "_xCode", "base64", "code_bytes",
    "criptografado", "dash_import_id", "key", "marshal", "mydashz"};

// The session keys the viewer, the generator, the pivot and the login keep by a fixed name.
constexpr std::string_view session_keys[] = {
    "_access_check", "_access_dashboards", "_dash_code_namespace", "_dash_nesting", "_dash_permissions",
    "_init_widget_studio_dashboard", "_init_widget_studio_dashboardgroup", "_login_digest",
    "_qorva_run_settings", "_workbook_failures", "boardcodegen", "boardcodegen_anterior",
    "boardcodegen_params", "current_dash", "dash_name_pivotview", "dash_pivotview", "dashboardselector",
    "favorito", "first_load", "force_refresh_widget", "help_of_widget", "name_pivotview", "pesquisardash",
    "role", "run_test_mode", "scope_pivotview", "url_redir", "user_data", "wdg_columns_def", "window_title",
    // the keys of the side bar's controls
    "btn_columns_def_close", "btn_conf_dataframe", "btn_download_dataframe", "btn_editor_test_mode_in",
    "btn_refresh", "dash_toolbar"};

// Session keys made of a fixed part and a dashboard's id: the row and the code object the viewer
// keeps for it, which it would run.
constexpr std::string_view session_prefixes[] = {"dashboardcache_row_", "dashboardcache_code_"};

constexpr std::string_view python_keywords[] = {
    "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
    "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
    "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
    "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};

constexpr auto table = [] {
  std::array<std::string_view, std::size(namespace_names) + std::size(session_keys)> names{};
  auto end = std::copy(std::begin(namespace_names), std::end(namespace_names), names.begin());
  std::copy(std::begin(session_keys), std::end(session_keys), end);
  return names;
}();

bool listed(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

bool reserved(std::string_view name) {
  if (name.size() > 4 && name.starts_with("__") && name.ends_with("__")) return true;
  for (std::string_view prefix : session_prefixes)
    if (name.starts_with(prefix)) return true;
  return listed(table, name) || listed(python_keywords, name);
}

std::optional<std::string> refusal(std::string_view name) { return refusal(name, name); }

std::optional<std::string> refusal(std::string_view name, std::string_view read_as) {
  if (!reserved(read_as)) return std::nullopt;
  return "O nome \"" + std::string(name) + "\" é do próprio sistema: escolha outro nome para o widget.";
}

}  // namespace system_names
