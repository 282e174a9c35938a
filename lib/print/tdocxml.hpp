// Text forms and the word-processing XML they are edited in. A text form is
// the body of a 2003 word-processing XML document, framed by a line
// "#INCEPUT" and a last line "#SFIRSITFORMULAR", in which directive lines
// (first non-blank character "#") are read by the script language and
// "{...}" marks a field. Text in, text out: reading and writing the files is
// the caller's business. Lines end with CR LF.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace print {

// The largest document TDOCTOXML reads or builds: the language's text cap.
inline constexpr std::size_t kMaxTdocBytes = 64u << 20;

// TDOCTOXML: the form without its frame lines, every directive line wrapped
// into a paragraph of its own in Courier New; everything else unchanged.
// Lines may end with CR LF, LF or CR; the XML has CR LF. Nothing (nullopt)
// when the form or its XML would pass maxBytes.
std::optional<std::string> tdocToXml(std::string_view form, std::size_t maxBytes = kMaxTdocBytes);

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
