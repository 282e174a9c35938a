// How the stored formulas of configurable data files speak about fields.
// A field is named in a formula by its field code: an identifier of 2 to 6
// upper-case characters whose first two are the code of a data file ("J_01",
// "AB0005"); its column in the file's table is "S" + code. These are the
// text services every compilation of such a formula goes through: finding
// and replacing field references as whole identifiers, turning them into
// columns or into cross-file lookups, and compiling the result.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "runtime/xpr/value.hpp"

namespace definitions {

// Identifier characters of formula texts (upper case only, as stored).
bool isIdentStart(char c);
bool isIdentChar(char c);

// Answers whether a 2-character code names a data file of this run.
using FileCodeTest = std::function<bool(std::string_view code2)>;
// The codes of the current X_FISIERE entries (an empty code is no file).
FileCodeTest currentFileCodes();

// CMPS_EXPR: the trimmed text with every field reference (an identifier of
// 2 to 6 characters whose first two are a file code) replaced by
// transform(reference); everything else is copied as it stands (quoted texts
// are not skipped: a field code inside quotes is a reference too).
std::string transformFieldRefs(std::string_view text, const FileCodeTest& isFile,
                               const std::function<std::string(const std::string&)>& transform);
// CMPS_ID: the first field reference of the text, or "".
std::string firstFieldRef(std::string_view text, const FileCodeTest& isFile);
// CMPS_TRAN: every whole-identifier occurrence of oldName replaced by newName.
std::string replaceIdentifier(std::string_view text, std::string_view oldName, std::string_view newName);
// CMPS_FLDINCL: the trimmed name occurs in the text as a whole identifier.
bool containsIdentifier(std::string_view text, std::string_view name);
// CMPS_FLD: the column of a field ("S" + code; "" stays "").
std::string fieldColumn(std::string_view code);
// CMPS_EXPRC: "S" + from replaced by "S" + to everywhere.
std::string renameColumns(std::string_view text, std::string_view from, std::string_view to);
// SAL_TRSFALIAS: a key of file `from` rewritten for file `to`.
std::string transferKeyAlias(std::string_view key, std::string_view from, std::string_view to);
// SAL_F2EXPR: column references of the file turned back into field codes.
std::string columnsToFieldCodes(std::string_view fileCode, std::string_view text);
// CMPTIP_CLIPTIP: the storage type of a field type ("C" for T and F, and
// for M with mode "D").
std::string storageType(std::string_view fieldType, std::string_view mode);
// BLDCB: NIL for an empty text, else the block "{|| text }".
rt::xpr::Value compileFormula(std::string_view text);

// Registers VER_SALLIB, CMPS_FLD, CMPS_EXPR, CMPS_EXPRC, CMPS_ID, CMPS_TRAN,
// CMPS_FLDINCL, CMPS_ISIKEY, SAL_TRSFALIAS, SAL_F2EXPR, CMPTIP_CLIPTIP, BLDCB.
void RegisterFieldExpressions();

}  // namespace definitions
