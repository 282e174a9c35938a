// Printer and paper types: the byte sequences of a printer (stored as hex
// text), the size of a sheet, the proposal of a pair that holds a listing,
// and the fitting of a listing to the sheet when the print dialog is
// accepted (pitch, margins of odd and even pages, page length, eject mode).
// Both tables come with the database and are only read here.
#include <algorithm>
#include <cmath>
#include <string>

#include "print/print.hpp"
#include "print/print_int.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/state_reset.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "tools/xlinux.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/text.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace print {

using namespace detail;
using rt::xpr::ValueVector;

namespace {

// Stands for a page or sheet without end. paperLenAt passes it through unscaled, and ejectModeFor
// tests for it before it calculates with the lengths.
constexpr int kEndless = 9999;
// The rising order matters. densestPitch keeps the last pitch the printer has, and acceptDialog
// stops at the first one that holds the listing.
constexpr int kPitches[] = {10, 12, 17, 20};

std::string field(rt::dbf::Table* t, const char* name) {
  return trimBoth(t->fieldText(name));
}
// A U anywhere in USED makes the row usable. A pairing code begins with U, so a row that has one
// passes this test too.
bool usable(rt::dbf::Table* t) { return field(t, "USED").find('U') != std::string::npos; }
// Accepts U followed by exactly one digit, such as U3. Other contents give an empty string, which
// proposeTypes takes as no pairing.
std::string pairingCode(rt::dbf::Table* t) {
  std::string u = field(t, "USED");
  return u.size() == 2 && u[0] == 'U' && u[1] >= '0' && u[1] <= '9' ? u : std::string();
}
std::string seqField(rt::dbf::Table* t, const char* name) { return decodeSequence(field(t, name)); }

// Gives the prts column that holds the sequence for a pitch. Callers treat an empty column as a
// pitch the printer lacks. Values other than 12, 17 and 20 fall to the 10 cpi column.
const char* pitchField(int cpi) {
  switch (cpi) {
    case 12: return "S12CPI";
    case 17: return "S17CPI";
    case 20: return "S20CPI";
    default: return "S10CPI";
  }
}

// Scales a width counted in columns at 10 cpi. The cast cuts the fraction, so a partly fitting
// column is not counted: 80 columns become 96 at 12 cpi, 133 at 17 cpi (which counts as 16.67) and
// 160 at 20 cpi.
int paperWidthAt(int width, int cpi) {
  switch (cpi) {
    case 12: return static_cast<int>(width * 12 / 10.0);
    case 17: return static_cast<int>(width * 16.67 / 10.0);
    case 20: return static_cast<int>(width * 20 / 10.0);
    default: return width;
  }
}
// Length of a sheet in lines; endless paper stays endless at any density.
int paperLenAt(int len, int lpi) { return len == kEndless ? kEndless : static_cast<int>(len * lpi / 6.0); }

// Looks a code up as VF_PRTS and VF_PAPS do: the current row when its code
// equals the code and it is not deleted, else the first row in natural
// order whose code begins with it. Not found: the previous row again.
bool lookUp(rt::dbf::Table* t, const std::string& codeIn) {
  if (!t) return false;
  std::string code = trimRight(codeIn);
  // Testing the current row first keeps the caller's row when several codes share the same
  // beginning. This test trims the stored code, while the scan below compares beginnings.
  if (!t->eof() && !t->deleted() && field(t, "CODE") == trimBoth(code)) return true;
  uint32_t previous = t->recNo();
  int order = t->order();
  // The scan must run in natural order for its "first row" to hold. The caller's order is put back
  // on both ways out.
  t->setOrder(0);
  for (t->goTop(); !t->eof(); t->skip(1)) {
    if (t->deleted()) continue;
    std::string c = std::string(t->getString(t->fieldPos("CODE")));
    // LX finds LX300 this way. An empty code is a beginning of every code and would match the
    // first row that is not deleted, so applyPrinterType tests for it before calling.
    if (c.compare(0, code.size(), code) == 0) {
      t->setOrder(order);
      return true;
    }
  }
  t->setOrder(order);
  if (!rt::xpr::settings().softSeek) t->goTo(previous);
  return false;
}

// Finds the first usable row with the pairing code.
bool firstWithPairing(rt::dbf::Table* t, const std::string& pairing) {
  // Scans in the table's current order and leaves the table on the row it found, which is where
  // callers read their fields. After a failed scan the table is at its end, so proposeTypes moves
  // it back to the top.
  for (t->goTop(); !t->eof(); t->skip(1))
    if (!t->deleted() && usable(t) && field(t, "USED") == pairing) return true;
  return false;
}

// Starts from 10, so the result is 10 even when no pitch column is filled. The last filled column
// wins, which is the densest because kPitches rises.
int densestPitch(rt::dbf::Table* prts) {
  int best = 10;
  for (int cpi : kPitches)
    if (!field(prts, pitchField(cpi)).empty()) best = cpi;
  return best;
}

// Line density and lines of a paper for a printer, from the listing's lpi.
std::pair<int, int> densityFor(rt::dbf::Table* prts, int lpi, int len) {
  // Keeps the listing's density when the printer has its sequence and otherwise takes the other
  // one. A listing with neither 6 nor 8 gets 6 first. Lengths are stored in lines at 6 lpi, so a
  // sheet of 66 lines comes back as 88 with density 8.
  bool has6 = !field(prts, "S6LPI").empty(), has8 = !field(prts, "S8LPI").empty();
  if (lpi == 6) return has6 ? std::pair{6, len} : std::pair{8, paperLenAt(len, 8)};
  if (lpi == 8) return has8 ? std::pair{8, paperLenAt(len, 8)} : std::pair{6, len};
  if (has6) return {6, len};
  if (has8) return {8, paperLenAt(len, 8)};
  return {6, len};
}

// Takes the page side whose two margins add up to more, so that odd and even pages both fit.
// Margins 3 and 2 on even pages, 1 and 6 on odd pages and a print width of 70 need 7 + 70 = 77
// columns.
int neededWidth(const Value& obj) {
  return std::max(intOf(el(obj, kPOffsetEven)) + intOf(el(obj, kPRightEven)),
                  intOf(el(obj, kPOffsetOdd)) + intOf(el(obj, kPRightOdd))) +
         intOf(el(obj, kPWidth));
}

// The index counts from 1. A value that is not an array, or an index outside it, is passed over
// silently, so callers need not check that the job has the entry.
void setEntry(const Value& arr, int i, Value v) {
  if (arr.isArray() && i >= 1 && i <= count(arr)) (*arr.arr())[static_cast<size_t>(i - 1)] = std::move(v);
}

// Cuts as well as pads: a text longer than n loses its end.
std::string padTo(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

rt::dbf::Table* table(const char* alias) { return startup::areas().byAlias(alias); }

// Opens prts and paps for the length of an acceptance when the caller did
// not open them.
class TypesOpen {
 public:
  // When both tables are open already, save_ stays null and the destructor closes nothing.
  // Otherwise save_ carries what Y_USEALIAS and Y_CLOSEALIAS share, so the object must outlive
  // every use of the tables.
  TypesOpen() {
    if (table("prts") && table("paps")) return;
    save_ = std::make_shared<ValueVector>();
    opened_ = startup::Y_USEALIAS({"prts", "paps"}, save_, "SR", 1);
  }
  ~TypesOpen() {
    if (save_) startup::Y_CLOSEALIAS({}, save_);
  }

 private:
  rt::xpr::ArrayPtr save_;
  bool opened_ = false;
};

}  // namespace

// The one dialog state that the functions here share. A local static is built on first use, so it
// does not depend on the order in which files are initialised.
PrintDialog& dialog() {
  static PrintDialog d;
  return d;
}
namespace {
// The constant exists only so that its initialiser registers the reset during static
// initialisation.
[[maybe_unused]] const bool kStateResetRegistered =
    rt::xpr::registerStateReset(rt::xpr::StateLayer::kPrint, "print/prtpap", resetDialog);
}  // namespace

// Assigns fresh values to the same object, so references already taken from dialog() stay valid.
void resetDialog() { dialog() = PrintDialog{}; }

// Turns stored text such as 1B,45 into the bytes themselves. Each item takes three characters: two
// hexadecimal digits of either case and a separator, whose value is not looked at.
std::string decodeSequence(const std::string& hex) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  std::string out;
  // The bound asks for both digits but not for a separator, so the last item may end without a
  // comma and a lone last digit is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 3) {
    int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    // A bad pair is left out, and the fixed step of three keeps the following items aligned.
    if (hi < 0 || lo < 0) continue;
    out += static_cast<char>(hi * 16 + lo);
  }
  // A lone zero byte counts as no sequence. Zero bytes within a longer sequence are kept.
  if (out == std::string(1, '\0')) return "";
  return out;
}

namespace {
// The two hex digits of one item of a stored sequence, "" past its end.
std::string itemAt(const std::string& stored, size_t pos) { return pos + 1 < stored.size() ? stored.substr(pos, 2) : ""; }

}  // namespace

// The digits come out in upper case. splitSini compares its markers as text and storedToReadable
// refuses lower case, so both depend on this.
std::string hexByte(unsigned char c) {
  static const char digits[] = "0123456789ABCDEF";
  return {digits[c >> 4], digits[c & 15]};
}

// One item in readable form: Esc, a printable character, or its digits.
std::string readableItem(const std::string& item) {
  if (item == "1B") return "Esc";
  std::string byte = decodeSequence(item + ",");
  // The item 00 decodes to an empty string. Taking it as 0 puts it outside the printable range, so
  // its digits are returned.
  unsigned char c = byte.empty() ? 0 : static_cast<unsigned char>(byte[0]);
  return byte.size() == 1 && c >= 0x20 && c <= 0x7E ? byte : item;
}

// Takes the stored text apart into kind, printer name and rest. From
// 1B,57,49,4E,1B,70,4C,50,00,1B,45 come the kind WIN, the name LP with named set, and the rest
// 1B,45. Without a known marker at the start, the kind and name stay empty and the whole text is
// the rest.
SiniParts splitSini(const std::string& storedIn) {
  SiniParts p;
  std::string stored = trimBoth(storedIn);
  // Counts characters, not items. An item with its comma takes three, so the four-item marker is
  // 12 long and the two-item opener of a name is 6.
  size_t pos = 0;
  bool nameFollows = false;
  if (stored.rfind("1B,44,4F,53,", 0) == 0) {
    p.kind = "DOS";
    pos = 12;
    // DOS knows two openers for a name, and `named` records which one was there, because mergeSini
    // has to write the same one back.
    if (stored.compare(pos, 6, "1B,64,") == 0 || stored.compare(pos, 6, "1B,70,") == 0) {
      nameFollows = true;
      p.named = stored.compare(pos, 6, "1B,70,") == 0;
      pos += 6;
    }
  } else if (stored.rfind("1B,57,49,4E,", 0) == 0 || stored.rfind("1B,57,49,53,", 0) == 0) {
    p.kind = stored.rfind("1B,57,49,4E,", 0) == 0 ? "WIN" : "WIS";
    pos = 12;
    if (stored.compare(pos, 6, "1B,70,") == 0) {
      nameFollows = p.named = true;
      pos += 6;
    }
  }
  if (nameFollows) {
    // The name runs to the first control byte; a 00 ends it and is dropped,
    // any other control byte belongs to the name and starts the rest too.
    std::string name;
    for (; pos < stored.size(); pos += 3) {
      std::string item = itemAt(stored, pos);
      // Comparing as text works because two-digit items sort like their values. The empty item
      // past the end also sorts below 20 and ends the loop.
      if (item < "20") {
        if (item == "00") pos += 3;
        else name += readableItem(item);
        break;
      }
      name += readableItem(item);
    }
    // Has the same width as the names from stationPrinters, so both can stand in the same field.
    p.name = padTo(name, 50);
  }
  p.rest = pos < stored.size() ? stored.substr(pos) : "";
  return p;
}

// The reverse of splitSini. Kind DOS, name LP and named off give 1B,44,4F,53,1B,64,4C,50,00, with
// the rest after it. Each written item ends in a comma, so the rest can be appended directly.
std::string mergeSini(const SiniParts& p) {
  std::string out;
  std::string kind = trimBoth(p.kind);
  if (!kind.empty()) {
    out = "1B,";
    for (unsigned char c : kind) out += hexByte(c) + ",";
  }
  std::string name = trimBoth(p.name);
  if (!name.empty()) {
    // Only DOS with `named` off uses the 1B,64 opener. WIN and WIS get 1B,70 whatever `named`
    // says.
    if (!kind.empty()) out += kind == "DOS" && !p.named ? "1B,64," : "1B,70,";
    for (unsigned char c : name) out += hexByte(c) + ",";
    out += "00,";
  }
  return trimRight(out + p.rest);
}

// The first entry is blank and stands for no printer. A list longer than one therefore means the
// station has a printer to offer, which applyPrinterType tests.
std::vector<StationPrinter> stationPrinters() {
  std::vector<StationPrinter> list{{std::string(50, ' '), false}};
  for (const auto& row : tools::printerList()) {
    if (row.empty()) continue;
    // The fifth column marks the default printer with a D of either case. A shorter row is simply
    // not the default.
    bool isDefault = row.size() > 4 && !row[4].empty() && std::toupper(static_cast<unsigned char>(row[4][0])) == 'D';
    list.push_back({padTo(row[0], 50), isDefault});
  }
  return list;
}

// Depends on applyPrinterType having filled both fields. The prefix WI covers the kinds WIN and
// WIS.
bool windowsPrinting() {
  const PrintDialog& d = dialog();
  return d.systemPrinterChoosable && d.printMode.rfind("WI", 0) == 0;
}

// Spreads the free columns of a sheet over both margins. With 133 columns, a listing of 80 and no
// margins, each margin first gets 1 and 51 columns stay free. The factor is 53 / 2 rounded to 27,
// which is one column too many in all, so the right margin drops to 26 and the result is 27 and
// 26.
Margins fitMargins(int paperWidth, int needed, int printWidth, Margins m) {
  int free = paperWidth - needed;
  if (free >= 1 && m.left == 0) {
    m.left = 1;
    --free;
  }
  if (free >= 1 && m.right == 0) {
    m.right = 1;
    --free;
  }
  // Both margins 0 (no room on the sheet): nothing to scale.
  if (m.left + m.right > 0) {
    // Multiplying both sides by one factor keeps their proportion. With 8 columns free and margins
    // of 1 and 1, the factor is (8 + 2) / 2 = 5.
    int f = static_cast<int>(rt::xpr::roundHalfAway(static_cast<double>(free + m.left + m.right) / (m.left + m.right), 0));
    m.left *= f;
    m.right *= f;
  }
  // Counted again from this page's own margins, because the factor was rounded and `needed` may
  // come from the wider page side. Spare columns go to the left; a shortage is taken from the
  // right when it can bear all of it, else from the left.
  free = paperWidth - (m.left + printWidth + m.right);
  if (free > 0) m.left += free;
  else if (free < 0) {
    if (m.right + free >= 0) m.right += free;
    else m.left += free;
  }
  // Moves columns from a wide left margin to the right without changing their sum, until the left
  // is at most 14 or the right is at least half of it. 20 and 5 end as 16 and 9.
  while (m.left > 14 && 2 * m.right < m.left) {
    --m.left;
    ++m.right;
  }
  return m;
}

// The result has several types: a number for an endless page, a logical when one answer serves
// each page, and an array when several pages share a sheet, with one entry for each page on it.
Value ejectModeFor(int pageLen, int paperLen) {
  if (pageLen == kEndless) return num(4);
  if (paperLen == kEndless) return Value::logical(false);
  // Also keeps a length of zero or less away from the division below. A page of 40 lines on a
  // sheet of 66 leaves 26, too few for a second page, so each page ejects.
  if (pageLen <= 0 || paperLen - pageLen < pageLen) return Value::logical(true);
  // At least 2 here, so modes.back() exists. A page of 24 lines on a sheet of 72 gives false,
  // false, true: only the third page ejects.
  int perSheet = paperLen / pageLen;
  ValueVector modes(static_cast<size_t>(perSheet), Value::logical(false));
  modes.back() = Value::logical(true);
  return Value::array(std::move(modes));
}

void refreshFontName(const Value& obj) {
  rt::dbf::Table* prts = table("prts");
  std::string code = trimBoth(textOr(el(obj, kPPrinterType)));
  if (!prts || code.empty() || !lookUp(prts, code)) {
    dialog().fontName.clear();
    return;
  }
  // The columns run from NF1 to NF4, so the number is held in that range. A missing number counts
  // as 1 and a 7 becomes 4.
  int font = std::clamp(intOf(item(el(obj, kPFonts), kFontInUse), 1), 1, 4);
  dialog().fontName = field(prts, ("NF" + std::to_string(font)).c_str());
}

// Brings the density, font name, print mode and system printer into line with the job's printer
// type. It runs after proposeTypes and again through X_VALPRTS, so it has to bear being called
// repeatedly for the same type.
void applyPrinterType(const Value& obj) {
  PrintDialog& d = dialog();
  rt::dbf::Table* prts = table("prts");
  Value lpi = el(obj, kPLineDensity);
  std::string code = trimBoth(textOr(el(obj, kPPrinterType)));
  bool found = prts && !code.empty() && lookUp(prts, code);
  bool screenOrText = d.destination == "ECRAN" || d.destination.rfind("TEXT", 0) == 0;
  if (!found) {
    // Without a printer, only the densities 6 and 8 are kept and others become 6. Clearing
    // appliedPrinter below makes the next type found count as a new one.
    if (intOf(item(lpi, kDensityValue)) != 6 && intOf(item(lpi, kDensityValue)) != 8) setEntry(lpi, kDensityValue, num(6));
    d.fontName.clear();
    d.systemPrinterChoosable = false;
    d.printMode.clear();
    d.appliedPrinter.clear();
    return;
  }
  refreshFontName(obj);
  // Changes to the other density when the printer lacks the sequence for this one. The else stops
  // the second test from turning an 8 set here back to 6 when the printer has neither.
  if (intOf(item(lpi, kDensityValue)) == 6 && field(prts, "S6LPI").empty()) setEntry(lpi, kDensityValue, num(8));
  else if (intOf(item(lpi, kDensityValue)) == 8 && field(prts, "S8LPI").empty()) setEntry(lpi, kDensityValue, num(6));
  SiniParts sini = splitSini(field(prts, "SINI"));
  d.printMode = sini.kind;
  d.storedPrinter = trimBoth(sini.name);
  std::vector<StationPrinter> printers = stationPrinters();
  // The choice needs at least one real printer and a sequence that can carry a name: DOS with the
  // 1B,70 opener, or WIN or WIS.
  d.systemPrinterChoosable =
      printers.size() > 1 && ((sini.kind == "DOS" && sini.named) || sini.kind.rfind("WI", 0) == 0);
  // Passing the printer type again without changing it keeps the printer
  // the user chose.
  bool sameType = d.appliedPrinter == code;
  // Must follow the comparison above, which needs the type from the previous call.
  d.appliedPrinter = code;
  if (screenOrText) {
    d.systemPrinter = padTo("", 50);
  } else if (!d.systemPrinterChoosable) {
    d.systemPrinter = padTo(d.storedPrinter, 50);
  } else if (!sameType) {
    std::string chosen;
    std::string wanted = rt::xpr::upperAscii(d.storedPrinter);
    for (const StationPrinter& p : printers) {
      if (p.name == std::string(50, ' ')) continue;
      // With no stored name the default printer is taken. Otherwise the first name containing the
      // stored one wins, whatever the case: LASER picks "Office Laser 2". Without a match the
      // field stays blank.
      if (wanted.empty() ? p.isDefault : rt::xpr::upperAscii(trimBoth(p.name)).find(wanted) != std::string::npos) {
        chosen = p.name;
        break;
      }
    }
    d.systemPrinter = padTo(chosen, 50);
  }
}

// Completes the pair of types and leaves prts and paps on the chosen rows. Two given codes are
// only checked, one given code brings its partner through the pairing code, and with none given
// the pairs are tried by number until one holds the listing.
void proposeTypes(const Value& obj) {
  rt::dbf::Table* prts = table("prts");
  rt::dbf::Table* paps = table("paps");
  if (!prts || !paps) return;
  std::string printer = trimBoth(textOr(el(obj, kPPrinterType)));
  std::string paper = trimBoth(textOr(el(obj, kPPaperType)));
  bool havePrinter = false, havePaper = false;
  if (!printer.empty() && !paper.empty()) {
    havePrinter = lookUp(prts, printer);
    havePaper = lookUp(paps, paper);
  } else if (!printer.empty()) {
    havePrinter = lookUp(prts, printer);
    // A printer without a pairing code stays chosen while the paper is left blank for the user.
    if (havePrinter && !pairingCode(prts).empty()) havePaper = firstWithPairing(paps, pairingCode(prts));
  } else if (!paper.empty()) {
    havePaper = lookUp(paps, paper);
    if (havePaper && !pairingCode(paps).empty()) havePrinter = firstWithPairing(prts, pairingCode(paps));
  } else {
    int pageLen = intOf(el(obj, kPPageLen));
    int need = neededWidth(obj);
    // The pair U0 is tried only when the listing has a fixed page length; otherwise the search
    // begins at U1.
    for (int digit = pageLen > 0 ? 0 : 1; digit <= 9; ++digit) {
      std::string pairing = "U" + std::to_string(digit);
      if (!firstWithPairing(paps, pairing)) continue;
      if (!firstWithPairing(prts, pairing)) break;
      // Measures at the densest pitch because only the capacity counts here. A paper of 80 columns
      // on a printer with 17 cpi holds a listing of 120. acceptDialog settles the real pitch
      // later.
      int width = paperWidthAt(static_cast<int>(paps->fieldNumber("WIDTH")), densestPitch(prts));
      auto [lpi, lines] = densityFor(prts, intOf(item(el(obj, kPLineDensity), kDensityValue)),
                                     static_cast<int>(paps->fieldNumber("LEN")));
      // A page length of 0 fits any sheet. The density is stored with the pair because the number
      // of lines was worked out for it.
      if (width >= need && (pageLen == 0 || pageLen <= lines)) {
        havePrinter = havePaper = true;
        setEntry(el(obj, kPLineDensity), kDensityValue, num(lpi));
        break;
      }
    }
  }
  if (havePrinter) el(obj, kPPrinterType) = Value::text(padTo(field(prts, "CODE"), 10));
  else {
    el(obj, kPPrinterType) = Value::text(std::string(10, ' '));
    prts->goTop();
  }
  if (havePaper) el(obj, kPPaperType) = Value::text(padTo(field(paps, "CODE"), 10));
  else {
    el(obj, kPPaperType) = Value::text(std::string(10, ' '));
    paps->goTop();
  }
  dialog().neededWidth = neededWidth(obj);
  // Comes last because it reads the printer type and the density set above.
  applyPrinterType(obj);
}

// Carries the accepted dialog into the job object. It returns an empty string on success and
// otherwise the text of the refusal, which fnValPrint shows to the user.
std::string acceptDialog(const Value& obj) {
  PrintDialog& d = dialog();
  // Decided once, while the entry still holds what the caller gave. Step 9 fills the entry, so
  // asking again at a second acceptance would take that value for the caller's.
  if (d.ejectGiven < 0) d.ejectGiven = el(obj, kPEjectMode).isNil() ? 0 : 1;
  // Must stand before the table pointers are fetched and lasts until the return, since they are
  // used to the end.
  TypesOpen open;
  rt::dbf::Table* prts = table("prts");
  rt::dbf::Table* paps = table("paps");
  if (!prts || !lookUp(prts, textOr(el(obj, kPPrinterType)))) return "Tip imprimanta INEXISTENTA !";
  if (!paps || !lookUp(paps, textOr(el(obj, kPPaperType)))) return "Tip hartie INEXISTENTA !";
  // 1. The printer's sequences.
  std::string sini = field(prts, "SINI");
  // Puts the chosen printer's name into the sequence in its stored hexadecimal form, so that one
  // decoding below serves the changed and the unchanged text.
  if (d.systemPrinterChoosable) {
    SiniParts parts = splitSini(sini);
    parts.name = d.systemPrinter;
    sini = mergeSini(parts);
  }
  el(obj, kPInitSeq) = Value::text(decodeSequence(sini));
  el(obj, kPTranslation) = Value::text(decodeSequence(field(prts, "CVTBL")));
  for (int i = 1; i <= 4; ++i)
    setEntry(el(obj, kPFonts), fontSeq(i), Value::text(seqField(prts, ("SF" + std::to_string(i)).c_str())));
  // The rows follow the job's entries from kPBold on, which the loop reaches as kPBold + a. The
  // order here and that of those entries must agree.
  const char* attrs[3][2] = {{"SBLD1", "SBLD0"}, {"SITL1", "SITL0"}, {"SUND1", "SUND0"}};
  for (int a = 0; a < 3; ++a) {
    Value attr = el(obj, kPBold + a);
    setEntry(attr, kAttrSeqOn, Value::text(seqField(prts, attrs[a][0])));
    setEntry(attr, kAttrSeqOff, Value::text(seqField(prts, attrs[a][1])));
  }
  // 2-3. Line density and the length of the sheet.
  int lpi = intOf(item(el(obj, kPLineDensity), kDensityValue)) == 8 ? 8 : 6;
  setEntry(el(obj, kPLineDensity), kDensitySeq, Value::text(seqField(prts, lpi == 8 ? "S8LPI" : "S6LPI")));
  int paperLen = paperLenAt(static_cast<int>(paps->fieldNumber("LEN")), lpi);
  int pageLen = intOf(el(obj, kPPageLen));
  // A length of 0 asks for the whole sheet.
  if (pageLen == 0) pageLen = paperLen;
  if (pageLen > paperLen) {
    return "Lg.pagina:" + rt::xpr::formatNumber(pageLen, 4, 0) + " > lg.hartie:" + rt::xpr::formatNumber(paperLen, 4, 0);
  }
  // 4. Eject mode.
  Value ejectMode = ejectModeFor(pageLen, paperLen);
  // 5. The densest pitch is not wanted: the first that holds the listing.
  int need = neededWidth(obj);
  int paperWidth = static_cast<int>(paps->fieldNumber("WIDTH"));
  int chosen = 0, lastWidth = 0;
  // Tries the widest characters first. For a need of 100 on a paper of 80 columns, 10 cpi gives
  // 80, 12 gives 96 and 17 gives 133, so 17 is chosen. When none is enough, lastWidth holds the
  // width at the densest pitch the printer has, for the message.
  for (int cpi : kPitches) {
    if (field(prts, pitchField(cpi)).empty()) continue;
    lastWidth = paperWidthAt(paperWidth, cpi);
    if (lastWidth >= need) {
      chosen = cpi;
      break;
    }
  }
  if (chosen == 0) return "Lat.pagina:" + std::to_string(need) + " > lat.hartie:" + std::to_string(lastWidth);
  setEntry(el(obj, kPCharDensity), kDensityValue, num(chosen));
  setEntry(el(obj, kPCharDensity), kDensitySeq, Value::text(seqField(prts, pitchField(chosen))));
  // 6-8. Margins.
  int w = paperWidthAt(paperWidth, chosen);
  int printWidth = intOf(el(obj, kPWidth));
  Margins odd = fitMargins(w, need, printWidth, {intOf(el(obj, kPOffsetOdd)), intOf(el(obj, kPRightOdd))});
  Margins even = fitMargins(w, need, printWidth, {intOf(el(obj, kPOffsetEven)), intOf(el(obj, kPRightEven))});
  // On paper printed on both sides the margins should mirror each other. Unless odd pages lean
  // left and even pages lean right already, the even page takes the odd margins exchanged: odd 6
  // and 3 give even 3 and 6.
  if (paps->fieldLogical("FACEBACK")) {
    if (!(odd.left >= odd.right && even.left <= even.right)) even = {odd.right, odd.left};
  } else {
    even = odd;
  }
  el(obj, kPOffsetOdd) = num(odd.left);
  el(obj, kPRightOdd) = num(odd.right);
  el(obj, kPOffsetEven) = num(even.left);
  el(obj, kPRightEven) = num(even.right);
  // 9. Eject mode unless the caller chose one.
  if (d.ejectGiven == 0) el(obj, kPEjectMode) = ejectMode;
  // 10. Destination.
  std::string code = trimBoth(textOr(el(obj, kPCode)));
  if (d.destination == "DISC" || d.destination == "IMPRIMANTA") {
    el(obj, kPFlags) = Value::text(d.destination == "DISC" ? "D" : "P");
    el(obj, kPCode) = Value::text(padTo(code, 8));
  } else {
    // Other destinations become a disk listing named after the destination and the station, cut to
    // eight characters. It carries no printer sequences and no margins, so those set above are
    // emptied again.
    el(obj, kPFlags) = Value::text("D");
    el(obj, kPCode) = Value::text(padTo(d.destination + startup::Y_STATID(), 8));
    // A numeric mode, such as the 4 for an endless page, is kept; logical and array modes become
    // false.
    if (!el(obj, kPEjectMode).isNumber()) el(obj, kPEjectMode) = Value::logical(false);
    el(obj, kPPrinterType) = Value::text("");
    el(obj, kPInitSeq) = Value::text("");
    for (int i = 1; i <= 4; ++i) setEntry(el(obj, kPFonts), fontSeq(i), Value::text(""));
    setEntry(el(obj, kPLineDensity), kDensitySeq, Value::text(""));
    setEntry(el(obj, kPCharDensity), kDensitySeq, Value::text(""));
    for (int a : {kPBold, kPItalic, kPUnderline}) {
      setEntry(el(obj, a), kAttrSeqOn, Value::text(""));
      setEntry(el(obj, a), kAttrSeqOff, Value::text(""));
    }
    for (int n : {kPOffsetOdd, kPOffsetEven, kPRightOdd, kPRightEven}) el(obj, n) = num(0);
  }
  // 11.
  d.neededWidth = neededWidth(obj);
  d.pageLen = pageLen;
  el(obj, kPFirstPage) = el(obj, kPPageNo);
  el(obj, kPPageLen) = num(pageLen);
  // A nil entry stays nil, so a listing without a summary does not gain one here.
  if (!el(obj, kPSummary).isNil()) el(obj, kPSummary) = Value::logical(d.summaryAnswer == "D");
  return "";
}

// Lets the user pick a row from prts or paps in a window. The choice reaches the field as typed
// keys and not by assignment, and the selected work area is put back at the end.
void pickType(const char* alias, const Value& top, const Value& left, const Value& bottom, const Value& enter) {
  rt::dbf::Table* t = table(alias);
  if (!t) return;
  auto& areas = startup::areas();
  int area = areas.selected();
  areas.select(alias);
  uint32_t previous = t->recNo();
  // Opened by F1 from a field: start on the nearest row to its value.
  Value active = ui::activeWindow();
  if (active.isArray() && intOf(el(active, ui::kWLastKey)) == rt::term::key::kF1) {
    Value g = entry::activeGet();
    Value start;
    if (entry::GetObject* get = entry::asGet(g)) start = get->varGet();
    bool soft = rt::xpr::settings().softSeek;
    rt::xpr::settings().softSeek = true;
    if (start.isText() && !trimBoth(start.str()).empty()) lookUp(t, trimBoth(start.str()));
    rt::xpr::settings().softSeek = soft;
  }
  auto column = [](const char* heading, const char* expr) {
    return entry::newFColumn(Value::text(heading), rt::xpr::compileBlock(std::string("{|| ") + expr + "}"),
                             Value::text(""), Value::text(""), {}, Value::text(""), {}, {}, {});
  };
  Value w = entry::newFileWindow(Value::text("O"), top, left, bottom, {},
                                 Value::text(startup::slotInfo(startup::slotOf(alias)).user), Value::text("HELP"),
                                 Value::array({column("   Cod    ", "CODE"), column("        Denumire         ", "LEFT(NAME, 25)")}),
                                 Value::array({Value::text(alias), num(1), num(1), {}}));
  // Makes a block that ignores its arguments and gives a fixed answer. Enter and Esc differ only
  // in this answer, which isTrue(r) reads below.
  auto answer = [](bool v) {
    return Value::block(rt::xpr::makeNativeBlock([v](std::span<const Value>) { return Value::logical(v); }));
  };
  ui::setKeyInTable(el(w, ui::kWExitKeys),
                    ui::newKey(num(rt::term::key::kEnter), Value::text("Enter      - Revenire cu selectie"), answer(true)));
  ui::setKeyInTable(el(w, ui::kWExitKeys),
                    ui::newKey(num(rt::term::key::kEsc), Value::text("Esc        - Revenire fara selectie"), answer(false)));
  Value r = ui::popupWindow(w, {});
  areas.select(alias);
  // Besides Enter this asks for a positive row number and a current row, so an empty table yields
  // no choice.
  if (isTrue(r) && intOf(item(el(w, ui::kWParams), entry::kPRow)) > 0 && !t->eof()) {
    // Queues Ctrl+Y, then the code without trailing blanks. Enter follows only with the confirm
    // setting on, and a caller can prevent it by passing false; nil does not prevent it.
    std::vector<int> keys{rt::term::key::kCtrlY};
    for (unsigned char c : trimRight(std::string(t->getString(t->fieldPos("CODE"))))) keys.push_back(c);
    if (!(enter.isLogical() && !enter.logical()) && rt::xpr::settings().confirm) keys.push_back(rt::term::key::kEnter);
    rt::term::console().stuffKeys(keys);
  } else {
    t->goTo(previous);
  }
  areas.select(area);
}

// An upper bound over the usable rows: the widest paper at the densest pitch, even if the two are
// not a pair. 132 columns at 17 cpi give 220. The result is 0 without the tables or without a
// usable printer.
int widestPrintWidth() {
  TypesOpen open;
  rt::dbf::Table* prts = table("prts");
  rt::dbf::Table* paps = table("paps");
  if (!prts || !paps) return 0;
  // densestPitch returns at least 10, so a 0 left after the loop means no usable printer was
  // found.
  int pitch = 0;
  for (prts->goTop(); !prts->eof(); prts->skip(1))
    if (!prts->deleted() && usable(prts)) pitch = std::max(pitch, densestPitch(prts));
  int widest = 0;
  for (paps->goTop(); !paps->eof(); paps->skip(1))
    if (!paps->deleted() && usable(paps)) widest = std::max(widest, static_cast<int>(paps->fieldNumber("WIDTH")));
  return pitch == 0 ? 0 : paperWidthAt(widest, pitch);
}

// ---- Functions reached by name

namespace {

using rt::xpr::Args;

Value fnHlpPrts(Args& a) {
  pickType("prts", a[1], a[2], a[3], a[4]);
  return {};
}
Value fnHlpPaps(Args& a) {
  pickType("paps", a[1], a[2], a[3], a[4]);
  return {};
}

// Common body of VF_PRTS and VF_PAPS. The return value tells whether the code exists, argument 2
// receives the name and argument 3 the NB_UPD number, or 0 when nothing was found. For papers the
// name stays empty.
Value lookupBy(Args& a, const char* alias, bool withName) {
  rt::dbf::Table* t = table(alias);
  bool found = t && lookUp(t, textOr(a[1]));
  std::string name = found && withName ? std::string(t->getString(t->fieldPos("NAME"))) : "";
  // An unknown code gives blanks as wide as the NAME field, so the name keeps its width.
  if (!found && withName && t && t->fieldPos("NAME") > 0) name.assign(t->field(t->fieldPos("NAME")).len, ' ');
  a.assign(2, Value::text(name));
  a.assign(3, num(found ? t->fieldNumber("NB_UPD") : 0));
  return Value::logical(found);
}
Value fnVfPrts(Args& a) { return lookupBy(a, "prts", true); }
Value fnVfPaps(Args& a) { return lookupBy(a, "paps", false); }
Value fnCvSecv(Args& a) { return Value::text(decodeSequence(textOr(a[1]))); }

Value fnGetPrtNrList(Args&) {
  ValueVector list;
  for (const StationPrinter& p : stationPrinters())
    list.push_back(Value::array(ValueVector{Value::text(p.name), Value::logical(p.isDefault)}));
  return Value::array(std::move(list));
}

Value fnMaxWidth(Args&) { return num(widestPrintWidth()); }

// Returns true even without a job object: it brings the dialog up to date and refuses nothing.
Value fnValPrts(Args&) {
  rt::xpr::VarCell cell = rt::xpr::findVariable(vars::kXOprint);
  Value obj = cell ? *cell : Value();
  if (obj.isArray()) applyPrinterType(obj);
  return Value::logical(true);
}

// Finds the job through its variable, as no argument carries it. Without a job it returns false
// with no message; a refusal from acceptDialog is shown first.
Value fnValPrint(Args&) {
  rt::xpr::VarCell cell = rt::xpr::findVariable(vars::kXOprint);
  if (!cell || !cell->isArray()) return Value::logical(false);
  std::string refusal = acceptDialog(*cell);
  if (!refusal.empty()) {
    ui::showMessage(ui::kLevelError, refusal, Value());
    return Value::logical(false);
  }
  return Value::logical(true);
}

// These functions are reached by name through this table, so a new one needs an entry here.
constexpr rt::xpr::FunctionEntry kPaperFunctions[] = {
    {"VF_PRTS", fnVfPrts},       {"VF_PAPS", fnVfPaps},         {"X_CVSECV", fnCvSecv},
    {"X_GETPRTNRLIST", fnGetPrtNrList}, {"X_MAXWIDTH", fnMaxWidth}, {"X_VALPRTS", fnValPrts},
    {"X_VALPRINT", fnValPrint},  {"HLP_PRTS", fnHlpPrts},       {"HLP_PAPS", fnHlpPaps},
};

}  // namespace

void registerPaperFunctions() { rt::xpr::registerFunctions(kPaperFunctions); }

}  // namespace print
