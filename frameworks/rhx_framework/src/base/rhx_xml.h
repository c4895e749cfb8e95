#pragma once
// Checks on XML text before it reaches TinyXML, whose parser recurses once
// per element level.

#include <string>

namespace RHX {

// The deepest element nesting of text, counted generously: every "<" that
// opens neither a closing tag, a declaration, a comment, a CDATA section
// nor a processing instruction opens a level, unless its tag ends in "/>".
// Quoted attribute values inside an element's tag are skipped whole, as
// the parser reads them, so a ">" or "/>" inside one ends no tag.
int XmlNestingDepth(const std::string& text);

} // namespace RHX
