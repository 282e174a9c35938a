// The file chooser (module YFILEMAN): a list window over a directory
// listing, walking directories and choosing a file or a directory.
#include <algorithm>
#include <cctype>

#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/dates.hpp"
#include "tools/dirdbf.hpp"
#include "tools/pathval.hpp"
#include "tools/yfileman.hpp"
#include "ui/listw.hpp"
#include "ui/screen.hpp"
#include "ui/ui_int.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "runtime/xpr/text.hpp"

namespace tools {

namespace key = rt::term::key;
using rt::xpr::Args;
using rt::xpr::FunctionEntry;
using rt::xpr::Value;
using rt::xpr::ValueVector;
using rt::xpr::build::lgc;
using rt::xpr::build::num;
using rt::xpr::build::txt;

namespace {

// The name column leaves room for size, date and time.
constexpr int kOtherColumnsCols = 31;

// The default mask, which follows the path flavour. maskMatches takes both forms as matching
// everything, so the choice changes only the text shown in the title.
std::string allFiles() { return tools::pathFlavour().utility ? "*.*" : "*"; }
char sep() { return tools::pathFlavour().separator; }

using rt::xpr::lowerAscii;
using rt::xpr::upperAscii;

// Matches n from position i against mask m from position j. A "*" is tried against every possible
// length by recursion: for "A.TXT" and "*.txt" the rest ".txt" fails at k = 0 and matches at k =
// 1.
bool matchFrom(const std::string& n, size_t i, const std::string& m, size_t j) {
  while (j < m.size()) {
    if (m[j] == '*') {
      // k goes up to n.size() itself, so that a "*" can also stand for an empty tail, as in "AB"
      // against "AB*".
      for (size_t k = i; k <= n.size(); ++k)
        if (matchFrom(n, k, m, j + 1)) return true;
      return false;
    }
    // A "?" needs a character of its own: "AB" does not match "AB?".
    if (i >= n.size()) return false;
    if (m[j] != '?' && std::toupper(static_cast<unsigned char>(m[j])) != std::toupper(static_cast<unsigned char>(n[i])))
      return false;
    ++i;
    ++j;
  }
  // The mask is used up, so the name must be too; otherwise "ABC" would match "AB".
  return i == n.size();
}

// A reference into the window's work area, so assigning to it changes the window itself.
Value& work(const Value& w, int n) { return ui::el(ui::el(w, ui::kWWork), n); }
std::string directory(const Value& w) { return ui::elText(ui::el(w, ui::kWWork), ui::kFDirectory); }

// The result ends in a separator, as every directory kept in the work area does, because names and
// masks are appended to it directly.
std::string currentDirWithSep() {
  std::string d = tools::pathFlavour().utility ? tools::currentDirectory() : "/" + tools::currentDirectory();
  return d.empty() || d.back() != sep() ? d + sep() : d;
}

std::optional<std::string> canonical(const std::string& path) {
  return tools::canonicalPath(path, tools::pathFlavour(), tools::currentDirectory(), "");
}

// A path whose levels cannot be told counts as a root, so no ".." is offered there.
bool atRoot(const std::string& dir) {
  auto levels = tools::pathLevels(dir, false);
  return !levels || *levels <= 0;
}

// rowNo counts from 1 and is not checked here; callers make sure that the row exists.
const Value& entryAt(const Value& w, int rowNo) {
  return (*work(w, ui::kFEntries).arr())[static_cast<size_t>(rowNo - 1)];
}

// Fits directory and mask between the window's edges, dropping the front and resuming at a
// separator if there is one. With 20 columns inside and a text of 30, the search starts at 30 - 17
// = 13; a separator at 15 leaves "..." and 15 characters.
void setTitle(const Value& w) {
  std::string t = directory(w) + ui::elText(ui::el(w, ui::kWWork), ui::kFMask);
  int inner = ui::intOr(ui::el(w, ui::kWRight), 0) - ui::intOr(ui::el(w, ui::kWLeft), 0) - 1;
  if (static_cast<int>(t.size()) > inner && inner > 3) {
    size_t from = t.size() - static_cast<size_t>(inner - 3);
    size_t s = t.find(sep(), from);
    t = "..." + (s == std::string::npos ? t.substr(from) : t.substr(s));
  }
  ui::el(w, ui::kWTitle) = txt(t);
}

// Draws the title stored by setTitle, so it must run after it. Nothing is drawn in the state
// kStateMade or without a frame.
void paintTitle(const Value& w) {
  if (ui::intOr(ui::el(w, ui::kWState), 0) == ui::kStateMade || !ui::framed(w)) return;
  auto& c = ui::con();
  int left = ui::intOr(ui::el(w, ui::kWLeft), 0) + 1, right = ui::intOr(ui::el(w, ui::kWRight), 0) - 1;
  std::string t = ui::elText(w, ui::kWTitle);
  int width = right - left + 1;
  if (static_cast<int>(t.size()) > width) t.resize(static_cast<size_t>(std::max(width, 0)));
  // The blank line covers the full width, so a shorter title wipes out the longer one before it. A
  // title of 15 in a width of 20 starts 2 columns in.
  std::string line(static_cast<size_t>(std::max(width, 0)), ' ');
  line.replace(static_cast<size_t>((width - static_cast<int>(t.size())) / 2), t.size(), t);
  c.writeText(ui::intOr(ui::el(w, ui::kWTop), 0) + 1, left, line, ui::slotAttr(ui::kSlotTitle));
}

// Fills the entries from the directory and mask in the work area and puts the cursor back on the
// first row. It repaints neither title nor list; callers do that afterwards.
void readDirectory(const Value& w) {
  ui::showMessage(ui::kLevelHelp, "Asteptati !", {});
  std::string dir = directory(w);
  std::string mask = ui::elText(ui::el(w, ui::kWWork), ui::kFMask);
  bool root = atRoot(dir);
  auto all = tools::listDirectory(dir + "*", "D");
  struct Row {
    std::string sortKey;
    tools::DirEntry e;
  };
  std::vector<Row> rows;
  for (auto& e : all) {
    bool isDir = e.attributes.find('D') != std::string::npos;
    if (e.name == "." || (e.name == ".." && root)) continue;
    // The listing asks for everything and the mask is applied here to files only, so directories
    // stay reachable under a mask such as "*.dbf".
    if (!isDir && !maskMatches(e.name, mask)) continue;
    // The leading letter groups the rows before names are compared: parent, directories, files.
    std::string k = e.name == ".." ? "A" : isDir ? "B" : "C";
    rows.push_back({k + upperAscii(tools::alignExtension(e.name)), e});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.sortKey < b.sortKey; });
  bool mark = ui::elTrue(ui::el(w, ui::kWParams), ui::kLMark);
  ValueVector entries;
  // Supplies the parent row when the listing gave none. Looking at the front row is enough, since
  // ".." sorts first; the "D" makes fileManAccept treat it as a directory.
  if (!root && (rows.empty() || rows.front().e.name != ".."))
    entries.push_back(ui::arr({txt(".."), num(0), Value::date(0), txt(""), txt("D")}));
  for (auto& r : rows)
    entries.push_back(
        ui::arr({txt(r.e.name), num(r.e.sizeBytes), Value::date(r.e.date), txt(r.e.time), txt(r.e.attributes)}));
  // With marking on, each entry carries a sixth item after the five of DirEntryEl, empty at first.
  if (mark)
    for (auto& e : entries) e.arr()->push_back(txt(""));
  // Counted before the entries are moved away on the next step.
  int count = static_cast<int>(entries.size());
  work(w, ui::kFEntries) = ui::arr(std::move(entries));
  auto& p = *ui::el(w, ui::kWParams).arr();
  p[ui::kLCurrent - 1] = num(count > 0 ? 1 : 0);
  p[ui::kLCursor - 1] = num(count > 0 ? 1 : 0);
  p[ui::kLCount - 1] = num(count);
  setTitle(w);
}

// The chooser a column belongs to. Its blocks are painted while the chooser
// is being made, before it becomes the current window (over a form, the
// current window is the form), so they reach it through this link and not
// through the current window. Weak, because the chooser holds its columns.
using ChooserLink = std::shared_ptr<std::weak_ptr<ValueVector>>;
// Gives an empty value while the link is not yet set or once the window is gone; the column blocks
// then show an empty text.
Value chooserOf(const ChooserLink& link) {
  auto w = link->lock();
  return w ? Value::array(std::move(w)) : Value();
}

Value nameColumn(int width, ChooserLink link) {
  return Value::block(rt::xpr::makeNativeBlock([width, link](std::span<const Value> a) -> Value {
    Value w = chooserOf(link);
    int rowNo = a.empty() ? 0 : ui::intOr(a[0], 0);
    if (!w.isArray() || rowNo < 1 || rowNo > static_cast<int>(work(w, ui::kFEntries).arr()->size())) return txt("");
    std::string n = ui::elText(entryAt(w, rowNo), kDeName);
    // The end of a long name is kept, and with it the extension: at width 12, a name of 20 becomes
    // "..." and its last 9 characters.
    if (static_cast<int>(n.size()) > width && width > 3) n = "..." + n.substr(n.size() - static_cast<size_t>(width - 3));
    return txt(n);
  }));
}

// Shares one block body for size, date and time; a field other than the first two is shown as the
// time.
Value entryField(DirEntryEl field, ChooserLink link) {
  return Value::block(rt::xpr::makeNativeBlock([field, link](std::span<const Value> a) -> Value {
    Value w = chooserOf(link);
    int rowNo = a.empty() ? 0 : ui::intOr(a[0], 0);
    if (!w.isArray() || rowNo < 1 || rowNo > static_cast<int>(work(w, ui::kFEntries).arr()->size())) return txt("");
    const Value& e = entryAt(w, rowNo);
    bool isDir = ui::elText(e, kDeAttributes).find('D') != std::string::npos;
    if (field == kDeSize) {
      if (isDir) return txt("     dir");
      // Sizes are right-aligned in 8 columns, so 1234 gets four blanks before it; longer numbers
      // are left whole.
      std::string s = std::to_string(static_cast<long long>(ui::elNum(e, kDeSize)));
      return txt(s.size() < 8 ? std::string(8 - s.size(), ' ') + s : s);
    }
    if (field == kDeDate) {
      const Value& d = ui::el(e, kDeDate);
      return txt(d.isDate() ? rt::xpr::dateToText(d.julian()) : "");
    }
    return txt(ui::elText(e, kDeTime).substr(0, 5));
  }));
}

}  // namespace

// "*.*" is handled apart because matchFrom would demand a dot and so leave out names without an
// extension.
bool maskMatches(const std::string& name, const std::string& mask) {
  if (mask == "*" || mask == "*.*") return true;
  return matchFrom(name, 0, mask, 0);
}

namespace {

void fileManCreate(const Value& w) {
  readDirectory(w);
  paintTitle(w);
}

// Handles an accepting key on the chooser: descends into a directory (Enter,
// double click, "S") and answers false, or stores the chosen full name in
// element 13 item 5 and answers true.
bool fileManAccept(const Value& w, int keyCode) {
  auto& p = *ui::el(w, ui::kWParams).arr();
  int count = ui::intOr(p[ui::kLCount - 1], 0);
  // An empty list has no current row, so nothing can be accepted.
  if (count == 0) return false;
  const Value& e = entryAt(w, ui::intOr(p[ui::kLCurrent - 1], 1));
  // The name is copied because reading the new directory replaces the entries that e refers to.
  std::string name = ui::elText(e, kDeName);
  bool isDir = ui::elText(e, kDeAttributes).find('D') != std::string::npos;
  // Other accepting keys, such as Ctrl Enter, choose the directory itself instead of opening it.
  bool descend = isDir && (keyCode == key::kEnter || keyCode == key::kLeftDouble || keyCode == key::kLeftDown);
  if (!descend) {
    p[ui::kLChosen - 1] = txt(directory(w) + name);
    return true;
  }
  std::string next = directory(w) + name;
  // Going up is resolved to a real path, so that ".." does not pile up in the directory text. If
  // that fails, the chooser stays where it is.
  if (name == "..") {
    auto c = canonical(next);
    if (!c) return false;
    next = *c;
  }
  if (next.empty() || next.back() != sep()) next += sep();
  // readDirectory takes the directory from the work area, so it must be stored first.
  work(w, ui::kFDirectory) = txt(next);
  readDirectory(w);
  paintTitle(w);
  ui::listRefreshAll(w);
  return false;
}

// The list window reaches the chooser through these from the moment the
// chooser is linked into the program.
[[maybe_unused]] const bool kChooserInstalled = (ui::setFileChooserHooks({&fileManCreate, &fileManAccept}), true);

}  // namespace

// Builds the chooser without opening it. The parameters are copied and extended to at least five
// items, so the start and chosen slots exist even when the caller passes fewer.
Value newFileMan(const Value& flags, const Value& top, const Value& left, const Value& bottom, const Value& right,
                 const Value& palette, const Value& params) {
  auto& c = ui::con();
  ValueVector p = params.isArray() ? *params.arr() : ValueVector{};
  p.resize(std::max<size_t>(p.size(), 5));
  std::string start = p[ui::kLStart - 1].isText() ? ui::trim(p[ui::kLStart - 1].str()) : "";
  std::string mask = allFiles(), dir = currentDirWithSep();
  if (!start.empty()) {
    std::string namePart = tools::fileNamePart(start);
    std::string m = lowerAscii(namePart);
    std::string d = start;
    if (m.find('*') != std::string::npos || m.find('?') != std::string::npos) {
      d = start.substr(0, start.size() - namePart.size());
    } else {
      m = allFiles();
    }
    // Wildcards are replaced so that the rest of the mask can be tested as a file name: "*.dbf" is
    // tried as "_.dbf".
    std::string probe = m;
    std::replace(probe.begin(), probe.end(), '*', '_');
    std::replace(probe.begin(), probe.end(), '?', '_');
    auto cd = canonical(d.empty() ? "." : d);
    // Both parts must be usable; otherwise the current directory and the default mask stay
    // together.
    if (tools::validFileName(probe) && cd) {
      mask = m;
      dir = *cd;
      if (dir.empty() || dir.back() != sep()) dir += sep();
    }
  }
  p[ui::kLChosen - 1] = txt("");
  // With left 0 and right 79 the name column gets 47. The floor of 8 below keeps room for the
  // heading and for the "..." cut.
  int nameWidth = right.isNumber() && left.isNumber() ? ui::intOr(right, 0) - ui::intOr(left, 0) - 32
                                                      : c.maxCol() - kOtherColumnsCols;
  nameWidth = std::max(nameWidth, 8);
  std::string heading(static_cast<size_t>(nameWidth), ' ');
  heading.replace(static_cast<size_t>((nameWidth - 4) / 2), 4, "Nume");
  // The columns are needed to make the window and their blocks need the window, so the link starts
  // empty and is set once the window exists.
  auto link = std::make_shared<std::weak_ptr<ValueVector>>();
  Value cols = ui::arr({ui::newLColumn(txt(heading), nameColumn(nameWidth, link), {}),
                        ui::newLColumn(txt(" Dimens."), entryField(kDeSize, link), {}),
                        ui::newLColumn(txt("   Data   "), entryField(kDeDate, link), {}),
                        ui::newLColumn(txt(" Ora "), entryField(kDeTime, link), {})});
  std::string f = flags.isText() ? flags.str() : "";
  if (f.find('d') == std::string::npos) f += 'd';
  Value w = ui::newListWindow(txt(f), top, left, bottom, txt(dir + mask), palette, cols, ui::arr(std::move(p)));
  *link = w.arr();
  // The list of entries starts empty, so the column blocks find no row until the directory has
  // been read.
  ui::el(w, ui::kWWork) = ui::arr({num(0), Value::array(), txt(dir), txt(mask)});
  // The value of the key's block tells the outcome: fileMan takes a logical true as a choice and
  // anything else as abandoned.
  Value select = constBlock(lgc(true));
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys),
                    ui::newKey(num(key::kEsc), txt("Esc        Revenire fara selectie"), constBlock(lgc(false))));
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys),
                    ui::newKey(num(key::kCtrlEnter), txt("Ctrl Enter Revenire cu selectie"), select));
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys),
                    ui::newKey(num(key::kAltEnter), txt("Alt Enter  Revenire cu selectie"), select));
  ui::setKeyInTable(
      ui::el(w, ui::kWExitKeys),
      ui::newKey(num(key::kEnter), txt("Enter      -pe fisier: revenire cu select.; -pe catalog: vizualiz.catalog"),
                 select));
  return w;
}

std::string fileMan(const Value& top, const Value& left, const Value& bottom, const Value& start) {
  // No right edge is given, so the name column is sized from the screen width.
  Value w = newFileMan(txt(""), top, left, bottom, {}, txt("*"), ui::arr({num(1), num(1), {}, start}));
  Value r = ui::popupWindow(w, {});
  if (!(r.isLogical() && r.logical())) return "";
  return ui::elText(ui::el(w, ui::kWParams), ui::kLChosen);
}

namespace {
// Reads the same directory and mask again, for instance after files have changed; the cursor
// returns to the first row. A value that is not an array is ignored.
Value fnRescanFMan(Args& a) {
  if (!a[1].isArray()) return {};
  readDirectory(a[1]);
  paintTitle(a[1]);
  ui::listRefreshAll(a[1]);
  return {};
}
// Arguments 6 and 8 are accepted but not passed on.
Value fnNewFileMan(Args& a) { return newFileMan(a[1], a[2], a[3], a[4], a[5], a[7], a[9]); }
Value fnFileMan(Args& a) { return txt(fileMan(a[1], a[2], a[3], a[4])); }
constexpr FunctionEntry kFunctions[] = {
    {"Y_RESCANFMAN", fnRescanFMan}, {"Y_NEWFILEMAN", fnNewFileMan}, {"Y_FILEMAN", fnFileMan}};
}  // namespace

void registerFileManFunctions() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace tools
