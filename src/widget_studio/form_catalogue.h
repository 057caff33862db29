// The parameter catalogue of a widget kind: the parameters the form offers, read from the
// callable's signature and docstring, plus fixed tables for the system's own kinds.
#pragma once
#include <string_view>

#include "python/object.h"

namespace widget_form::catalogue {

// {parameter: {"type": text, "default": value, "help": text or None}}, in the order the form
// draws them. `obj` is where a kind without a rule of its own is looked up (the framework).
// Sets the session's help_of_widget to the inspected docstring (None first).
py::Dict details(py::Handle obj, std::string_view kind);

// {parameter: description} from a docstring; empty when it cannot be read.
py::Dict described_parameters(py::Handle docstring);

// The names in dir(obj), in order, of its public callable attributes.
py::List public_callables(py::Handle obj);

// The kinds the form's Type field offers: the framework's public callables, then the
// system's own kinds.
py::List offered_kinds();

}  // namespace widget_form::catalogue
