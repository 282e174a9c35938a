// The parameter text (module XPARAM): installation-wide settings kept in
// INI-like form in the sub-memo S_PARAM of the state record's memo DESCR.
// Every read opens the state table and parses again (nothing is cached, so a
// change made on another station is seen at once). Keys are case-sensitive;
// an entry is KEY = expression or KEY := expression; "//" starts a comment;
// values are evaluated at read time, and one that does not compile is "".
// The same parser reads a section of a plain text file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/xpr/value.hpp"

namespace startup {

inline constexpr std::string_view kParamSubmemo = "S_PARAM";
inline constexpr int kParamLineWidth = 254;

// An entry list: an array of {key, value} arrays. Seeded by the caller with
// defaults; each entry read replaces the pair of the same key or is appended.
// Scripts get these pairs from XPARAM_L (1-based; never renumber).
using rt::xpr::ArrayPtr;
enum ParamEntryEl : int { kEntryKey = 1, kEntryValue, kParamEntrySize = 2 };

// One entry line: true with *key and *value set when the line is an entry.
// A value that does not compile (or is empty) is "". A value that fails at
// evaluation throws rt::xpr::Error through the error handler.
bool parseEntryLine(std::string_view line, std::string* key, rt::xpr::Value* value);

// Parses section `section` of `text` into `list` (nullopt: from the start of
// the text to the first section line). A missing section changes nothing.
void parseSection(std::string_view text, std::optional<std::string_view> section, const ArrayPtr& list);

// The raw text of sub-memo `name` of the state record; nullopt when the
// state table cannot be opened.
std::optional<std::string> readStateSubmemo(std::string_view name);

// Section `section` of the parameter text into `list`; false when the state
// table cannot be opened.
bool readParamSection(std::string_view section, const ArrayPtr& list, std::string_view submemo = kParamSubmemo);
// The value of key in a list of {key, value} pairs; nullptr when absent.
const rt::xpr::Value* findEntry(const ArrayPtr& list, std::string_view key);

// XPARAM_V: the value of key in [section], `fallback` when absent; the
// program ends ("parametru section/key") when the state table cannot be read.
rt::xpr::Value paramValue(std::string_view section, std::string_view key, const rt::xpr::Value& fallback);
// XPARAM_GDANU: true when the value begins with "da" in any case.
bool paramYesNo(std::string_view section, std::string_view key, std::string_view fallback);

// Registers XPARAM_SCT, XPARAM_ISCT, XPARAM_SSCT, GETATOMVAL, XPARAM_GV,
// XPARAM_V, XPARAM_GDANU, XPARAM_LIST, XPARAM_EV, XPARAM_SGM (the screens
// of the text are editors/paramedit.hpp).
void RegisterParam();

}  // namespace startup
