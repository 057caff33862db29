// Keyword arguments of a widget's call, made from its parameters in their stored order. Some
// entries are rewritten on the way (keys, dates, label maps, callbacks, search functions), and
// the definitions they need are written into the source ahead of the call.
#pragma once
#include <string>
#include <string_view>

#include "codegen/emitter.h"

namespace codegen {

// Fills block.keywords from block.cfg() and writes the definitions the keywords name. Runs
// after the kind's pre-code, which may already have rewritten entries of cfg.
void emit_keywords(Block& block);

// The call's argument text: the keywords joined by "," with nothing between.
std::string keyword_text(const Block& block);

// True when a data frame's selection function `<name>_on_select` is written: "on_select" is
// "def", "select_function" is present and "selection_mode" is not empty. The keyword
// `on_select=<name>_on_select` is emitted only then.
bool writes_on_select_function(const Widget& widget);

}  // namespace codegen
