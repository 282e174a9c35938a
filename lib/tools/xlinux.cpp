// Module XLINUX: access rights, mode calls and the workstation printer list.
#include "tools/xlinux.hpp"

#include <sys/stat.h>

#include <optional>

#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/state_reset.hpp"
#include "tools/pathval.hpp"
#include "tools/textio.hpp"
#include "tools/tools_int.hpp"
#include "tools/ytools.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace tools {

using rt::xpr::Args;
using rt::xpr::Value;
using rt::xpr::ValueVector;

int changeMode(const std::string& path, unsigned mode) { return ::chmod(path.c_str(), mode) == 0 ? 0 : -1; }

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits, so a
// regular file 0100644 gives 0644. A valid mode is not negative, so -1 is unambiguous.
int readMode(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

bool ensureStandardRights(const std::string& path) {
  // Answered before stat, so in this flavour even a missing path gives true.
  if (pathFlavour().utility) return true;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return false;
  const unsigned mode = st.st_mode & 07777;
  const bool directory = S_ISDIR(st.st_mode);
  // Missing rights are added and extra ones kept, except execute bits on files: a directory 0700
  // becomes 0774, a file 0755 becomes 0664, and a file 0666 stays as it is.
  const unsigned wanted = directory ? (mode | kStandardMode) : ((mode | kStandardFileMode) & ~0111u);
  // Skipping a needless chmod lets a file of another owner pass when its rights already fit.
  if (wanted == mode) return true;
  return changeMode(path, wanted) == 0;
}

std::vector<PrinterRow> parsePrinterList(std::string_view text) {
  std::vector<PrinterRow> rows;
  std::string normalised = replaceAll(text, "\r\n", "\n");
  for (const std::string& line : splitList(normalised, '\n')) {
    // A line holding just 0x1A is the old DOS end-of-file mark, not a printer.
    if (line.empty() || line == "\x1A") continue;
    // Every column counts, an empty last one too: a printer that is not the
    // default has nothing in the fifth.
    PrinterRow row;
    // Four semicolons make five columns: "HP;a;LOCAL;b;" ends with an empty fifth.
    std::size_t start = 0;
    for (std::size_t hit; (hit = line.find(';', start)) != std::string::npos; start = hit + 1)
      row.push_back(line.substr(start, hit - start));
    row.push_back(line.substr(start));
    if (row.size() < 5) return {};  // one bad line empties the whole list
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string temporaryDirectory() {
  rt::xpr::VarCell paths = rt::xpr::findVariable(vars::kYFilepathes);
  rt::xpr::VarCell slot = rt::xpr::findVariable("FIL_TMP");
  if (!paths || !slot || !paths->isArray() || !slot->isNumber()) return "";
  auto index = static_cast<std::size_t>(rt::xpr::toInt(slot->num()));
  if (index < 1 || index > paths->arr()->size()) return "";
  const Value& dir = (*paths->arr())[index - 1];
  return dir.isText() ? trimBoth(dir.str()) : std::string();
}

namespace {
// The optional tells "not read yet" from "read and empty", so an empty list is not read again on
// each call.
std::optional<std::vector<PrinterRow>>& printerSlot() {
  static std::optional<std::vector<PrinterRow>> list;
  return list;
}
}  // namespace

const std::vector<PrinterRow>& printerList() {
  auto& slot = printerSlot();
  if (!slot) {
    std::string file = addSlash(temporaryDirectory(), kMainFlavour) + "PRINTR" + trimBoth(stationId()) + ".TXT";
    slot = parsePrinterList(readFileOrEmpty(file));
  }
  return *slot;
}

namespace {
[[maybe_unused]] const bool kStateResetRegistered =
    rt::xpr::registerStateReset(rt::xpr::StateLayer::kTools, "tools/xlinux", resetPrinterList);
}  // namespace

// References obtained from printerList must not be used after this, since the list they refer to
// is destroyed.
void resetPrinterList() { printerSlot().reset(); }

namespace {

Value fnHfdattrib(Args& args) { return Value::logical(args[1].isText() && ensureStandardRights(args[1].str())); }

// The mode is the plain numeric value, so a script passes 436 for octal 664.
Value fnChmod(Args& args) {
  return Value::number(changeMode(args.text(1), static_cast<unsigned>(args.number(2))));
}

Value fnRattrib(Args& args) { return Value::number(args[1].isText() ? readMode(args[1].str()) : -1); }

// Forces a fresh read; false also covers a list emptied by one short line.
Value fnReadprinters(Args&) {
  resetPrinterList();
  return Value::logical(!printerList().empty());
}

Value fnGetprinters(Args& args) {
  bool full = args.logicalOr(1, false);
  bool localOnly = args.logicalOr(2, false);
  ValueVector out;
  for (const PrinterRow& row : printerList()) {
    // Rows have at least five columns after parsing, so these indexes need no check.
    if (localOnly && !upperAscii(row[2]).starts_with("LOCAL")) continue;
    if (full) out.push_back(Value::array({Value::text(row[0]), Value::text(row[1]), Value::text(row[2]), Value::text(row[3])}));
    else out.push_back(Value::text(row[0]));
  }
  return Value::array(std::move(out));
}

// The first row marked with d or D in the fifth column wins; without one the name is empty.
Value fnGetdefaultprinter(Args&) {
  for (const PrinterRow& row : printerList())
    if (upperAscii(row[4]).starts_with("D")) return Value::text(row[0]);
  return Value::text("");
}

Value fnGetshortfilename(Args& args) { return args[1]; }

constexpr rt::xpr::FunctionEntry kXlinuxFunctions[] = {
    {"Y_HFDATTRIB", fnHfdattrib},     {"Y_CHMOD", fnChmod},
    {"Y_RATTRIB", fnRattrib},         {"READPRINTERS", fnReadprinters},
    {"GETPRINTERS", fnGetprinters},   {"GETDEFAULTPRINTER", fnGetdefaultprinter},
    {"GETSHORTFILENAME", fnGetshortfilename},
};

}  // namespace

void registerXlinuxFunctions() { rt::xpr::registerFunctions(kXlinuxFunctions); }

}  // namespace tools
