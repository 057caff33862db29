// Text made safe for HTML, and the markup that the grids draw for cells written "!<...".
#pragma once
#include <string>
#include <string_view>

namespace html {

// &, <, >, " and ' as character references: safe in text and in quoted attribute values.
std::string escape(std::string_view text);

// Markup reduced to formatting: only the tags b, i, font, span and div survive, with only the
// attributes color, size, title and style (a style that could load or run anything is
// dropped). Scripts and styles go with their content; every other tag, comment and
// declaration is dropped and its text kept; text is escaped; open tags are closed.
std::string formatting_only(std::string_view markup);

// The text the grids are given for a cell written "!<..." (markup; the leading "!" is not
// shown): "!<span>", formatting_only(markup), "</span>" (still a markup cell when nothing of
// the markup is left).
std::string markup_cell(std::string_view text);

}  // namespace html
