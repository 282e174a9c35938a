// Helpers shared by the window-manager modules: building values, calling
// blocks and ending the program through Y_END. Not for callers outside lib/ui.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/term/console.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/value.hpp"
#include "ui/records.hpp"
#include "runtime/xpr/text.hpp"

namespace ui {

using rt::xpr::Args;
using rt::xpr::ValueVector;

using rt::term::con;
using rt::xpr::build::arr;
using rt::xpr::build::lgc;
using rt::xpr::build::num;
using rt::xpr::build::txt;

// Evaluates `block` with arguments when it is a block; NIL otherwise.
Value evalIf(const Value& block, ValueVector args = {});
// A block answering a fixed value.
using rt::xpr::constBlock;

// Ends the program through Y_END (level, message). When no Y_END is
// registered (or it returns) an Error carrying the message is thrown, so a
// misuse never carries on.
[[noreturn]] void fatal(int level, const std::string& message);

// Text helpers. Record texts lose blanks, tabs and NULs at the end, blanks
// and tabs at the start.
inline constexpr std::string_view kRecordTextEnd{" \t\0", 3};
inline std::string trimRight(std::string_view s) { return rt::xpr::trimRight(s, kRecordTextEnd); }
inline std::string trim(std::string_view s) { return rt::xpr::trimBoth(s, " \t", kRecordTextEnd); }
using rt::xpr::upperAscii;

// Numeric argument as int (NIL/other -> fallback).
int intOr(const Value& v, int fallback);
std::optional<double> secondsArg(const Value& v);

}  // namespace ui
