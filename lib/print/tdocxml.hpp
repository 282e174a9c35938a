// Text forms and the word-processing XML they are edited in. A text form is
// the body of a 2003 word-processing XML document, framed by a line
// "#INCEPUT" and a last line "#SFIRSITFORMULAR", in which directive lines
// (first non-blank character "#") are read by the script language and
// "{...}" marks a field. Text in, text out: reading and writing the files is
// the caller's business. Lines end with CR LF.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace print {

// TDOCTOXML: the form without its frame lines, every directive line wrapped
// into a paragraph of its own in Courier New; everything else unchanged.
std::string tdocToXml(std::string_view form);

// XMLTOTDOC: the form back from XML a word processor saved: the markup laid
// out one tag a line, fields split over several text runs joined into their
// first run, directive paragraphs turned back into plain lines, the frame put
// around it. When a field cannot be joined (no "}" before the runs end),
// *unjoined gets the field text gathered so far and the rest of the XML is
// kept as it was; otherwise *unjoined is left empty.
std::string xmlToTdoc(std::string_view xml, std::optional<std::string>* unjoined);

// Registers TDOCTOXML and XMLTOTDOC.
void registerTdocFunctions();

}  // namespace print
