// The names the system keeps for itself where a widget's name also lands: in the namespace that
// dashboard code runs in (the viewer's own names and helpers, the names generated code binds)
// and in the session (a widget's key is its name on the page's own dashboard). A widget named
// as one of them would replace it for the rest of the page: the scope, the namespace, the login.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace system_names {

// Whether `name` is one of them, a Python keyword or a name of Python's own form ("__x__").
bool reserved(std::string_view name);

// The refusal of a widget named `name`, in the editor's words; none when the name is free.
std::optional<std::string> refusal(std::string_view name);

// The same for a widget named `name` that Python reads as `read_as` (a name written with other
// forms of its letters, or with blanks around it, binds the plain name).
std::optional<std::string> refusal(std::string_view name, std::string_view read_as);

}  // namespace system_names
