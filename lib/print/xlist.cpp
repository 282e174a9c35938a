// The print dialog: X_LIST completes a print object with the defaults of
// the system's listings, restricts the table to what the calling browse
// shows, asks printer, paper, font, density, page range, summary, system
// printer and destination, fits the job to the sheet, prints, and finishes
// the destinations that need more than printing (the screen, the TEXT1-TEXT9
// hand-over to a general command). A system printer of the station (a PDF
// printer among them) is named to the workstation inside the job's
// initialisation sequence.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "editors/ymemo.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "print/print.hpp"
#include "print/print_int.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/xsales.hpp"
#include "startup/yvrmbeg.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/text.hpp"
#include "ui/listw.hpp"
#include "ui/menu.hpp"
#include "ui/ykeys.hpp"
#include "ui/userintf.hpp"
#include "ui/ymes.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace print {

using namespace detail;
using rt::xpr::ValueVector;

namespace {

// Read by companyHeader and changed through fnLHeaderI. It is not part of the dialog state, so a
// change made for one listing holds for the next ones until it is set back.
bool longHeader = false;

// Gives Nil when the name is not found, so callers test the result with isArray instead of
// checking the cell.
Value variable(const char* name) {
  rt::xpr::VarCell c = rt::xpr::findVariable(name);
  return c ? *c : Value();
}

using rt::xpr::nativeBlock;

// Entries are counted from 1. A value that is not an array, or a number outside it, is passed over
// without an error. The write goes into the shared array, so whoever else holds it sees the new
// entry.
void setEntryValue(const Value& arr, int i, Value v) {
  if (arr.isArray() && i >= 1 && i <= count(arr)) (*arr.arr())[static_cast<size_t>(i - 1)] = std::move(v);
}

// Also cuts: a text longer than n loses its tail. printWindow relies on this to keep the list code
// at exactly 8 characters.
std::string padTo(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

}  // namespace

// Only a capital followed by a small letter is lowered, so "Lista" becomes "lista" while an
// abbreviation such as "TVA" stays as it is. Texts of fewer than two characters are returned
// unchanged.
std::string firstLower(const std::string& text) {
  std::string s = text;
  if (s.size() >= 2 && std::isupper(static_cast<unsigned char>(s[0])) && std::islower(static_cast<unsigned char>(s[1])))
    s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

// The result has two shapes: one text, or an array of two texts when both parts do not fit on one
// line. Code that uses the header must accept both.
Value companyHeader(int width) {
  auto field = [](const char* name) { return trimBoth(textOr(startup::companyField(name))); };
  std::string name = field("SH_NAME");
  if (!longHeader) return Value::text(name);
  std::string place = field("LOCALITATE"), fiscal = field("COD_FISCAL");
  std::string second = place;
  // The comma appears only when there is a place before it: "X" and "123" give "X, CIF: 123",
  // while an empty place gives "CIF: 123".
  if (!fiscal.empty()) second += (second.empty() ? "" : ", ") + std::string("CIF: ") + fiscal;
  // One line needs both texts plus 31 columns. With a name of 20 characters and a second part of
  // 30, a width of 81 still gives one line, and 80 gives the array.
  if (width < static_cast<int>(name.size() + second.size()) + 31)
    return Value::array(ValueVector{Value::text(name), Value::text(second)});
  return Value::text(name + (!name.empty() && !second.empty() ? ", " : "") + second);
}

// Marks a listing printed from a browse with filters as a selection.
void printTitle(const Value& obj, const Value& browse) {
  // The conditions of the filtered columns, joined with " si ". It stays empty when no column has
  // a filter, and then the object keeps its code, name and titles.
  std::string collected;
  Value columns = el(browse, ui::kWData);
  for (int i = 1; i <= count(columns); ++i) {
    Value col = item(columns, i);
    std::string filter = trimBoth(textOr(el(col, entry::kCFilterText)));
    if (filter.empty()) continue;
    std::string piece = trimBoth(textOr(el(col, entry::kCHeading)));
    // A filter that starts with its own comparison sign is joined as it stands; any other gets an
    // equals sign. Heading "Suma" with filter ">100" gives "Suma>100", with filter "100" it gives
    // "Suma=100".
    if (std::string("<>=#").find(filter[0]) == std::string::npos) piece += "=";
    piece += filter;
    collected += (collected.empty() ? "" : " si ") + piece;
  }
  if (collected.empty()) return;
  std::string code = trimBoth(textOr(el(obj, kPCode)));
  // Six characters at most are kept so that the code with its suffix stays within 8: "STOCURI1"
  // becomes "STOCUR_S". The inner trim removes a blank left where the code was cut.
  el(obj, kPCode) = Value::text(trimBoth(code.substr(0, std::min<size_t>(6, code.size()))) + "_S");
  el(obj, kPName) = Value::text("Sel. " + firstLower(textOr(el(obj, kPName))));
  Value titles = el(obj, kPTitles);
  for (int i = 1; i <= count(titles); ++i) {
    // The first Nil title is the free place for the selection text, and the search stops there.
    // The default titles made by printList have such an entry in third place; titles without one
    // are left as they are.
    if (!item(titles, i).isNil()) continue;
    std::string text = "Selectie: " + collected;
    (*titles.arr())[static_cast<size_t>(i - 1)] = nativeBlock([text](std::span<const Value>) { return Value::text(text); });
    break;
  }
}

// The destination check of the dialog: "" when accepted, else the refusal.
std::string checkDestination(const std::string& destIn) {
  // Upper case and trimming let the blank-padded text of the field match. The dialog's destination
  // is written only on the accepting paths, so a refused text leaves the earlier destination in
  // force.
  std::string dest = trimBoth(rt::xpr::upperAscii(destIn));
  PrintDialog& d = dialog();
  if (dest == "DISC" || dest == "IMPRIMANTA" || dest == "ECRAN") {
    d.destination = dest;
    return "";
  }
  // Exactly one digit from 1 to 9 may follow. "TEXT", "TEXT0" and "TEXT10" fall through to the
  // refusal that lists the valid names.
  if (dest.size() == 5 && dest.rfind("TEXT", 0) == 0 && dest[4] >= '1' && dest[4] <= '9') {
    d.destination = dest;
    return "";
  }
  if (dest.rfind("TEXT", 0) == 0) return "Destinatie TEXT1,TEXT2,...,TEXT9 !";
  return "Destinatie eronata !";
}

namespace {

// The dialog's fields as get-set blocks on the object and the dialog state.
Value elementBlock(const Value& obj, int elNo, int entryNo = 0) {
  // entryNo 0 stands for the element itself; any other number is an entry, counted from 1, of the
  // array that the element holds, which must exist by then. The slot is looked up at each call, so
  // the block keeps working after the element is replaced. A missing or Nil argument only reads.
  return nativeBlock([obj, elNo, entryNo](std::span<const Value> a) -> Value {
    Value& slot = entryNo == 0 ? el(obj, elNo) : (*el(obj, elNo).arr())[static_cast<size_t>(entryNo - 1)];
    if (!a.empty() && !a[0].isNil()) slot = a[0];
    return slot;
  });
}
// `keep` holds the text alive for as long as the block lives.
Value textBlock(std::string* field, std::shared_ptr<std::string> keep = {}) {
  // Values that are not text are ignored. Since the block reads through the pointer, a change made
  // directly to the string, as choosePdfPrinter does, shows up the next time the field is
  // displayed.
  return nativeBlock([field, keep](std::span<const Value> a) -> Value {
    if (!a.empty() && a[0].isText()) *field = a[0].str();
    return Value::text(*field);
  });
}

// A plain value is wrapped in a block that returns it. A block is passed on as it is, so that
// texts which change while the dialog is open, such as the font name, are computed when shown.
Value say(int row, int col, const Value& value, const Value& picture = {}) {
  return entry::newSayItem(row, col, value.isBlock() ? value : nativeBlock([value](std::span<const Value>) { return value; }),
                           picture);
}

// A GET with a validation that sets the field's error text.
Value get(int row, int col, const Value& block, const std::string& picture, int status,
          std::function<std::string(const Value&)> check = {}, const Value& f1 = {}) {
  Value g = entry::newGetObject(row, col, block, "x_print", picture);
  // This array is shared with the validation block below, which writes the refusal into it. The
  // help message depends on whether the field has an F1 action.
  Value cargo = Value::array({Value::text(std::string(f1.isBlock() ? entry::kMesF1Esc : entry::kMesEsc)), f1, {},
                              Value::number(status), Value::logical(false), Value::array(), {}, {}});
  g.obj()->setMember("cargo", cargo);
  if (check) {
    // The check gets the value read back through the field's own block, not the block's argument.
    // An accepted value also clears the error text left by an earlier refusal.
    g.obj()->setMember("postBlock", nativeBlock([check, cargo, block](std::span<const Value>) -> Value {
      std::string refusal = check(rt::xpr::evalBlock(block));
      el(cargo, entry::kCargoError) = refusal.empty() ? Value() : Value::text(refusal);
      return Value::logical(refusal.empty());
    }));
  }
  entry::setGetStatus(g, status, true, false);
  return g;
}

// The screen row and column of a dialog field (row, col inside the window).
std::pair<int, int> screenPos(int row, int col) {
  // Counts from the origin of the window active at the time of the call, so it must run while the
  // dialog is the active window, before a list is opened over it.
  Value w = ui::activeWindow();
  return {intOf(el(w, ui::kWOriginRow)) + row, intOf(el(w, ui::kWOriginCol)) + col};
}

// One line of a pull-down under a field: what it shows, what it types, and
// what choosing it does first (false: type nothing).
struct Choice {
  std::string label;
  std::string typed;
  // May be empty, in which case the text is typed at once.
  std::function<bool()> chosen;
};

// The choice goes through the keyboard queue instead of being stored directly, so the field
// handles it like typed input, with its validation. Choosing TEXT queues Ctrl-Y, then T, E, X, T,
// 1, then Enter. The loop uses unsigned characters so that bytes above 127 do not become negative
// key codes.
void typeIntoField(const std::string& text) {
  std::vector<int> keys{rt::term::key::kCtrlY};
  for (unsigned char ch : text) keys.push_back(ch);
  keys.push_back(rt::term::key::kEnter);
  rt::term::console().stuffKeys(keys);
}

// A pull-down under a field; the chosen line's text is typed into it.
Value choiceList(int row, int col, std::function<std::vector<Choice>()> lines) {
  // The lines are built each time the list opens, not when the dialog is made, so they follow the
  // current state, such as the fonts of the printer type just chosen.
  return nativeBlock([row, col, lines](std::span<const Value>) -> Value {
    auto [top, left] = screenPos(row + 1, col);
    std::vector<Choice> choices = lines();
    ValueVector items;
    for (const auto& c : choices) items.push_back(ui::newPCmd(Value::text(c.label), {}, {}, {}));
    Value pd = ui::newPullDown(Value::text("O"), Value::number(top), Value::number(left), {}, {}, Value::text("HELP"),
                               Value::array(std::move(items)), Value::array({Value::number(1)}));
    // The Enter block returns true, which is the result tested below before anything is typed.
    ui::setKeyInTable(el(pd, ui::kWExitKeys),
                      ui::newKey(Value::number(rt::term::key::kEnter), Value::text("Enter      - Selectare optiune"),
                                 nativeBlock([](std::span<const Value>) { return Value::logical(true); })));
    Value r = ui::popupWindow(pd, {});
    // The window keeps the chosen line, counted from 1, in the first entry of its parameters,
    // which was set to 1 above.
    int line = intOf(item(el(pd, ui::kWParams), 1));
    if (isTrue(r) && line >= 1 && line <= static_cast<int>(choices.size())) {
      const Choice& c = choices[static_cast<size_t>(line - 1)];
      // The action runs before the typing and can stop it: without a PDF printer choosePdfPrinter
      // returns false and the field keeps its text.
      if (!c.chosen || c.chosen()) typeIntoField(c.typed);
    }
    return Value();
  });
}

// F1 on "Imprimanta:": the station's printers with the default one marked,
// starting on the named printer, else the default, else the first line.
Value printerPicker() {
  return nativeBlock([](std::span<const Value>) -> Value {
    // The column blocks share this one list, so the rows shown and the row chosen at the end come
    // from the same reading of the station's printers.
    auto list = std::make_shared<std::vector<StationPrinter>>(stationPrinters());
    std::string named = rt::xpr::upperAscii(trimBoth(dialog().systemPrinter));
    // Counted from 1, with 0 meaning not found yet. Each loop runs only while it is 0, so the
    // named printer wins over the default, and the first match wins over later ones.
    size_t start = 0;
    for (size_t i = 0; i < list->size() && start == 0 && !named.empty(); ++i)
      if (rt::xpr::upperAscii(trimBoth((*list)[i].name)) == named) start = i + 1;
    for (size_t i = 0; i < list->size() && start == 0; ++i)
      if ((*list)[i].isDefault) start = i + 1;
    if (start == 0) start = 1;
    auto cell = [list](bool name) {
      return nativeBlock([list, name](std::span<const Value> a) -> Value {
        size_t row = a.empty() ? 0 : static_cast<size_t>(intOf(a[0]));
        if (row < 1 || row > list->size()) return Value::text("");
        const StationPrinter& p = (*list)[row - 1];
        return Value::text(name ? p.name : p.isDefault ? "DA" : "");
      });
    };
    Value columns = Value::array({ui::newLColumn(Value::text(padTo("Imprimanta", 50)), cell(true), {}),
                                  ui::newLColumn(Value::text("Impl."), cell(false), {})});
    Value w = ui::newListWindow(Value::text("OH"), {}, {}, {}, {}, Value::text("HELP"), columns,
                                Value::array({Value::number(static_cast<double>(start)), Value::number(1),
                                              Value::number(static_cast<double>(list->size()))}));
    ui::setKeyInTable(el(w, ui::kWExitKeys),
                      ui::newKey(Value::number(rt::term::key::kEnter), Value::text("Enter      - Revenire cu selectie"),
                                 nativeBlock([](std::span<const Value>) { return Value::logical(true); })));
    Value r = ui::popupWindow(w, {});
    // A negative number turns into a very large one here and fails the upper bound below, so an
    // odd position cannot index the list.
    size_t row = static_cast<size_t>(intOf(item(el(w, ui::kWParams), ui::kLCurrent)));
    if (isTrue(r) && row >= 1 && row <= list->size()) typeIntoField(trimBoth((*list)[row - 1].name));
    return Value();
  });
}

// The station's printer named in the field, compared trimmed and case-blind.
std::string checkSystemPrinter(const Value& v) {
  // When the printer cannot be chosen, the field is display only and whatever it holds is
  // accepted.
  if (!dialog().systemPrinterChoosable) return "";
  std::string typed = rt::xpr::upperAscii(trimBoth(textOr(v)));
  for (const StationPrinter& p : stationPrinters())
    if (rt::xpr::upperAscii(trimBoth(p.name)) == typed) return "";
  return "Imprimanta eronata !";
}

// PDF from the destination list: the printer becomes the station's first
// PDF printer unless the one named is already one.
bool choosePdfPrinter() {
  // A PDF printer is recognised by "PDF" anywhere in its name, in any case. With printers "Laser",
  // "PDF A" and "PDF B", a dialog naming "PDF B" keeps it, while one naming "Laser" is changed to
  // "PDF A".
  auto holdsPdf = [](const std::string& name) { return rt::xpr::upperAscii(name).find("PDF") != std::string::npos; };
  for (const StationPrinter& p : stationPrinters()) {
    if (!holdsPdf(p.name)) continue;
    if (!holdsPdf(dialog().systemPrinter)) dialog().systemPrinter = p.name;
    return true;
  }
  ui::showMessage(ui::kLevelWarning, "Nu exista imprimanta PDF !", {});
  return false;
}

Value typePicker(const char* alias, int row) {
  // The alias is kept as a bare pointer, so callers must pass text that outlives the dialog, as
  // the literals in printWindow do. Column 17 is where the dialog's fields start, so the list
  // opens right under its field.
  return nativeBlock([alias, row](std::span<const Value>) -> Value {
    auto [top, left] = screenPos(row + 1, 17);
    pickType(alias, Value::number(top), Value::number(left), Value::number(rt::term::console().maxRow() - 1),
             Value::logical(true));
    return Value();
  });
}

bool lookUpCode(const char* alias, const Value& code) {
  // The second letter of the alias picks the function: "prts" has "r" and goes to VF_PRTS, "paps"
  // has "a" and goes to VF_PAPS. Another alias would need its own case here.
  Value r = rt::xpr::callFunctionOr(alias[1] == 'r' ? "VF_PRTS" : "VF_PAPS", ValueVector{code}, Value::logical(false));
  return isTrue(r);
}

}  // namespace

void viewFormatHelp() {
  std::string path = listingDir() + "FORMAT.HLP";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ui::showMessage(ui::kLevelError, "Fisier negasit: " + path, {});
    return;
  }
  // Read whole and in binary mode, so that a 0x1A byte, the old DOS end-of-file mark, reaches the
  // loop below, which drops such marks from the end of the text.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && text.back() == '\x1A') text.pop_back();
  auto& con = rt::term::console();
  // Centres a window of 10 rows by 60 columns. On a 25 by 80 screen, top is (25 - 10) / 2 = 7 and
  // left is (80 - 60) / 2 = 10, so it covers rows 7 to 16 and columns 10 to 69.
  int top = (con.maxRow() + 1 - 10) / 2, left = (con.maxCol() + 1 - 60) / 2;
  Value w = editors::newMemo(Value::text(""), Value::number(top), Value::number(left), Value::number(top + 9),
                             Value::number(left + 59), {}, Value::text("HELP"), Value::array(ValueVector{Value::text(text)}),
                             Value::array(ValueVector{Value::text("V"), Value::number(4), {}, {}, {}, {}}));
  ui::setKeyInTable(el(w, ui::kWExitKeys),
                    ui::newKey(Value::number(rt::term::key::kEnter), Value::text("Enter      - Revenire"),
                               nativeBlock([](std::span<const Value>) { return Value::logical(true); })));
  ui::popupWindow(w, {});
}

namespace {

entry::GetObject* asGetObject(const Value& v) { return entry::asGet(v); }

// The font name of font f of the chosen printer, as the dialog shows it.
void setFontShown(const Value& obj, int f) {
  // Really switches the font in the print object, since refreshFontName works from the object. A
  // caller that only wants the names must put the old font back, as the font list in printWindow
  // does.
  setEntryValue(el(obj, kPFonts), kFontInUse, Value::number(f));
  refreshFontName(obj);
}

}  // namespace

// Only builds the window; printList opens it and reads it. The fields work directly on the print
// object and on dialog(), so what the user enters is stored there as it is accepted, with no
// copying step at the end. The destination is the exception: it is edited in a copy.
Value printWindow(const Value& obj) {
  PrintDialog& d = dialog();
  auto& con = rt::term::console();
  // Centres 14 rows by 45 columns: on a 25 by 80 screen, top is 11 / 2 = 5 and left is 35 / 2 =
  // 17. The bottom and right edges at the end of the method add 13 and 44 to these and must change
  // together with them.
  int top = (con.maxRow() + 1 - 14) / 2, left = (con.maxCol() + 1 - 45) / 2;
  // Taken before the user edits anything; these two flags set the starting status of their fields
  // and decide where the cursor starts.
  bool noPrinter = trimBoth(textOr(el(obj, kPPrinterType))).empty();
  bool noPaper = trimBoth(textOr(el(obj, kPPaperType))).empty();
  // Shared by the item that shows the code and by showCode, which refills it whenever the
  // destination is checked.
  auto shownCode = std::make_shared<std::string>();
  auto showCode = [obj, shownCode] {
    // The screen and the text destinations show the destination followed by the station's
    // identifier instead of the list's own code: "ECRAN" on station "12" shows as "ECRAN12" and
    // one blank.
    const std::string& dest = dialog().destination;
    *shownCode = dest == "ECRAN" || dest.rfind("TEXT", 0) == 0 ? padTo(dest + startup::Y_STATID(), 8)
                                                                : padTo(trimBoth(textOr(el(obj, kPCode))), 8);
  };
  showCode();
  ValueVector items;
  items.push_back(say(0, 1, Value::text("Cod lista:")));
  items.push_back(say(0, 17, nativeBlock([shownCode](std::span<const Value>) { return Value::text(*shownCode); })));
  items.push_back(say(1, 1, Value::text("Tip imprimanta:")));
  // Items are counted from 1, so this is the number the next pushed item but none before it will
  // have: three are in the list here, and the printer type becomes the fourth. Taking it elsewhere
  // would start the cursor on another item.
  size_t printerItem = items.size() + 1;
  // Created ahead of its place because the printer type's check captures it. It is pushed later,
  // on row 8, so that the order of the items follows the screen.
  Value systemPrinter = get(8, 17, textBlock(&d.systemPrinter), "@S25",
                            d.systemPrinterChoosable ? entry::kStatusValid : entry::kStatusDisplay, checkSystemPrinter,
                            printerPicker());
  Value printerType = get(1, 17, elementBlock(obj, kPPrinterType), "@!",
                          noPrinter ? entry::kStatusEmpty : entry::kStatusValid,
                          [obj, systemPrinter](const Value& v) -> std::string {
                            // An unknown code stops here, before the type is applied to the
                            // object. After applyPrinterType the choosable flag is read again from
                            // dialog(), so the printer field opens or closes according to the type
                            // just accepted.
                            if (!lookUpCode("prts", v)) return "Tip imprimanta INEXISTENTA !";
                            applyPrinterType(obj);
                            entry::setGetStatus(systemPrinter, dialog().systemPrinterChoosable ? entry::kStatusValid
                                                                                               : entry::kStatusDisplay,
                                                true, false);
                            return "";
                          },
                          typePicker("prts", 1));
  items.push_back(printerType);
  items.push_back(say(2, 1, Value::text("Tip hartie:")));
  size_t paperItem = items.size() + 1;
  items.push_back(get(2, 17, elementBlock(obj, kPPaperType), "@!", noPaper ? entry::kStatusEmpty : entry::kStatusValid,
                      [](const Value& v) -> std::string {
                        return lookUpCode("paps", v) ? "" : "Tip hartie INEXISTENTA !";
                      },
                      typePicker("paps", 2)));
  items.push_back(say(3, 1, Value::text("Font:")));
  items.push_back(get(3, 17, elementBlock(obj, kPFonts, kFontInUse), "9", entry::kStatusValid, [obj](const Value& v) -> std::string {
    int f = intOf(v);
    if (f < 1 || f > 4) return "Font: 1, 2, 3 sau 4 !";
    refreshFontName(obj);
    return "";
  }, choiceList(3, 17, [obj] {
    std::vector<Choice> fonts;
    // A copy, because the loop overwrites the entry: the name of a font is obtained by selecting
    // that font for a moment. The saved number is put back after the loop, so opening the list and
    // leaving it changes nothing.
    Value saved = item(el(obj, kPFonts), kFontInUse);
    for (int f = 1; f <= 4; ++f) {
      setFontShown(obj, f);
      fonts.push_back({std::to_string(f) + " - " + dialog().fontName, std::to_string(f), {}});
    }
    setFontShown(obj, intOf(saved, 1));
    return fonts;
  })));
  Value fontName = say(3, 19, nativeBlock([](std::span<const Value>) { return Value::text("-> " + dialog().fontName); }));
  items.push_back(fontName);
  items.push_back(say(4, 1, Value::text("Densitate:       lpi x   cpi")));
  // F1 opens the format help here instead of a list of choices, and only 6 and 8 lines per inch
  // pass the check.
  Value lineDensity = get(4, 17, elementBlock(obj, kPLineDensity, kDensityValue), "9", entry::kStatusValid, [](const Value& v) -> std::string {
    int lpi = intOf(v);
    return lpi == 6 || lpi == 8 ? "" : "Densitate rinduri: 6 sau 8 lpi !";
  }, nativeBlock([](std::span<const Value>) {
    viewFormatHelp();
    return Value();
  }));
  items.push_back(lineDensity);
  // A new printer type shows its font, density and system printer.
  ValueVector dependents;
  // The blocks return the very items placed in the window, not copies made for display, so all
  // three must exist before this point.
  for (const Value& shown : {fontName, lineDensity, systemPrinter})
    dependents.push_back(nativeBlock([shown](std::span<const Value>) { return shown; }));
  el(entry::asGet(printerType)->cargo, entry::kCargoDependents) = Value::array(std::move(dependents));
  items.push_back(say(4, 24, elementBlock(obj, kPCharDensity, kDensityValue), Value::text("99")));
  items.push_back(say(5, 1, Value::text("Format pagina:       x")));
  items.push_back(say(5, 17, nativeBlock([](std::span<const Value>) { return Value::number(dialog().pageLen); }),
                      Value::text("9999")));
  items.push_back(say(5, 25, nativeBlock([](std::span<const Value>) { return Value::number(dialog().neededWidth); }),
                      Value::text("9999")));
  items.push_back(say(6, 1, Value::text("Nr.pagina:")));
  auto pageCheck = [obj](const Value&) -> std::string {
    // Both numbers are read from the object and not from the argument, so one check serves both
    // fields. A last page of 0 skips the comparison: 5 with 0 is accepted, 5 with 3 is refused.
    int first = intOf(el(obj, kPPageNo)), last = intOf(el(obj, kPLastPage));
    if (first < 0 || first > 999 || last < 0 || last > 999) return "Valoare in afara limitelor: 0 - 999";
    return last != 0 && first > last ? "Prima pagina > Ultima pagina" : "";
  };
  // The page range is display only until a destination is accepted, and
  // for DISC, which stores every page.
  Value firstPage = get(6, 17, elementBlock(obj, kPPageNo), "@Z 9999", entry::kStatusDisplay, pageCheck);
  Value lastPage = get(6, 25, elementBlock(obj, kPLastPage), "@Z 9999", entry::kStatusDisplay, pageCheck);
  items.push_back(firstPage);
  items.push_back(say(6, 23, nativeBlock([](std::span<const Value>) {
                    return Value::text(dialog().destination == "DISC" ? " " : "-");
                  })));
  items.push_back(lastPage);
  items.push_back(say(7, 1, Value::text("Lista sumara ?")));
  // Without a summary setting in the object there is nothing to choose, so the field is display
  // only; otherwise D or N is required.
  items.push_back(get(7, 17, textBlock(&d.summaryAnswer), "@!",
                      el(obj, kPSummary).isNil() ? entry::kStatusDisplay : entry::kStatusValid,
                      [](const Value& v) -> std::string {
                        std::string a = trimBoth(textOr(v));
                        return a == "D" || a == "N" ? "" : "Eronat, tastati: D,N";
                      }));
  items.push_back(say(8, 1, Value::text("Imprimanta:")));
  items.push_back(systemPrinter);
  items.push_back(say(9, 1, Value::text("Destinatia:")));
  size_t destItem = items.size() + 1;
  // The field edits this copy, and only checkDestination writes dialog().destination. A half-typed
  // or refused text therefore never becomes the job's destination.
  auto destination = std::make_shared<std::string>(padTo(d.destination, 10));
  items.push_back(get(9, 17, textBlock(destination.get(), destination), "@!", entry::kStatusEmpty,
                      [showCode, firstPage, lastPage](const Value& v) -> std::string {
                        // The check comes first because showCode reads the destination it stores.
                        // After a refusal the page fields keep their status, since the earlier
                        // destination still holds.
                        std::string refusal = checkDestination(textOr(v));
                        showCode();
                        if (refusal.empty()) {
                          int status = dialog().destination == "DISC" ? entry::kStatusDisplay : entry::kStatusValid;
                          for (const Value& g : {firstPage, lastPage}) entry::setGetStatus(g, status, false, true);
                        }
                        return refusal;
                      },
                      choiceList(9, 17, [systemPrinter] {
                        // The screen and the text hand-over print on no printer.
                        auto blankPrinter = [systemPrinter] {
                          // The printer field is not the one being edited, so it has to be redrawn
                          // explicitly for the cleared name to show.
                          dialog().systemPrinter = padTo("", 50);
                          entry::asGet(systemPrinter)->display();
                          return true;
                        };
                        std::vector<Choice> lines{{"IMPRIMANTA", "IMPRIMANTA", {}},
                                                  {"TEXT      ", "TEXT1", blankPrinter},
                                                  {"ECRAN     ", "ECRAN", blankPrinter},
                                                  {"DISC      ", "DISC", {}}};
                        // PDF is no destination of its own: the line selects a PDF printer and
                        // then types IMPRIMANTA. It is offered only where windowsPrinting() holds.
                        if (windowsPrinting())
                          lines.push_back({"PDF      ", "IMPRIMANTA", [systemPrinter] {
                                             if (!choosePdfPrinter()) return false;
                                             entry::asGet(systemPrinter)->display();
                                             return true;
                                           }});
                        return lines;
                      })));
  // An empty destination opens its list on arrival.
  asGetObject(items.back())->preBlock = nativeBlock([destination](std::span<const Value>) {
    if (trimBoth(*destination).empty()) rt::term::console().stuffKeys({rt::term::key::kF1});
    return Value::logical(true);
  });
  if (d.destination.empty()) *destination = std::string(10, ' ');
  // The cursor starts on the first thing still missing: printer type, then paper type, else the
  // destination.
  size_t start = noPrinter ? printerItem : noPaper ? paperItem : destItem;
  return entry::newGetWindow(Value::text("OK"), Value::number(top), Value::number(left), Value::number(top + 13),
                             Value::number(left + 44),
                             Value::text("Listare " + firstLower(trimBoth(textOr(el(obj, kPName))))), Value::text("*"),
                             Value::array(std::move(items)), Value::number(static_cast<double>(start)));
}

namespace {

}  // namespace

void showListingFile(const std::string& path, const std::string& title, int lineWidth, int pageLen,
                     const std::string& flags) {
  // Printing may have left another output device selected. The viewer needs the screen, and the
  // earlier device is put back when it closes.
  rt::term::OutputDevice saved = rt::term::setOutputDevice(rt::term::OutputDevice::kScreen);
  editors::viewFile(path, Value::text(title), lineWidth, pageLen, flags);
  rt::term::setOutputDevice(saved);
}

namespace {

// The table restricted to what a browse shows, and given back afterwards.
class BrowseRestriction {
 public:
  // Without a table or a browse, table_ stays null and the destructor has nothing to undo. The
  // filter set here reaches the browse through a variable name, so printList must declare that
  // variable before it creates this object.
  BrowseRestriction(const Value& browse) : browse_(browse) {
    rt::dbf::Table* t = startup::areas().table();
    if (!t || !browse.isArray()) return;
    table_ = t;
    savedFilter_ = t->filterText();
    savedOrder_ = t->order();
    Value params = el(browse, ui::kWParams);
    // A value below 0, which is also the fallback, leaves the table's current order in place.
    int order = intOf(item(params, entry::kPOrder), -1);
    if (order >= 0) t->setOrder(order);
    // The old filter is bracketed: an .OR. inside it must not let records
    // outside the browse through.
    std::string text = "yf_Filter (x_wFile) .AND. ! DELETED()";
    if (!savedFilter_.empty()) text += " .AND. (" + savedFilter_ + ")";
    rt::dbf::setFilterBlock(*t, rt::xpr::compileAsBlock(text), text);
    // A new order or filter does not move the record pointer, so printing has to be put on the
    // first record that passes.
    t->goTop();
  }
  // The old filter is compiled again from its text. If that fails, the filter is cleared instead,
  // because an error leaving a destructor would end the program.
  ~BrowseRestriction() {
    if (!table_) return;
    if (savedFilter_.empty()) {
      table_->clearFilter();
    } else {
      try {
        rt::dbf::setFilterBlock(*table_, rt::xpr::compileAsBlock(savedFilter_), savedFilter_);
      } catch (const rt::xpr::Error&) {
        table_->clearFilter();
      }
    }
    table_->setOrder(savedOrder_);
  }

 private:
  Value browse_;
  rt::dbf::Table* table_ = nullptr;
  std::string savedFilter_;
  int savedOrder_ = 0;
};

}  // namespace

namespace {

// Built on first use, so it can be set from start-up code whatever the order in which static
// objects are initialised.
DialogStandIn& dialogStandIn() {
  static DialogStandIn standIn;
  return standIn;
}

}  // namespace

// While one is set, printList calls it in place of reading the dialog and takes its answer as the
// user's. An empty one brings the dialog back.
void setDialogStandIn(DialogStandIn standIn) { dialogStandIn() = std::move(standIn); }

// Fills the gaps in the object, restricts the table, runs the dialog, prints, then puts area and
// record back before showing or handing over the result. Returns true only when the dialog was
// accepted and the job could be started. The object is changed in place, so defaults and the
// selection title stay in it afterwards.
bool printList(const Value& obj, const Value& window, const Value& body, const Value& browse) {
  auto& areas = startup::areas();
  int area = areas.selected();
  rt::dbf::Table* t = areas.table();
  uint32_t recNo = t ? t->recNo() : 0;
  // These variables live until the method returns, so the browse filter, the dialog's blocks, the
  // body and printMonitor can all find them by name.
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kXWfile, browse);
  // Empty until the window exists. printMonitor looks this variable up and does nothing while it
  // holds no array.
  rt::xpr::VarCell dialogWindow = scope.declare("X_WPRINT");
  // Must be read before BrowseRestriction is created, which replaces the table's filter with its
  // own.
  scope.declare(vars::kXFilt, Value::text(t ? t->filterText() : ""));
  scope.declare("X_PRINTFILT");
  scope.declare(vars::kYDocopel, Value::text("imprim"));
  // Assigned, not declared, so that an existing variable receives the object, such as the private
  // one fnSelList declares around its call.
  rt::xpr::assignVariable(vars::kXOprint, obj);
  std::string alias = areas.alias();
  std::string user = startup::slotInfo(startup::slotOf(alias)).user;
  // Here and in the lines below, only what the caller left empty is filled in, so a header, code,
  // name or titles set earlier are kept.
  if (el(obj, kPHeader).isNil()) el(obj, kPHeader) = companyHeader(intOf(el(obj, kPWidth)));
  if (trimBoth(textOr(el(obj, kPCode))).empty()) el(obj, kPCode) = Value::text(cleanListCode(rt::xpr::upperAscii(alias)).substr(0, 8));
  if (trimBoth(textOr(el(obj, kPName))).empty()) el(obj, kPName) = Value::text(user);
  if (count(el(obj, kPTitles)) == 0 && !el(obj, kPTitles).isBlock())
    el(obj, kPTitles) = Value::array({Value::text(""), Value::text("Lista de " + firstLower(user)), Value(), Value::text("")});
  // The default page block refreshes the page numbers in the dialog window. A caller that sets its
  // own block must call printMonitor itself to keep them moving.
  if (!el(obj, kPNewPageBlock).isBlock())
    el(obj, kPNewPageBlock) = nativeBlock([](std::span<const Value> a) {
      if (!a.empty()) printMonitor(a[0]);
      return Value();
    });
  bool accepted = false;
  {
    // The braces around this matter: the restriction has to last through the whole printing and be
    // undone before the record is restored below.
    BrowseRestriction restrict(browse);
    // Runs after the defaults, because it extends the code and the name and needs the Nil entry
    // among the titles.
    if (browse.isArray()) printTitle(obj, browse);
    auto save = std::make_shared<ValueVector>();
    // The printer and paper tables serve the dialog's lookups and lists. If they cannot be opened,
    // nothing is printed and the result is false.
    if (startup::Y_USEALIAS({"prts", "paps"}, save, "SR")) {
      for (const char* a : {"prts", "paps"}) {
        areas.select(a);
        // In the script language "$" tests for containment, so only records whose USED holds a "U"
        // are offered and found.
        std::string f = "\"U\" $ USED";
        if (rt::dbf::Table* filtered = areas.table()) rt::dbf::setFilterBlock(*filtered, rt::xpr::compileAsBlock(f), f);
      }
      areas.select(area);
      resetDialog();
      // Cleared after the reset so that the destination field starts empty and opens its list on
      // arrival.
      dialog().destination.clear();
      proposeTypes(obj);
      dialog().pageLen = intOf(el(obj, kPPageLen));
      dialog().summaryAnswer = el(obj, kPSummary).isNil() ? " " : isTrue(el(obj, kPSummary)) ? "D" : "N";
      // A caller's own window is used as it comes. It is neither opened nor closed here; the flag
      // below tracks this.
      Value w = window.isArray() ? window : printWindow(obj);
      *dialogWindow = w;
      bool created = !window.isArray();
      try {
        if (created) ui::begWindow(w, {});
        if (dialogStandIn()) accepted = dialogStandIn()(obj);
        else
          for (;;) {
            // Leaving the dialog gives up the job. A refusal from acceptDialog is shown and the
            // same window is read again, with the user's entries still in it.
            Value r = entry::read(w);
            if (!isTrue(r)) break;
            std::string refusal = acceptDialog(obj);
            if (refusal.empty()) {
              accepted = true;
              break;
            }
            ui::showMessage(ui::kLevelError, refusal, {});
          }
        // The type tables are no longer needed once the dialog ends. The listing's area must be
        // selected again before printing, since the body and report work on the current table.
        startup::Y_CLOSEALIAS({}, save);
        areas.select(area);
        // If the job cannot be started, the result becomes false and endPrint is not called, so
        // each endPrint here follows a successful beginPrint.
        if (accepted && beginPrint(obj)) {
          // A BREAK in the body (Esc, the last page passed) still closes the job.
          try {
            if (body.isBlock()) rt::xpr::evalBlock(body, ValueVector{obj});
            else report(obj, el(obj, kPSummary));
          } catch (const rt::xpr::Break&) {
          }
          // Also reached after a BREAK in the body, with accepted still true, so a listing cut
          // short is shown or handed over like a complete one.
          endPrint(obj);
        } else {
          accepted = false;
        }
      } catch (const rt::xpr::Break&) {
      }
      if (created) ui::endWindow(w, {});
    }
  }
  areas.select(area);
  // The body may have closed or changed the table, so the record is restored only if the same
  // table is still in this area. This comes after the restriction is undone, because setting order
  // and filter moves the position.
  if (t && areas.table() == t && recNo > 0) t->goTo(recNo);
  if (accepted && dialog().destination == "ECRAN") {
    showListingFile(listingPath(obj), trimBoth(textOr(el(obj, kPName))), intOf(el(obj, kPWidth)) + 2,
                    intOf(el(obj, kPPageLen)), "V");
  } else if (accepted && dialog().destination.rfind("TEXT", 0) == 0) {
    *rt::xpr::declarePublic(vars::kX1) = Value::text(listingPath(obj));
    // The command receives the listing's path through the public variable assigned just before, so
    // that assignment has to come first.
    rt::xpr::callFunctionOr("GCMD_EXEC", ValueVector{Value::text("RUND")}, Value());
  }
  return accepted;
}

void printMonitor(const Value& obj) {
  // Found by name because page blocks are called from the printing code without the window. A job
  // printed without an open dialog simply shows nothing.
  Value w = variable("X_WPRINT");
  if (!w.isArray() || !ui::isActive(w)) return;
  auto& con = rt::term::console();
  int row = intOf(el(w, ui::kWOriginRow)), col = intOf(el(w, ui::kWOriginCol));
  // Aligned right in four columns, so a shorter number wipes out a longer one: 12 gives two blanks
  // and "12". A number of five digits is written whole.
  auto shown = [](int n) {
    std::string s = std::to_string(n);
    return std::string(s.size() < 4 ? 4 - s.size() : 0, ' ') + s;
  };
  // During printing the output may be going elsewhere, so it is switched to the screen for these
  // three numbers and then back.
  rt::term::OutputDevice saved = rt::term::setOutputDevice(rt::term::OutputDevice::kScreen);
  // Rows 5 and 6 and columns 17 and 25 repeat the positions of the page format and first page
  // items in printWindow. Moving those items means changing them here too.
  con.writeText(row + 5, col + 17, shown(intOf(el(obj, kPPageLen))));
  con.writeText(row + 5, col + 25, shown(dialog().neededWidth));
  con.writeText(row + 6, col + 17, shown(intOf(el(obj, kPPageNo))));
  rt::term::setOutputDevice(saved);
}

// ---- Functions reached by name

namespace {

using rt::xpr::Args;

Value fnList(Args& a) { return Value::logical(a[1].isArray() && printList(a[1], a[2], a[3], a[4])); }
// Builds the print object from columns and groups and takes the browse from the variable of the
// calling browse, not from an argument. The object is declared private here, so the assignment in
// printList stays within this call.
Value fnSelList(Args& a) {
  rt::xpr::PrivateScope scope;
  PrintDesign design;
  design.columns = a[1];
  design.groups = a[2];
  // Offsets that are not numbers keep the defaults, as Y_NEWPRINT does.
  if (a[4].isNumber()) design.offsetOdd = a[4].num();
  if (a[5].isNumber()) design.offsetEven = a[5].num();
  Value obj = newPrint(design);
  scope.declare(vars::kXOprint, obj);
  return Value::logical(printList(obj, {}, a[3], variable(vars::kXWfile)));
}
Value fnCHeader(Args& a) { return companyHeader(intOf(a[1])); }
// Returns the setting in force before the call, so a script can switch the long header on and
// later restore it. An argument that is not logical only asks.
Value fnLHeaderI(Args& a) {
  bool previous = longHeader;
  if (a[1].isLogical()) longHeader = a[1].logical();
  return Value::logical(previous);
}
Value fnPrintTitle(Args& a) {
  if (a[1].isArray() && a[2].isArray()) printTitle(a[1], a[2]);
  return {};
}
Value fnPrintMonit(Args& a) {
  if (a[1].isArray()) printMonitor(a[1]);
  return {};
}
Value fnFirstLower(Args& a) { return Value::text(firstLower(textOr(a[1]))); }
// Works on the object held in the print variable, and gives Nil when there is none.
Value fnPrintWindow(Args&) {
  Value obj = variable(vars::kXOprint);
  return obj.isArray() ? printWindow(obj) : Value();
}
Value fnViewFormat(Args&) {
  viewFormatHelp();
  return {};
}
// More than a test: an accepted text also becomes the dialog's destination, while a refused one is
// reported to the user and leaves it unchanged.
Value fnValDest(Args& a) {
  std::string refusal = checkDestination(textOr(a[1]));
  if (!refusal.empty()) ui::showMessage(ui::kLevelError, refusal, {});
  return Value::logical(refusal.empty());
}

constexpr rt::xpr::FunctionEntry kListFunctions[] = {
    {"X_LIST", fnList},           {"X_SELLIST", fnSelList},       {"X_CHEADER", fnCHeader},
    {"X_LHEADERI", fnLHeaderI},   {"X_PRINTTITLE", fnPrintTitle}, {"X_PRINTMONIT", fnPrintMonit},
    {"X_FIRSTLOWER", fnFirstLower}, {"X_PRINTWINDOW", fnPrintWindow}, {"X_VALDEST", fnValDest},
    {"X_VIEWFORMAT", fnViewFormat},
};

}  // namespace

void registerListFunctions() { rt::xpr::registerFunctions(kListFunctions); }

}  // namespace print
