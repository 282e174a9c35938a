// XML and HTML documents for scripts and formulas, on libxml2. A script
// holds a document, an element of it or an iterator over its elements as an
// object (classes XMLDOC, XMLNODE, XMLITER); an element keeps its document
// alive, and an element taken out of the tree stays readable until the
// document goes, so no handle a script holds can outlive what it points to.
//
// Parsing never reaches the network nor loads a DTD or an external entity,
// and says nothing on the terminal; what failed is kept for XMLERROR().
// Whole documents (XMLPARSE's text, XMLTEXT's answer, files) are bytes in the
// document's own encoding (UTF-8 for a new one); names, values and texts a
// script reads or writes are in the system's code page 852.
// Single-threaded module state (the last error).
#pragma once

#include <string>
#include <string_view>

namespace tools {

// The text of an HTML page as a reader sees it: entities decoded, scripts,
// styles and the head left out, blanks collapsed, block elements and <br> on
// lines of their own (CR LF between lines, no blank line twice), in code
// page 852. `encoding` names the page's encoding ("" lets the page say it).
std::string htmlToText(std::string_view html, const std::string& encoding = {});

// Registers XMLPARSE, XMLLOAD, XMLNEW, XMLSAVE, XMLTEXT, XMLERROR, XMLROOT,
// XMLNAME, XMLVALUE, XMLATTR, XMLATTRS, XMLADD, XMLDELETE, XMLPARENT,
// XMLCHILDREN, XMLITER, XMLNEXT, HTMLPARSE and HTMLTOTEXT.
void registerXmlFunctions();

}  // namespace tools
