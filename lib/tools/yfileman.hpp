// The file chooser (module YFILEMAN): a list window over a directory
// listing, directories first, ".." below the root, masks matched without
// regard to case (the system's file names are upper case while the mask is
// typed in any case). It extends the window system's list windows (namespace
// ui) and walks directories with the path tools.
#pragma once

#include <string>

#include "runtime/xpr/value.hpp"

namespace tools {

// Y_NEWFILEMAN / Y_FILEMAN. fileMan returns the chosen full name, "" when
// abandoned.
rt::xpr::Value newFileMan(const rt::xpr::Value& flags, const rt::xpr::Value& top, const rt::xpr::Value& left,
                          const rt::xpr::Value& bottom, const rt::xpr::Value& right, const rt::xpr::Value& palette,
                          const rt::xpr::Value& params);
std::string fileMan(const rt::xpr::Value& top, const rt::xpr::Value& left, const rt::xpr::Value& bottom,
                    const rt::xpr::Value& start);
// An entry of the directory listing the chooser shows (1-based).
enum DirEntryEl : int { kDeName = 1, kDeSize, kDeDate, kDeTime, kDeAttributes, kDirEntrySize = 5 };
// Case-blind match of a name against a mask of "*" and "?".
bool maskMatches(const std::string& name, const std::string& mask);

// Y_NEWFILEMAN, Y_FILEMAN, Y_RESCANFMAN.
void registerFileManFunctions();

}  // namespace tools
