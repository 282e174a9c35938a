/*
 * Keeps the loaded palettes and turns a palette number and slot into the console's current colour
 * or a drawing attribute. loadColours reads the table rows, choosePalettes selects among them and
 * setPalettes installs the result in one shared state. From then on setPalette and setColourSlot
 * change that state, push it to the console through applySlot and return the former value, so a
 * caller can put it back. The Y_ functions at the end expose the same calls once registered.
 */
#include "ui/screen.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "runtime/dbf/table.hpp"
#include "runtime/term/colour.hpp"
#include "runtime/xpr/text.hpp"
#include "ui/ui_int.hpp"
#include "ui/userintf.hpp"

namespace ui {
namespace {

using rt::xpr::FunctionEntry;

// The order is the slot order: column i lands in palette element i + 2, after the name, so TITLE
// at index 6 becomes slot 8. Reordering the names would swap colours without an error.
const char* const kColourFields[12] = {"NORMAL", "SELECTED", "UNSELECT", "BRIGHT", "LOCKED", "BLIND",
                                       "TITLE",  "BORDER",   "ACTBORDER", "HELP",  "WARNING", "ERROR"};
static_assert(sizeof(kColourFields) / sizeof(kColourFields[0]) == kPaletteSize - 1);

struct PaletteState {
  std::vector<Value> palettes;
  int current = 1;
  int slot = kSlotNormal;
  bool mainApp = true;
};
PaletteState& state() {
  static PaletteState s;
  return s;
}

// Slot 1 is refused because it holds the palette's name, not a colour. An unknown palette number
// gives the same plain fallback.
std::string slotText(int paletteNo, int slot) {
  Value p = paletteAt(paletteNo);
  if (!p.isArray() || slot < 2 || slot > kPaletteSize) return "n/w";
  return elText(p, slot);
}

void applySlot() {
  auto& s = state();
  if (s.palettes.empty()) {
    con().setColour("n/w");
    return;
  }
  // The normal slot sets a composite string: NORMAL first, SELECTED second, two empty positions,
  // UNSELECT fifth. Another slot sets its single text.
  if (s.slot == kSlotNormal) {
    con().setColour(slotText(s.current, 2) + "," + slotText(s.current, 3) + ",,," + slotText(s.current, 4));
  } else {
    con().setColour(slotText(s.current, s.slot));
  }
}

}  // namespace

std::optional<std::vector<ColourRow>> readColourTable(const std::string& path) {
  std::unique_ptr<rt::dbf::Table> t;
  rt::dbf::OpenOptions opt;
  opt.shared = true;
  opt.readOnly = true;
  if (!rt::dbf::Table::Open(path, opt, &t).ok()) return std::nullopt;
  int groupPos = t->fieldPos("GROUP"), palPos = t->fieldPos("PALETTE"), actPos = t->fieldPos("ACTIVE");
  int colPos[12];
  for (int i = 0; i < 12; ++i) colPos[i] = t->fieldPos(kColourFields[i]);
  // Position 0 means the field is missing; a table lacking one field is rejected whole.
  for (int p : colPos)
    if (p == 0) return std::nullopt;
  if (groupPos == 0 || palPos == 0 || actPos == 0) return std::nullopt;
  std::vector<ColourRow> rows;
  uint32_t count = t->recCount();
  for (uint32_t r = 1; r <= count; ++r) {
    t->goTo(r);
    if (!t->status().ok()) return std::nullopt;
    ColourRow row;
    row.group = rt::xpr::upperAscii(trim(t->getString(groupPos)));
    row.palette = rt::xpr::upperAscii(trim(t->getString(palPos)));
    for (int i = 0; i < 12; ++i) row.colours[i] = trim(t->getString(colPos[i]));
    row.active = t->getLogical(actPos);
    rows.push_back(std::move(row));
  }
  // Only read: closing cannot lose anything.
  (void)t->close();
  return rows;
}

// The console choice needs a VGA-COLOR row and an active VGA-COLOR1 row. It then takes the
// VGA-COLOR rows whether active or not, drops the VGA-COLOR1 rows and leaves other groups to their
// active flag. Otherwise the active flag alone decides. A palette is the name followed by 12
// colours, kept in row order.
std::vector<Value> choosePalettes(const std::vector<ColourRow>& rows, bool mainApp, const std::string& osKind) {
  bool consoleChoice = false;
  if (mainApp && osKind != "linux_wp") {
    bool vga = false, vga1Active = false;
    for (const auto& r : rows) {
      if (r.group == "VGA-COLOR") vga = true;
      if (r.group == "VGA-COLOR1" && r.active) vga1Active = true;
    }
    consoleChoice = vga && vga1Active;
  }
  std::vector<Value> out;
  for (const auto& r : rows) {
    bool take = consoleChoice ? (r.group == "VGA-COLOR" || (r.group != "VGA-COLOR1" && r.active)) : r.active;
    if (!take) continue;
    ValueVector p{txt(r.palette)};
    for (const auto& c : r.colours) p.push_back(txt(c));
    out.push_back(arr(std::move(p)));
  }
  return out;
}

void setPalettes(std::vector<Value> palettes) {
  auto& s = state();
  s.palettes = std::move(palettes);
  s.current = 1;
  s.slot = kSlotNormal;
  applySlot();
}
int paletteCount() { return static_cast<int>(state().palettes.size()); }
Value paletteAt(int paletteNo) {
  auto& s = state();
  if (paletteNo < 1 || paletteNo > paletteCount()) return {};
  return s.palettes[static_cast<size_t>(paletteNo - 1)];
}

// A name that matches no palette is handled like "*": it falls through to the cycle below instead
// of failing.
int paletteNumber(const Value& name) {
  auto& s = state();
  int count = paletteCount();
  if (count == 0) return 1;
  if (name.isText()) {
    std::string n = rt::xpr::upperAscii(trim(name.str()));
    if (n != "*")
      for (int i = 1; i <= count; ++i)
        if (elText(s.palettes[static_cast<size_t>(i - 1)], kSlotName) == n) return i;
  }
  // Cycle from the current window's palette to the next unnamed one, so
  // nested windows change colour.
  Value cw = currentWindow();
  int start = cw.isArray() ? intOr(el(cw, kWPaletteNo), 1) : 1;
  if (start < 1 || start > count) start = 1;
  // Wraps after the last palette: with 4 palettes and start 4, the first one tried is 4 % 4 + 1 =
  // 1. Coming back to start ends the search when no other palette is unnamed.
  for (int i = start % count + 1;; i = i % count + 1) {
    if (i == start) return start;
    if (elText(s.palettes[static_cast<size_t>(i - 1)], kSlotName).empty()) return i;
  }
}

int setPalette(int paletteNo) {
  auto& s = state();
  int prev = s.current;
  int count = paletteCount();
  // A number out of range is clamped, not refused. The empty list is handled apart because clamp
  // needs an upper bound not below the lower one.
  s.current = count == 0 ? 1 : std::clamp(paletteNo, 1, count);
  applySlot();
  return prev;
}
int currentPalette() { return state().current; }

int setColourSlot(int slot) {
  auto& s = state();
  int prev = s.slot;
  s.slot = slot;
  applySlot();
  return prev;
}
int currentSlot() { return state().slot; }

std::uint8_t slotAttr(int slot) {
  auto c = rt::term::parseColour(slotText(state().current, slot));
  if (!c) c = rt::term::parseColour("n/w");
  return *c;
}

void setMainApplication(bool mainApp) { state().mainApp = mainApp; }
bool mainApplication() { return state().mainApp; }

namespace {
ColourLoadStandIn& colourLoadStandIn() {
  static ColourLoadStandIn standIn;
  return standIn;
}
}  // namespace

void setColourLoadStandIn(ColourLoadStandIn standIn) { colourLoadStandIn() = std::move(standIn); }

void loadColours(const std::string& dirIn, const std::string& nameIn) {
  if (colourLoadStandIn()) {
    colourLoadStandIn()(dirIn, nameIn);
    return;
  }
  std::string dir = trim(dirIn);
  std::string name = trim(nameIn);
  std::optional<std::vector<ColourRow>> rows;
  if (!name.empty()) {
    namespace fs = std::filesystem;
    std::string local = name + ".DBF";
    // The folder is joined as it stands, so it must bring its own trailing separator.
    std::string general = dir + name + ".DBF";
    // With an error code, a failed lookup counts as no file instead of throwing.
    std::error_code ec;
    if (fs::exists(local, ec)) rows = readColourTable(local);
    else if (fs::exists(general, ec)) rows = readColourTable(general);
  }
  std::vector<Value> palettes;
  if (rows) {
    const char* os = std::getenv("Y_OS");
    std::string osKind = os ? os : "";
    for (auto& ch : osKind) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    palettes = choosePalettes(*rows, state().mainApp, osKind);
  }
  if (palettes.empty()) fatal(1, "Fisierul Palete de culori absent/eronat !");
  setPalettes(std::move(palettes));
  setPalette(paletteNumber(txt("BACKGROUND")));
}

namespace {

Value fnLoadColors(Args& a) {
  loadColours(a[1].isText() ? a[1].str() : "", a[2].isText() ? a[2].str() : "");
  return {};
}

Value fnPaletteNumber(Args& a) { return num(paletteNumber(a[1])); }

Value fnSetPalette(Args& a) {
  int prev = currentPalette();
  // The caller receives a copy of the palette in force before the change, so editing it leaves the
  // loaded list alone.
  if (a.isByRef(2)) {
    Value p = paletteAt(prev);
    a.assign(2, p.isArray() ? arr(*p.arr()) : Value{});
  }
  if (a[1].isNumber()) setPalette(rt::xpr::toInt(a[1].num()));
  return num(prev);
}

Value fnSetColor(Args& a) {
  int prev = currentSlot();
  if (a[1].isNumber()) setColourSlot(rt::xpr::toInt(a[1].num()));
  return num(prev);
}

constexpr FunctionEntry kFunctions[] = {
    {"Y_LOADCOLORS", fnLoadColors},
    {"Y_PALETTENUMBER", fnPaletteNumber},
    {"Y_SETPALETTE", fnSetPalette},
    {"Y_SETCOLOR", fnSetColor},
};

}  // namespace

void registerScreenFunctions() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace ui
