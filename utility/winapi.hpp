// Console functions of the utility (module WINAPI) on a Linux terminal:
// the console title becomes the terminal's title sequence, the console size
// is the terminal's; the window and font functions of a graphical console
// have nothing to act on here and answer as a call that found nothing.
// Scripts and general commands reach them by name.
#pragma once

#include <string>
#include <string_view>

namespace utility {

// The title sequence for text: ESC ] 2 ; text BEL, with every control
// character of text left out (a database path must not be able to send the
// terminal a sequence of its own).
std::string titleSequence(std::string_view text);

// SETCONSOLETITLE(cTitle): true when the sequence reached the terminal (a
// program without one has no title to set).
bool setConsoleTitle(std::string_view title);

// What the utility's start does to its console: the title "yTAVRINU - "
// + the database directory; the size is the terminal's already.
void setUpConsole(const std::string& product, const std::string& dataDir);

// Registers SETCONSOLETITLE, DELCLOSEMENU, Y_READCONSOLESIZE, FINDWINDOW,
// SHOWWINDOW, GETCONSOLEFONT and SETCONSOLEFONT.
void RegisterConsoleFunctions();

}  // namespace utility
