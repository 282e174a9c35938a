// The tools' functions that print or read printer sequences: the printer
// initialisation text in a readable form (X_SPLIT_SINI, X_MERGE_SINI,
// X_SHEX2SCAR, X_SCAR2SHEX, HEX2CAR, CAR2HEX, GET_HEX) and the listing of an
// attachments directory (LIST_ANEXE). They sit with the printing they use.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "print/print.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workareas.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/netlib.hpp"
#include "startup/yvrmbeg.hpp"
#include "tools/tools_int.hpp"
#include "tools/xtools.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace print {

using rt::xpr::Args;
using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace fs = std::filesystem;

namespace {

using rt::xpr::build::lgc;
using rt::xpr::build::num;
using rt::xpr::build::txt;
using rt::xpr::isTrue;
using rt::xpr::textOr;
using rt::xpr::trimRight;
using rt::xpr::upperAscii;

// ============================================ printer initialisation text
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Keeps empty items, so "A," gives A and an empty item, and an empty text gives one empty item.
// readableToStored relies on this to notice a trailing comma.
std::vector<std::string> splitItems(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t comma = s.find(',', start);
    out.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// Stored form to readable form; nullopt when an item is not two upper-case
// hexadecimal digits. A trailing comma ends the list.
std::optional<std::string> storedToReadable(const std::string& storedIn) {
  std::string stored = trimRight(storedIn);
  if (stored.empty()) return std::string();
  // Removes one comma only, so a second one leaves an empty item, which is refused below. 1B,45,
  // becomes Esc,E.
  if (stored.back() == ',') stored.pop_back();
  std::string out;
  for (const std::string& item : splitItems(stored)) {
    // Stricter than decodeSequence, which accepts lower case and skips bad pairs. Here one bad
    // item refuses the whole text, so nothing is lost unnoticed.
    if (item.size() != 2 || !isHexDigit(item[0]) || !isHexDigit(item[1])) return std::nullopt;
    if (!out.empty()) out += ",";
    out += readableItem(item);
  }
  return out;
}

// Readable form to stored form; nullopt on an item that is neither one
// character, two hexadecimal digits nor "Esc". A trailing comma stands for a
// blank item.
std::optional<std::string> readableToStored(const std::string& textIn) {
  std::string text = trimRight(textIn);
  if (text.empty()) return std::string();
  std::string out;
  std::vector<std::string> items = splitItems(text);
  for (size_t i = 0; i < items.size(); ++i) {
    std::string item = items[i];
    std::string code;
    // trimRight has already removed a blank typed as the last item, leaving just its comma. This
    // puts it back: "Esc, " becomes 1B,20. An empty item elsewhere is refused.
    if (item.empty() && i + 1 == items.size()) item = " ";
    // A single character stands for itself, even a digit: 1 becomes 31, while 0d with its two
    // digits becomes 0D.
    if (item.size() == 1) code = hexByte(static_cast<unsigned char>(item[0]));
    else if (upperAscii(item) == "ESC") code = "1B";
    else if (item.size() == 2 && std::isxdigit(static_cast<unsigned char>(item[0])) &&
             std::isxdigit(static_cast<unsigned char>(item[1])))
      code = upperAscii(item);
    else return std::nullopt;
    if (!out.empty()) out += ",";
    out += code;
  }
  return out;
}

using rt::xpr::padRightAtLeast;

Value fieldBlock(const char* expr) { return rt::xpr::compileAsBlock(expr); }

// Writes the directory's entries to a temporary table, prints that table as a list and removes it
// again. `error` is set only when the directory or the table fails; the result of the printing
// comes back as the return value alone.
bool listAttachments(const std::string& dirIn, std::string* error) {
  std::string dir = trimRight(dirIn);
  if (dir.empty() || !fs::is_directory(dir)) {
    *error = "Catalog anexe inexistent!";
    return false;
  }
  int tmpSlot = startup::slotOf("tmp");
  std::string tmpDir = tmpSlot > 0 ? startup::slotInfo(tmpSlot).dir : "";
  // The station number in the name keeps stations that share the directory from writing to the
  // same table.
  std::string table = tmpDir + "ANXLST" + tools::stationId() + ".DBF";
  int count = tools::writeAttachmentList(dir, table);
  rt::dbf::WorkAreas* areas = rt::dbf::boundWorkAreas();
  int area = areas ? areas->freeArea() : 0;
  // The order of the tests matters: the table is opened only after a list was written and the work
  // areas are known to exist.
  if (count < 0 || !areas || !areas->use(area, table, "anexe", 0, false).ok()) {
    *error = "Fisierul temporar nu s-a putut crea!";
    return false;
  }
  int previous = areas->selected();
  // The column expressions name their fields without an alias, so this table has to be the
  // selected one while the list prints.
  areas->select(area);
  Value columns = Value::array(
      {newColumn(txt("Nume fisier/ catalog"), fieldBlock("PADR(NUME, 100)")),
       newColumn(txt("Dimensiune"),
                        fieldBlock("IIF(ATRIBUT == 'D', PADL('<DIR>', 17), TRANSFORM(DIMENSIUNE, '9,999,999,999,999'))")),
       newColumn(txt("Data"), fieldBlock("DATA")), newColumn(txt("Ora"), fieldBlock("ORA"))});
  Value group = newGroup({}, txt("Nr.total fisiere/ cataloage: " + std::to_string(count)),
                                rt::xpr::compileAsBlock("!EOF()"), lgc(false));
  PrintDesign design;
  design.code = "ANXLST";
  design.name = "Continut catalog anexe";
  design.header = txt("Catalog anexe: " + tools::pathTail(dir, 120));
  design.columns = columns;
  design.groups = Value::array({group});
  Value obj = newPrint(design);
  // Makes the job visible under the variable by which the print functions look it up, until the
  // scope ends with this function.
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kXOprint, obj);
  areas->table(area)->goTop();
  bool printed = printList(obj, {}, {}, {});
  // The table has to be closed before its file can be erased below.
  areas->closeArea(area);
  areas->select(previous);
  startup::Y_SAFEERASE(table);
  return printed;
}

// False with an empty text in argument 2 means that the printing itself did not succeed.
Value fnListAnexe(Args& a) {
  std::string error;
  bool ok = listAttachments(textOr(a[1]), &error);
  a.assign(2, txt(error));
  return lgc(ok);
}

// Argument 1 chooses the form of the rest and argument 2 is the stored text; arguments 3 to 6
// receive kind, name, rest and the `named` flag. With M the rest becomes readable, or stays in
// stored form when an item cannot be converted.
Value fnSplitSini(Args& a) {
  SiniParts p = splitSini(textOr(a[2]));
  std::string rest = p.rest;
  if (textOr(a[1]) == "M") rest = storedToReadable(p.rest).value_or(p.rest);
  a.assign(3, txt(p.kind));
  a.assign(4, txt(padRightAtLeast(p.name, 50)));
  a.assign(5, txt(padRightAtLeast(rest, 200)));
  a.assign(6, lgc(p.named));
  return Value();
}

// Takes the parts in the positions where fnSplitSini leaves them. The result goes both to argument
// 2 and to the return value.
Value fnMergeSini(Args& a) {
  SiniParts p;
  p.kind = textOr(a[3], "   ");
  p.name = textOr(a[4]);
  std::string rest = textOr(a[5]);
  // A rest that cannot be converted is used as it was typed, without its trailing blanks.
  if (textOr(a[1]) == "M") rest = readableToStored(rest).value_or(trimRight(rest));
  p.rest = trimRight(rest);
  p.named = isTrue(a[6]);
  std::string stored = mergeSini(p);
  a.assign(2, txt(stored));
  return txt(stored);
}

// On failure argument 2 gets the input unchanged and the result is false. On success the text is
// padded to at least the input's length.
Value fnShex2Scar(Args& a) {
  std::string in = textOr(a[1]);
  std::optional<std::string> r = storedToReadable(in);
  a.assign(2, txt(r ? padRightAtLeast(*r, in.size()) : in));
  return lgc(r.has_value());
}

Value fnScar2Shex(Args& a) {
  std::string in = textOr(a[1]);
  std::optional<std::string> r = readableToStored(in);
  // The stored form is never cut: it is longer than the readable one, and
  // cutting it would lose the last bytes of the sequence.
  a.assign(2, txt(r ? padRightAtLeast(*r, in.size()) : in));
  return lgc(r.has_value());
}

// Follows readableItem except for 1B, which keeps its digits here: 41 gives A, 1B stays 1B.
Value fnHex2Car(Args& a) {
  std::string item = textOr(a[1]);
  std::string byte = decodeSequence(item + ",");
  unsigned char c = byte.size() == 1 ? static_cast<unsigned char>(byte[0]) : 0;
  return txt(byte.size() == 1 && c >= 0x20 && c <= 0x7E ? byte : item);
}

// Looks at the first character only; an empty text gives an empty result.
Value fnCar2Hex(Args& a) {
  std::string s = textOr(a[1]);
  return txt(s.empty() ? "" : hexByte(static_cast<unsigned char>(s[0])));
}

// Reads one item and moves the position in argument 2 to the next, so a caller can walk a list by
// repeating the call. For 1B,45 the first call at 1 gives 1B and sets 4, the second gives 45 and
// sets 6, and the third gives an empty text because 6 is past the end.
Value fnGetHex(Args& a) {
  std::string s = textOr(a[1]);
  // Positions count from 1; a missing one or one below 1 starts at the beginning.
  int pos = a[2].isNumber() ? std::max(1, rt::xpr::toInt(a[2].num())) : 1;
  if (pos > static_cast<int>(s.size())) return txt("");
  size_t comma = s.find(',', static_cast<size_t>(pos - 1));
  std::string item = s.substr(static_cast<size_t>(pos - 1),
                              comma == std::string::npos ? std::string::npos : comma - static_cast<size_t>(pos - 1));
  a.assign(2, num(comma == std::string::npos ? static_cast<double>(s.size() + 1) : static_cast<double>(comma + 2)));
  return txt(item);
}


constexpr rt::xpr::FunctionEntry kToolPrintFunctions[] = {
    {"X_SPLIT_SINI", fnSplitSini}, {"X_MERGE_SINI", fnMergeSini}, {"X_SHEX2SCAR", fnShex2Scar},
    {"X_SCAR2SHEX", fnScar2Shex},  {"HEX2CAR", fnHex2Car},        {"CAR2HEX", fnCar2Hex},
    {"GET_HEX", fnGetHex},         {"LIST_ANEXE", fnListAnexe},
};

}  // namespace

void registerToolPrintFunctions() { rt::xpr::registerFunctions(kToolPrintFunctions); }

}  // namespace print
