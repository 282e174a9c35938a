// The bottom line (module YMES): help, warning and error messages with their
// sound signals and optional waits, the yes/no query Y_MESQRY in its button
// and text forms, and batch mode, where warnings and errors are collected in
// a list instead of being shown (memvar APELBAT).
#pragma once

#include <optional>
#include <string>

#include "runtime/xpr/value.hpp"

namespace ui {

using rt::xpr::Value;

enum MessageLevel : int { kLevelHelp = 0, kLevelWarning = 1, kLevelError = 2 };

// Shows a message. wait: NIL no wait, 0 for ever, n seconds. Returns the key
// as a one-character text (CHR(0) on time-out), " " when not waiting, NIL
// when the message went to the batch list.
Value showMessage(int level, const std::string& text, const Value& wait);
// Y_UTVERWIN: tells the user that the operation needs the Windows variant of
// the program.
void showWindowsOnly();

// "Asteptati !" says the program is working. When it waits for the user
// instead and the note is still on the bottom line as it was written, the
// line goes back to what it showed before (the key reader calls this).
void clearWaitNote();

void beepKey(bool silent = false);
void beepWarning(bool silent = false);
void beepError(bool silent = false);

// Y_MESQRY: true when confirmed; *answer the upper-case letter.
bool query(const std::string& question, const std::string& letters, std::string* answer);

bool batchOn();

void registerMessageFunctions();
void resetMessages();

}  // namespace ui
