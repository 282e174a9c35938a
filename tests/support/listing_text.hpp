// A disk listing in readable form for comparing it whole: the box
// characters of code page 852 as Unicode, CR LF as LF, a form feed as <FF>,
// the job's date as <data>, blanks at the ends of lines dropped; with
// `controls`, the printer's sequences shown too: ESC as <ESC>, any other
// control character as <hh>.
#pragma once

#include <string>

namespace testsupport {

std::string readableListing(const std::string& bytes, const std::string& date, bool controls = false);

}  // namespace testsupport
