/*
 * Finds, tests and rewrites field references in formula texts and compiles finished text into
 * blocks. transformFieldRefs and firstFieldRef share one scanner, scanIdentifiers, which asks a
 * file code test such as the one from currentFileCodes whether an identifier is a reference. The
 * column functions work on plain substrings through replaceAll instead. compileFormula does no
 * replacing itself, so a text must be rewritten before it gets there. The fn functions adapt these
 * services to calls from formulas.
 */
#include "definitions/fieldexpr.hpp"

#include <cstring>

#include "definitions/datafilereg.hpp"
#include "definitions/catalogrow.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace definitions {

namespace {

using rt::xpr::Args;
using rt::xpr::Value;
using rt::xpr::ValueVector;

// An argument that is not text counts as empty, so the services below need no type checks.
std::string argText(Args& a, int n) { return a[n].isText() ? a[n].str() : std::string(); }

}  // namespace

bool isIdentStart(char c) { return c == '_' || (c >= 'A' && c <= 'Z'); }
// Digits count only after the first character, and a lower-case letter ends an identifier.
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

FileCodeTest currentFileCodes() {
  // The codes are copied into the returned test, so it stays valid after this call but does not
  // see later changes to X_FISIERE.
  std::vector<std::string> codes;
  if (auto cell = rt::xpr::findVariable(vars::kXFisiere); cell && cell->isArray()) {
    for (const Value& e : *cell->arr()) {
      if (!e.isArray() || e.arr()->empty()) continue;
      const Value& code = (*e.arr())[kDfCode - 1];
      // Codes are cut to two characters because the test compares them with exactly the first two
      // of an identifier.
      if (code.isText() && !rt::xpr::trimRight(code.str()).empty()) codes.push_back(code.str().substr(0, 2));
    }
  }
  return [codes = std::move(codes)](std::string_view code2) {
    for (const std::string& c : codes)
      if (c == code2) return true;
    return false;
  };
}

namespace {

bool isReference(std::string_view ident, const FileCodeTest& isFile) {
  // The length is tested first, so substr has two characters to take. With file AB, "AB0005" is a
  // reference, while "AB00051" has seven characters and is not.
  return ident.size() >= 2 && ident.size() <= 6 && isFile(ident.substr(0, 2));
}

// Calls visit(identifier, is reference) for every identifier in order and
// copy(char) for every other character; stops when visit answers false.
template <typename Visit, typename Copy>
void scanIdentifiers(std::string_view text, const FileCodeTest& isFile, Visit visit, Copy copy) {
  size_t i = 0;
  while (i < text.size()) {
    if (!isIdentStart(text[i])) {
      copy(text[i++]);
      continue;
    }
    // In "J_01+1" j stops at 4, giving "J_01"; the "+" and the "1" are then copied singly, as
    // neither can start an identifier.
    size_t j = i + 1;
    while (j < text.size() && isIdentChar(text[j])) ++j;
    std::string_view ident = text.substr(i, j - i);
    if (!visit(ident, isReference(ident, isFile))) return;
    i = j;
  }
}

}  // namespace

std::string transformFieldRefs(std::string_view text, const FileCodeTest& isFile,
                               const std::function<std::string(const std::string&)>& transform) {
  // The scanner hands out views into t, so t has to outlive the scan.
  std::string t = rt::xpr::trimBoth(text);
  std::string out;
  out.reserve(t.size());
  scanIdentifiers(
      t, isFile,
      [&](std::string_view ident, bool ref) {
        // The result of transform goes straight to out and is not scanned again, so it may contain
        // field codes itself. With J_ and K_ as files and a transform that puts "S" in front, "
        // J_01+K_02 " becomes "SJ_01+SK_02".
        out += ref ? transform(std::string(ident)) : std::string(ident);
        return true;
      },
      [&](char c) { out += c; });
  return out;
}

std::string firstFieldRef(std::string_view text, const FileCodeTest& isFile) {
  std::string found;
  scanIdentifiers(
      text, isFile,
      [&](std::string_view ident, bool ref) {
        if (ref) found = ident;
        // Answering false at the first reference ends the scan, so found keeps that one.
        return !ref;
      },
      [](char) {});
  return found;
}

std::string replaceIdentifier(std::string_view text, std::string_view oldName, std::string_view newName) {
  std::string out(text);
  if (oldName.empty()) return out;
  // From the right, so that a replacement never shifts an occurrence still to be looked at.
  size_t pos = out.size();
  while (pos > 0) {
    // Starting at pos - 1 finds the next occurrence further left. Replacing J_01 by K_02 in
    // "J_01+J_011" first meets position 5, keeps it because a "1" follows, then replaces position
    // 0: "K_02+J_011".
    size_t at = out.rfind(oldName, pos - 1);
    if (at == std::string::npos) break;
    const size_t end = at + oldName.size();
    const bool before = at > 0 && isIdentChar(out[at - 1]);
    const bool after = end < out.size() && isIdentChar(out[end]);
    if (!before && !after) out.replace(at, oldName.size(), newName);
    pos = at;
  }
  return out;
}

bool containsIdentifier(std::string_view text, std::string_view name) {
  std::string n = rt::xpr::trimBoth(name);
  if (n.empty()) return false;
  // A hit inside a longer identifier does not end the search. For J_01 in "AJ_01+J_01" the hit at
  // 1 fails because of the "A" before it, and the one at 6 answers true.
  for (size_t at = text.find(n); at != std::string_view::npos; at = text.find(n, at + 1)) {
    const size_t end = at + n.size();
    if ((at == 0 || !isIdentChar(text[at - 1])) && (end >= text.size() || !isIdentChar(text[end]))) return true;
  }
  return false;
}

std::string fieldColumn(std::string_view code) { return code.empty() ? std::string() : "S" + std::string(code); }

namespace {

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  // The search resumes behind the inserted text, so the loop ends even when to contains from. An
  // empty from would match everywhere and is turned away above.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

std::string renameColumns(std::string_view text, std::string_view from, std::string_view to) {
  // This is a substring replacement and not one of whole identifiers: from "J_" to "K_" turns
  // "SJ_01" into "SK_01", whatever follows the file code.
  return replaceAll(std::string(text), "S" + std::string(from), "S" + std::string(to));
}

std::string transferKeyAlias(std::string_view key, std::string_view from, std::string_view to) {
  std::string k;
  for (char c : key)
    if (c != ' ') k += c;
  const std::string col = "S" + std::string(from);
  // The ending has to be handled before replaceAll, which would otherwise consume it. For from AB
  // and to CD, "SAB01 + SAB" loses its blanks, becomes SAB01+"T" here and CD01+"T" in the last
  // step. The "S" goes too, so the result names field codes and not columns.
  if (k.size() >= col.size() && k.compare(k.size() - col.size(), col.size(), col) == 0)
    k.replace(k.size() - col.size(), col.size(), "\"T\"");
  return replaceAll(k, col, to);
}

std::string columnsToFieldCodes(std::string_view fileCode, std::string_view text) {
  const std::string code(fileCode);
  // The qualified form must go first. For file AB, "AB->SAB01" becomes "AB01"; replacing "SAB"
  // first would leave "AB->AB01", which this pattern no longer matches. The second pass then
  // handles bare columns.
  std::string out = replaceAll(std::string(text), code + "->S" + code, code);
  return replaceAll(out, "S" + code, code);
}

std::string storageType(std::string_view fieldType, std::string_view mode) {
  // Other types pass through unchanged, including M with a mode other than "D".
  if (fieldType == "T" || fieldType == "F" || (fieldType == "M" && mode == "D")) return "C";
  return std::string(fieldType);
}

Value compileFormula(std::string_view text) {
  std::string t = rt::xpr::trimRight(text);
  // A blank text gives NIL instead of an empty block, so callers can tell that there is no
  // formula.
  if (rt::xpr::trimBoth(t).empty()) return Value();
  return rt::xpr::compileBlock("{|| " + t + " }");
}

namespace {

Value fnVerSallib(Args&) { return Value::text("3.1"); }
Value fnCmpsFld(Args& a) { return Value::text(fieldColumn(rt::xpr::trimRight(argText(a, 1)))); }

Value fnCmpsExpr(Args& a) {
  Value block = a[2];
  auto transform = [&block](const std::string& ref) {
    // Without a block the references stay as they are and the text is merely trimmed. A block that
    // answers something other than text also leaves its reference unchanged.
    if (!block.isBlock()) return ref;
    Value arg[] = {Value::text(ref)};
    Value r = rt::xpr::evalBlock(block, arg);
    return r.isText() ? r.str() : ref;
  };
  return Value::text(transformFieldRefs(argText(a, 1), currentFileCodes(), transform));
}

Value fnCmpsExprc(Args& a) { return Value::text(renameColumns(argText(a, 1), argText(a, 2), argText(a, 3))); }
Value fnCmpsId(Args& a) { return Value::text(firstFieldRef(argText(a, 1), currentFileCodes())); }
Value fnCmpsTran(Args& a) { return Value::text(replaceIdentifier(argText(a, 1), argText(a, 2), argText(a, 3))); }
Value fnCmpsFldincl(Args& a) { return Value::logical(containsIdentifier(argText(a, 1), argText(a, 2))); }

Value fnCmpsIsikey(Args& a) {
  std::string code = rt::xpr::trimRight(argText(a, 1));
  Value cur;
  if (auto cell = rt::xpr::findVariable(vars::kXFisiere); cell && cell->isArray()) {
    Value idx = rt::xpr::findVariable(vars::kXIndex) ? *rt::xpr::findVariable(vars::kXIndex) : Value();
    // The index counts from 1. Outside 1 to the array size, or when it is not a number, cur stays
    // NIL and the answer below is false.
    if (idx.isNumber() && idx.num() >= 1 && idx.num() <= static_cast<double>(cell->arr()->size()))
      cur = (*cell->arr())[static_cast<size_t>(rt::xpr::toInt(idx.num())) - 1];
  }
  if (!cur.isArray() || cur.arr()->empty() || !(*cur.arr())[kDfCode - 1].isText()) return Value::logical(false);
  return Value::logical(fieldInIndexKeys((*cur.arr())[kDfCode - 1].str(), code));
}

Value fnTrsfAlias(Args& a) { return Value::text(transferKeyAlias(argText(a, 1), argText(a, 2), argText(a, 3))); }
Value fnF2Expr(Args& a) { return Value::text(columnsToFieldCodes(argText(a, 1), argText(a, 2))); }
Value fnClipTip(Args& a) { return Value::text(storageType(argText(a, 1), argText(a, 2))); }
Value fnBldcb(Args& a) { return compileFormula(argText(a, 1)); }

// Maps the names used in formulas to their adapters. They return a Value in each case; BLDCB is
// the one that can answer NIL, for a blank text.
constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"VER_SALLIB", fnVerSallib},   {"CMPS_FLD", fnCmpsFld},         {"CMPS_EXPR", fnCmpsExpr},
    {"CMPS_EXPRC", fnCmpsExprc},   {"CMPS_ID", fnCmpsId},           {"CMPS_TRAN", fnCmpsTran},
    {"CMPS_FLDINCL", fnCmpsFldincl}, {"CMPS_ISIKEY", fnCmpsIsikey}, {"SAL_TRSFALIAS", fnTrsfAlias},
    {"SAL_F2EXPR", fnF2Expr},      {"CMPTIP_CLIPTIP", fnClipTip},   {"BLDCB", fnBldcb},
};

}  // namespace

void RegisterFieldExpressions() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace definitions
