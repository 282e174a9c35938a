// The lists of a data file (module SALSPRINT): its tfl rows of ORD "5" run
// on the records the browse shows. A list or summary is a print object of
// the report engine built from the list letters of the field definitions,
// with up to three groups, totals and running numbers; the other kinds are
// leaflets laid out several to a page, a document through an external
// document module, a spreadsheet export and a general command.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "commands/gcmd.hpp"
#include "datafiles/datafiles_int.hpp"
#include "datafiles/salsfn.hpp"
#include "datafiles/salsop.hpp"
#include "definitions/fieldexpr.hpp"
#include "print/print.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/term/printer.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/xparam.hpp"
#include "startup/xsales.hpp"
#include "startup/ylogop.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/tablemod.hpp"
#include "tables/xaccesb.hpp"
#include "ui/ymes.hpp"

namespace vars = rt::xpr::vars;

namespace datafiles {

using namespace tables::kit;
using rt::xpr::Args;
namespace dbf = rt::dbf;
using namespace definitions;

namespace {

// Runs one tfl list row on the current data file. salPrint is the entry: it reads the row, joins
// the filters into one condition, sorts the file through ListOrder, branches on TIPL and
// afterwards puts filter, indexes and record back. Lists and summaries turn the marked fields into
// columns and groups of a print object; leaflets draw their own lines through a body block. The
// print object is stored in the variable kXOprint before printing, because signature and footer
// blocks look up widths and positions there while the list runs.
constexpr char kH = '\xC4', kV = '\xB3', kTL = '\xDA', kTR = '\xBF', kBL = '\xC0', kBR = '\xD9', kLT = '\xC3',
               kRT = '\xB4', kTT = '\xC2', kBT = '\xC1';

// Negative counts give an empty string, so callers can subtract widths without checking.
std::string rep(char c, int n) { return std::string(static_cast<size_t>(std::max(0, n)), c); }
// Cuts as well as pads: the result has exactly n characters.
std::string padRight(std::string s, int n) {
  s.resize(static_cast<size_t>(std::max(0, n)), ' ');
  return s;
}
bool isTrueValue(const Value& v) { return v.isLogical() && v.logical(); }

// ---- The list row of tfl
struct ListRow {
  // OPER2 is kept untrimmed because its first character carries meaning: '8' selects the line
  // density, and documentList passes it on.
  std::string nr, denum, tipl, filt, oper1, oper2;
  std::string gr[3];
  // FF1 to FF3: handed to the print groups as a flag; in leaflets the first two decide whether a
  // change of group starts a new row on the sheet.
  bool ff[3] = {false, false, false};
  // NFLUT, the number of leaflets side by side; below 1 nothing is printed.
  int nflut = 0;
};

// A record number of 1 or more wins over nr, which is then not used; otherwise the row is sought
// under order 1. The position and order of tfl are put back either way.
std::optional<ListRow> readListRow(const std::string& nr, const Value& recordNo) {
  dbf::Table* tfl = openTable("tfl");
  if (!tfl) return std::nullopt;
  const std::uint32_t at = tfl->recNo();
  bool found = false;
  if (recordNo.isNumber() && recordNo.num() >= 1) {
    tfl->goTo(static_cast<std::uint32_t>(recordNo.num()));
    found = !tfl->eof();
  } else if (tfl->orderCount() >= 1) {
    const int order = tfl->order();
    tfl->setOrder(1);
    tfl->seek(currentFileCode() + "5" + nr, false);
    found = tfl->found();
    tfl->setOrder(order);
  }
  std::optional<ListRow> out;
  if (found) {
    ListRow r;
    // Taken from the record, not from the argument, since the row may have been reached by record
    // number.
    r.nr = tfl->fieldText("NR");
    r.denum = rt::xpr::trimRight(tfl->fieldText("DENUM"));
    r.tipl = rt::xpr::trimBoth(tfl->fieldText("TIPL"));
    r.filt = rt::xpr::trimBoth(tfl->fieldText("FILT"));
    r.oper1 = rt::xpr::trimRight(tfl->fieldText("OPER1"));
    r.oper2 = tfl->fieldText("OPER2");
    for (int i = 0; i < 3; ++i) {
      r.gr[i] = rt::xpr::trimBoth(tfl->fieldText(("GR" + std::to_string(i + 1)).c_str()));
      const int p = tfl->fieldPos("FF" + std::to_string(i + 1));
      // A table without the FF column, or with one that is not logical, reads as false.
      r.ff[i] = p > 0 && tfl->field(p).type == 'L' && tfl->getLogical(p);
    }
    const int p = tfl->fieldPos("NFLUT");
    r.nflut = p > 0 ? static_cast<int>(tfl->getNumber(p)) : 0;
    out = r;
  }
  tfl->goTo(at);
  return out;
}

// The field definition of a code of the current file, NIL when none (a
// copy: the field list may be built again by the next call).
Value fieldRow(const std::string& code) {
  Value list = currentFields();
  for (const Value& row : *list.arr())
    if (!code.empty() && fdCode(row) == code) return row;
  return {};
}
// An empty code finds nothing in fieldRow, so an unused GR entry counts as no field.
bool hasField(const std::string& code) { return fieldRow(code).isArray(); }

bool eightLinesPerInch(const ListRow& r) { return !r.oper2.empty() && r.oper2[0] == '8'; }

// groupText and ListOrder both use this picture, so the sort key and the displayed group value
// agree.
std::string getPicture(const Value& row) { return fieldPicture(row, "3", fdNum(row, kFdWidth)); }

// A group field's value as the list shows it: in its entry picture.
std::string groupText(const Value& row) {
  Value v = rt::xpr::evaluateText(fieldColumn(fdCode(row)));
  return print::formatCell(v, Value::text(getPicture(row)));
}

}  // namespace

// ---- Column builders of the list and summary
// BLDCOLTITLE: the heading lines of a column of width w, d heading lines.
std::vector<std::string> columnTitle(const Value& row, int w, int d) {
  // A wide text column gets no right border of its own, because listColumns puts a frame column
  // after it. The result has d + 2 lines: with w 5 and d 2, four lines of 6 characters when the
  // border is there.
  const bool open = !(fdType(row) == 'T' && fdNum(row, kFdWidth) > 50);
  std::vector<std::string> lines;
  lines.push_back(rep(kH, w) + (open ? std::string(1, kTT) : ""));
  for (int i = 0; i < d; ++i)
    lines.push_back(padRight(centred(rt::xpr::trimBoth(fdText(row, kFdListTitle1 + i)), w), w) +
                    (open ? std::string(1, kV) : ""));
  lines.push_back(rep(kH, w) + (open ? std::string(1, kBT) : ""));
  return lines;
}

// XTRLASTC: the last column's final characters closed.
void closeLastColumn(std::vector<std::string>* lines) {
  // Turns the tees that would lead on to another column into corners; the vertical bars in between
  // stay as they are.
  for (std::string& l : *lines) {
    if (l.empty()) continue;
    if (l.back() == kBT) l.back() = kBR;
    else if (l.back() == kTT) l.back() = kTR;
  }
}

namespace {

// Shared through one pointer by the numbering columns and the group titles: a column counts up, a
// title sets it back to 0.
struct ListState {
  int running = 0;
};

Value captionOf(const std::vector<std::string>& lines) {
  ValueVector v;
  for (const std::string& l : lines) v.push_back(Value::text(l));
  return Value::array(std::move(v));
}

// COL_2ACTION_BLOCK and COL_2PICTURE of one field.
Value valueBlock(char kind, char letter, const Value& row, int w, const std::string& fileCode,
                 const std::shared_ptr<ListState>& state) {
  const std::string code = fdCode(row);
  const char type = fdType(row);
  // Counts up at every evaluation, so the block must run once per printed line. For file N8 this
  // is field N802; N8Y2 below shows the same number without advancing it.
  if (code == fileCode + "02")
    return nativeFn(
        [state](std::span<const Value>) { return Value::text(rt::xpr::formatNumber(++state->running, 4, 0)); });
  if (code == fileCode + "Y2")
    return nativeFn(
        [state](std::span<const Value>) { return Value::text(rt::xpr::formatNumber(state->running, 4, 0)); });
  const std::string col = fieldColumn(code);
  const int width = fdNum(row, kFdWidth), dec = fdNum(row, kFdDecimals);
  if (type == 'N' && kind == 'C' && letter == 'X')
    return rt::xpr::compileBlock("{|| STR(" + col + "," + std::to_string(width) + "," + std::to_string(dec) + ")}");
  // These dates print a fixed ten-character text instead of the field's value, which is why
  // picture() gives ten X for the same condition.
  if (type == 'D' && (kind == 'C' || letter == 'T')) return rt::xpr::compileBlock("{|| 'ZZ/LL/AAAA'}");
  // A text wrapped over lines: its trailing blanks would print as lines of their own.
  if (type == 'M' || (type == 'T' && width > 50)) return rt::xpr::compileBlock("{|| RTRIM(" + col + ")}");
  (void)w;
  return rt::xpr::compileBlock("{|| " + col + "}");
}

// Its conditions must stay in step with valueBlock: where that block returns text for a number or
// date, the picture has to be X characters of the same length.
std::string picture(char kind, char letter, const Value& row, int w) {
  const char type = fdType(row);
  if (type == 'N' && kind == 'C' && letter == 'X') return rep('X', fdNum(row, kFdWidth));
  if (type == 'D' && (kind == 'C' || letter == 'T')) return rep('X', 10);
  // listColumns passes an empty picture on as NIL.
  if (type == 'M') return "";
  return fieldPicture(row, "5", w);
}

// SAL_BLDANTET: the page-header lines, NIL when OPER1 is empty.
Value pageHeader(const std::string& oper1) {
  // OPER1 is a list of expressions split at semicolons, so an expression cannot contain one, not
  // even inside quotes. "A;B;" gives two lines: the company name followed by A, then B.
  if (rt::xpr::trimBoth(oper1).empty()) return {};
  std::vector<std::string> parts;
  size_t from = 0;
  // Runs at least once, so parts[0] exists even without a semicolon.
  for (;;) {
    const size_t at = oper1.find(';', from);
    parts.push_back(oper1.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  auto valueOf = [](const std::string& e) -> std::string {
    if (rt::xpr::trimBoth(e).empty()) return "";
    Value v = rt::xpr::evaluateText(e);
    return v.isText() ? v.str() : rt::xpr::displayValue(v);
  };
  ValueVector lines;
  Value company = startup::companyField("SH_NAME");
  lines.push_back(
      Value::text(rt::xpr::trimRight(company.isText() ? company.str() : std::string()) + valueOf(parts[0])));
  for (size_t i = 1; i < parts.size(); ++i) {
    // Just a blank last part is dropped; a blank one in the middle stays as an empty line.
    if (i + 1 == parts.size() && rt::xpr::trimBoth(parts[i]).empty()) break;
    lines.push_back(Value::text(valueOf(parts[i])));
  }
  return Value::array(std::move(lines));
}

// Evaluated while printing, because the width is read from the print object, which does not exist
// yet when the block is made. Without one the width is 80.
Value printWidthSignature(const std::string& layout, int line) {
  return nativeFn([layout, line](std::span<const Value>) {
    auto obj = rt::xpr::findVariable(vars::kXOprint);
    const int width = obj && obj->isArray() ? rt::xpr::toInt(ui::elNum(*obj, print::kPWidth)) : 80;
    return Value::text(startup::signatureLine(layout, width, line));
  });
}

// A field the list shows, with its list letter.
struct Listed {
  Value row;
  char letter;
};

// The fields list n shows, and the most caption lines any of them uses.
std::vector<Listed> listedFields(int n, int* depth) {
  Value list = currentFields();
  std::vector<Listed> listed;
  int d = 0;
  for (const Value& row : *list.arr()) {
    if (!fdOpen(row)) continue;
    // Character n of the field's marks decides whether list n shows it and how; a blank leaves the
    // field out.
    const char letter = markAt(fdText(row, kFdListMarks), n);
    if (letter == ' ' || letter == '\0') continue;
    listed.push_back({row, letter});
    // Counts up to the last caption line in use: titles 1 and 3 filled give depth 3, and the empty
    // second line is kept so that the headings line up.
    for (int i = 4; i >= 1; --i)
      if (!rt::xpr::trimBoth(fdText(row, kFdListTitle1 + i - 1)).empty()) {
        d = std::max(d, i);
        break;
      }
  }
  *depth = d;
  return listed;
}

// The print columns of a list with their totals kinds: a frame column first,
// a separator after each wide text column.
struct ListColumns {
  // columns and kinds run in parallel, frame columns included, so positions in one hold for the
  // other.
  std::vector<Value> columns;
  std::vector<Value> kinds;  // NIL for a column without a total
  int firstTotal = 0;        // the first column with a total (1-based), 0 none
};

ListColumns listColumns(char kind, const std::vector<Listed>& listed, int d, const std::string& fileCode,
                        const std::shared_ptr<ListState>& state) {
  ListColumns out;
  std::vector<std::vector<std::string>> captions;
  // Adds a one-character column with captions but empty data. It pushes to captions, columns and
  // kinds together, as the loop over the fields does.
  auto frameColumn = [&](char first, char last) {
    std::vector<std::string> lines{std::string(1, first)};
    for (int i = 0; i < d; ++i) lines.push_back(std::string(1, kV));
    lines.push_back(std::string(1, last));
    captions.push_back(lines);
    out.columns.push_back(print::newColumn({}, rt::xpr::compileBlock("{|| ''}")));
    out.kinds.push_back({});
  };
  // The leading frame takes index 0, so the first listed field stands at index 1; addFieldGroups
  // depends on this.
  frameColumn(kTL, kBL);
  for (const Listed& l : listed) {
    const char type = fdType(l.row);
    const int width = fdNum(l.row, kFdWidth);
    const bool wide = type == 'T' && width > 50;
    // Text is capped at 50 and wraps beyond that. The loop below then widens the column to its
    // longest title: a number of width 6 under a 9-character title gets 9.
    int w = type == 'T' ? std::min(width, 50) : width;
    for (int i = 0; i < 4; ++i)
      w = std::max(w, static_cast<int>(rt::xpr::trimBoth(fdText(l.row, kFdListTitle1 + i)).size()));
    captions.push_back(columnTitle(l.row, w, d));
    const std::string pic = picture(kind, l.letter, l.row, w);
    Value delimiters = wide || type == 'M' ? Value::text(" .,;-") : Value();
    out.columns.push_back(print::newColumn({}, valueBlock(kind, l.letter, l.row, w, fileCode, state),
                                           pic.empty() ? Value() : Value::text(pic), delimiters));
    out.kinds.push_back(totalsKind(std::string(1, kind), l.letter, l.row));
    // The size just after the push is the 1-based position of this column. In a summary the first
    // listed field counts as the first total whatever its letter.
    if (out.firstTotal == 0 && (kind == 'C' || l.letter == 'T' || l.letter == 'U'))
      out.firstTotal = static_cast<int>(out.columns.size());
    if (wide) frameColumn(kTT, kBT);
  }
  // Has to happen on the plain strings, before the next loop wraps them into column captions.
  closeLastColumn(&captions.back());
  for (size_t i = 0; i < out.columns.size(); ++i) ui::el(out.columns[i], print::kCCaption) = captionOf(captions[i]);
  return out;
}

// Builds a new array per call, so that groups do not share one.
Value totalsTemplate(const std::vector<Value>& kinds) { return Value::array(ValueVector(kinds.begin(), kinds.end())); }

// Where the first total column starts, measured when the list prints.
int firstTotalPos(int firstTotal) {
  auto obj = rt::xpr::findVariable(vars::kXOprint);
  // A position far beyond any line, so without a print object or a total column no text counts as
  // reaching it.
  if (!obj || !obj->isArray() || firstTotal == 0) return 1 << 20;
  Value col = print::item(ui::el(*obj, print::kPColumns), firstTotal);
  return col.isArray() ? rt::xpr::toInt(ui::elNum(col, print::kCPos)) : 1 << 20;
}

int leftOffset() {
  auto obj = rt::xpr::findVariable(vars::kXOprint);
  return obj && obj->isArray() ? print::pageOffset(*obj) : 0;
}

// A footer line, then an empty one when the text reaches the first
// total column (the totals then go on the empty line).
Value footerLines(int firstTotal, std::function<Value(const Value& key)> text) {
  auto reached = std::make_shared<bool>(false);
  // The first block must run before the second: it stores whether its text passes the first total
  // column, and the second then answers an empty line or NIL for no line. With offset 5, a text of
  // 20 and the total at 22, 25 is past 22 and the totals move down a line.
  return Value::array({nativeFn([text, reached, firstTotal](std::span<const Value> a) {
                         Value t = text(a.size() > 1 ? a[1] : Value());
                         *reached =
                             t.isText() && leftOffset() + static_cast<int>(t.str().size()) > firstTotalPos(firstTotal);
                         return t;
                       }),
                       nativeFn([reached](std::span<const Value>) { return *reached ? Value::text("") : Value(); })});
}

// The group of the whole list: its TOTAL line and the signatures.
Value wholeListGroup(const ListColumns& cols, bool anyTotal) {
  ValueVector label;
  if (anyTotal) {
    const int firstTotal = cols.firstTotal;
    label.push_back(Value::text(" TOTAL:"));
    label.push_back(Value::text(""));
    label.push_back(nativeFn([firstTotal](std::span<const Value>) {
      // " TOTAL:" takes 7 characters, so with fewer than 8 positions before the first total an
      // extra empty line is added for the figures. A total at 10 with offset 4 leaves 6 and gets
      // the line.
      return firstTotalPos(firstTotal) - leftOffset() < 8 ? Value::text("") : Value();
    }));
  } else {
    label.push_back(Value::text(""));
    label.push_back(Value::text(""));
  }
  label.push_back(printWidthSignature("13I", 1));
  label.push_back(printWidthSignature("13I", 2));
  ValueVector blocks;
  // Constant texts are wrapped too, so that the group receives an array made up of blocks.
  for (Value& l : label) blocks.push_back(l.isBlock() ? l : nativeFn([l](std::span<const Value>) { return l; }));
  // The key !EOF() stays true from the first record to the last, so this group spans the whole
  // list.
  return print::newGroup({}, Value::array(std::move(blocks)), rt::xpr::compileBlock("{|| !EOF()}"),
                         Value::logical(false), totalsTemplate(cols.kinds));
}

// The groups of the list's grouping fields, outermost first.
void addFieldGroups(const ListRow& r, char kind, const ListColumns& cols, bool anyTotal, const std::string& firstListed,
                    const std::shared_ptr<ListState>& state, ValueVector* groups) {
  const int firstTotal = cols.firstTotal;
  const std::vector<Value>& kinds = cols.kinds;
  // The last GR entry that names an existing field; summaries treat that group differently below.
  int innermost = -1;
  for (int g = 0; g < 3; ++g)
    if (hasField(r.gr[g])) innermost = g;
  // Index 1 is the first listed field, since index 0 is the frame column.
  const bool firstHasTotal = !kinds.size() || kinds.size() < 2 ? false : !kinds[1].isNil();
  for (int g = 0; g < 3; ++g) {
    const Value row = fieldRow(r.gr[g]);
    if (!row.isArray()) continue;
    const std::string label = rt::xpr::trimBoth(fdText(row, kFdFormTitle));
    const std::string col = fieldColumn(fdCode(row));
    // Groups break on the formatted text, the same text ListOrder sorts by, so equal keys come one
    // after another.
    Value key = nativeFn([row](std::span<const Value>) { return Value::text(groupText(row)); });
    Value title = nativeFn([label, state](std::span<const Value> a) {
      const bool first = a.empty() || isTrueValue(a[0]);
      // The running number restarts with a new group, not when the title is repeated as a
      // continuation.
      if (first) state->running = 0;
      const std::string value = a.size() > 1 && a[1].isText() ? a[1].str() : std::string();
      return Value::text(" " + label + ": " + value + (first ? "" : " (continuare)"));
    });
    Value footerV;
    if (anyTotal)
      footerV = footerLines(firstTotal,
                            [](const Value& k) { return Value::text(" Total " + (k.isText() ? k.str() : "") + ":"); });
    int spacing = 1;
    if (kind == 'C') {
      // True for the group just above the innermost: the first of two groups, or the second of
      // three. Its title gets an empty line beneath it.
      const bool twoLines = (g == 0 && hasField(r.gr[1]) != hasField(r.gr[2])) || (g == 1 && hasField(r.gr[2]));
      if (twoLines) title = Value::array({title, nativeFn([](std::span<const Value>) { return Value::text(""); })});
      if (g == innermost) {
        spacing = 0;
        // When the innermost group field is also the first column, its value already appears
        // there, so the title block returns NIL. It still has to restart the running number.
        if (fdCode(row) == firstListed) {
          // The group's value stands in the first column: no caption.
          title = nativeFn([state](std::span<const Value> a) {
            if (a.empty() || isTrueValue(a[0])) state->running = 0;
            return Value();
          });
          // With no total kind on the first column nothing would show the group's value, so the
          // footer names it; otherwise the footer is an empty text.
          if (!firstHasTotal)
            footerV = footerLines(firstTotal,
                                  [](const Value& k) { return Value::text(" " + (k.isText() ? k.str() : "") + ":"); });
          else footerV = nativeFn([](std::span<const Value>) { return Value::text(""); });
        } else {
          footerV = anyTotal ? nativeFn([](std::span<const Value>) { return Value::text(""); }) : Value();
        }
      }
    }
    (void)col;
    groups->push_back(
        print::newGroup(title, footerV, key, Value::logical(r.ff[g]), totalsTemplate(kinds), Value::number(spacing)));
  }
}

// The print object of the list: titles, header, columns and groups.
Value listPrintObject(const ListRow& r, char kind, const std::string& fileCode, const ListColumns& cols,
                      ValueVector groups) {
  // The heading joins DENUM with the period text; a period variable that is missing or not text
  // leaves the part after the dash empty.
  ValueVector titles{Value::text(r.denum + " - " +
                                 [] {
                                   auto p = rt::xpr::findVariable(vars::kNumeperioada);
                                   return p && p->isText() ? rt::xpr::trimRight(p->str()) : std::string();
                                 }()),
                     Value::text(""), printWidthSignature("I", 0)};
  print::PrintDesign design;
  design.code = fileCode + r.nr;
  design.name = fileName();
  design.header = pageHeader(r.oper1);
  design.titles = Value::array(std::move(titles));
  design.columns = Value::array(ValueVector(cols.columns.begin(), cols.columns.end()));
  design.groups = Value::array(std::move(groups));
  Value obj = print::newPrint(design);
  // Set on the finished object, since the density is an element nested inside it.
  if (eightLinesPerInch(r)) ui::el(ui::el(obj, print::kPLineDensity), print::kDensityValue) = Value::number(8);
  if (kind == 'C') ui::el(obj, print::kPSummary) = Value::logical(true);
  return obj;
}

// The list or summary: the print object and its run through the dialog.
bool listOrSummary(const ListRow& r, const Value& browse) {
  // "03" becomes 3, the position of this list's letter in the marks of a field.
  const int n = std::atoi(r.nr.c_str());
  const char kind = r.tipl == "C" ? 'C' : 'L';
  const std::string fileCode = currentFileCode();
  int d = 0;
  const std::vector<Listed> listed = listedFields(n, &d);
  // A list with no marked field counts as done, and nothing is printed.
  if (listed.empty()) return true;
  auto state = std::make_shared<ListState>();
  const ListColumns cols = listColumns(kind, listed, d, fileCode, state);
  bool anyTotal = false;
  for (const Value& k : cols.kinds) anyTotal = anyTotal || !k.isNil();
  // The whole-list group goes first because groups are ordered from the outermost inwards.
  ValueVector groups{wholeListGroup(cols, anyTotal)};
  addFieldGroups(r, kind, cols, anyTotal, fdCode(listed.front().row), state, &groups);
  Value obj = listPrintObject(r, kind, fileCode, cols, std::move(groups));
  rt::xpr::assignVariable(vars::kXOprint, obj);
  if (browse.isArray()) print::printTitle(obj, browse);
  selectCurrentArea();
  print::printList(obj, {}, {}, {});
  return true;
}

// ---- Leaflets
struct Part {
  // One block of a leaflet: the fields of the header, the left half or the right half.
  std::vector<Value> rows;
  int intWidth = 0, decimals = 0, width = 0;
};

// Finds the widths that let the numbers of a block share one decimal column. Numbers of 10 with 2
// decimals, 8 with 3 and 6 with none have 7, 4 and 6 integer places, so intWidth is 7, decimals 3
// and width 7 + 3 + 1 = 11.
Part partOf(const std::vector<Value>& rows) {
  Part p;
  p.rows = rows;
  for (const Value& row : rows) {
    const int width = fdNum(row, kFdWidth), dec = fdNum(row, kFdDecimals);
    if (fdType(row) == 'N') {
      p.intWidth = std::max(p.intWidth, dec > 0 ? width - dec - 1 : width);
      p.decimals = std::max(p.decimals, dec);
    } else {
      p.width = std::max(p.width, width);
    }
  }
  if (p.intWidth > 0) p.width = std::max(p.width, p.intWidth + p.decimals + 1);
  return p;
}

std::string leafletValue(const Value& row, const Part& p) {
  Value v = rt::xpr::evaluateText(fieldColumn(fdCode(row)));
  if (fdType(row) == 'N') {
    const int dec = fdNum(row, kFdDecimals);
    // One place is kept for the decimal point even without decimals. With intWidth 7 and decimals
    // 3, a value with 2 decimals takes 10 characters and one blank, a whole number 8 and three
    // blanks, both 11.
    std::string s = rt::xpr::formatNumber(v.isNumber() ? v.num() : 0, p.intWidth + 1 + dec, dec);
    return s + rep(' ', p.decimals - dec);
  }
  return print::formatCell(v, Value::text(getPicture(row)));
}

// Exactly 22 characters: 20 of title, a colon and a blank. The 22 in the width sums of leaflets is
// this.
std::string labelOf(const Value& row) { return padRight(rt::xpr::trimBoth(fdText(row, kFdFormTitle)), 20) + ": "; }

// One leaflet of the current record, line by line.
std::vector<std::string> leaflet(const Part& head, const Part& left, const Part& right, int W, int L, int gap) {
  // Lines are cut or padded towards the full width W, borders included, because leaflets printed
  // side by side are joined line by line.
  std::vector<std::string> out;
  out.push_back(std::string(1, kTL) + rep(kH, W - 2) + kTR);
  Value company = startup::companyField("SH_NAME");
  const std::string c = rt::xpr::trimRight(company.isText() ? company.str() : std::string());
  auto per = rt::xpr::findVariable(vars::kNumeperioada);
  const std::string p = per && per->isText() ? rt::xpr::trimRight(per->str()) : std::string();
  // Company and period share a line when at least one blank fits between them: with W 40, lengths
  // 20 and 15 need 36 and have 36. One character more puts them on two lines.
  if (static_cast<int>(c.size() + p.size()) + 1 <= W - 4) {
    out.push_back(std::string(1, kV) + " " + c + rep(' ', W - 4 - static_cast<int>(c.size() + p.size())) + p + " " +
                  kV);
  } else {
    out.push_back(std::string(1, kV) + " " + padRight(c, W - 3) + kV);
    out.push_back(std::string(1, kV) + " " + padRight(p, W - 3) + kV);
  }
  for (const Value& row : head.rows)
    out.push_back(padRight(std::string(1, kV) + " " + labelOf(row) + leafletValue(row, head), W - 1) + kV);
  if (!left.rows.empty() || !right.rows.empty()) {
    out.push_back(std::string(1, kLT) + rep(kH, W - 2) + kRT);
    // The longer half sets the number of lines; the shorter one leaves its side blank.
    const size_t lines = std::max(left.rows.size(), right.rows.size());
    for (size_t i = 0; i < lines; ++i) {
      std::string l;
      if (i < left.rows.size()) l = " " + labelOf(left.rows[i]) + leafletValue(left.rows[i], left);
      // Comes to L + 1, the left half with its leading blank, so the right half starts in the same
      // column on each line.
      std::string line = padRight(l, L - 22 + 23) + rep(' ', gap);
      if (i < right.rows.size()) line += " " + labelOf(right.rows[i]) + leafletValue(right.rows[i], right);
      out.push_back(std::string(1, kV) + padRight(line, W - 2) + kV);
    }
  }
  out.push_back(std::string(1, kBL) + rep(kH, W - 2) + kBR);
  return out;
}

// How leaflets of width W and height H share the sheet: the horizontal
// gap h around each leaflet and the margin that centres the row, the
// vertical gap v around each row and the top margin that centres the
// column of rows; the print object takes the offsets, width, page length
// and margins.
struct LeafletLayout {
  int h = 0, v = 1;
};

LeafletLayout layoutLeaflets(const Value& obj, int W, int H) {
  LeafletLayout lay;
  auto num = [&](int el) { return rt::xpr::toInt(ui::elNum(obj, el)); };
  // Read before the width and offsets are overwritten below, since num looks at the object as it
  // stands.
  const int usable =
      std::max(num(print::kPOffsetOdd) + num(print::kPRightOdd), num(print::kPOffsetEven) + num(print::kPRightEven)) +
      num(print::kPWidth);
  // At least one leaflet even when W exceeds the sheet. With 136 usable and W 40, three fit, 16
  // columns are spare, h is 2 and the margin 2, and the print width becomes 133.
  const int across = std::max(1, usable / (W + 2));
  const int spare = usable - W * across;
  lay.h = std::max(0, spare / across / 2);
  const int margin = std::max(0, (spare - across * lay.h * 2) / 2);
  ui::el(obj, print::kPWidth) = Value::number(usable - margin - 1);
  ui::el(obj, print::kPOffsetOdd) = Value::number(margin);
  ui::el(obj, print::kPOffsetEven) = Value::number(margin);
  const int pageLen = num(print::kPPageLen);
  // Such paper has no rows to balance, so v keeps its default of 1 and the page settings stay
  // untouched.
  if (pageLen <= 0 || pageLen >= 9999) return lay;  // continuous paper
  const int down = pageLen / (H + 2);
  int top = 0;
  // With 66 lines and H 12, four rows fit, 18 lines are spare, v is 2 and the top margin 1. When a
  // single row fits, v stays 1 and the top 0.
  if (down > 1) {
    const int vspare = pageLen - H * down;
    lay.v = std::max(1, vspare / down / 2);
    top = std::max(0, (vspare - down * lay.v * 2) / 2);
  }
  ui::el(obj, print::kPPageLen) = Value::number(pageLen);
  ui::el(obj, print::kPFirstRow) = Value::number(top);
  ui::el(obj, print::kPBottomMargin) = Value::number(1);
  return lay;
}

bool leaflets(const ListRow& r) {
  if (r.nflut < 1) return true;
  const int n = std::atoi(r.nr.c_str());
  std::vector<Value> hv, lv, rv;
  Value list = currentFields();
  for (const Value& row : *list.arr()) {
    if (!fdOpen(row)) continue;
    const char letter = markAt(fdText(row, kFdListMarks), n);
    // Mark X puts a field in the header block, 1 in the left half and 2 in the right; other
    // letters are left out.
    if (letter == 'X') hv.push_back(row);
    else if (letter == '1') lv.push_back(row);
    else if (letter == '2') rv.push_back(row);
  }
  const Part head = partOf(hv), left = partOf(lv), right = partOf(rv);
  // 26 is the 22 of the label plus two borders and a blank inside each.
  int W = 26 + (hv.empty() ? 0 : head.width);
  const int L = 22 + left.width, R = rv.empty() ? 0 : 22 + right.width;
  const int halves = (lv.empty() ? 0 : 1) + (rv.empty() ? 0 : 1);
  // With value widths 10 on the left and 8 on the right, L is 32, R is 30 and the sum 68. The gap
  // is then 68 - 2 - 32 - 30 - 2 = 2, which fills the line exactly.
  W = std::max(W, (lv.empty() ? 0 : L) + R + 2 * halves + (halves > 0 ? 2 : 0));
  const int gap = W - 2 - L - R - (halves == 2 ? 2 : 1);
  print::PrintDesign design;
  design.code = currentFileCode() + r.nr;
  design.name = fileName();
  design.titles = Value::array(ValueVector{});
  // The offsets start at 0; layoutLeaflets sets the real ones once the height of a leaflet is
  // known.
  design.offsetOdd = 0;
  design.offsetEven = 0;
  Value obj = print::newPrint(design);
  ui::el(obj, print::kPWidth) = Value::number((W + 2) * r.nflut);
  if (eightLinesPerInch(r)) ui::el(ui::el(obj, print::kPLineDensity), print::kDensityValue) = Value::number(8);
  rt::xpr::assignVariable(vars::kXOprint, obj);
  // A group takes part in breaking rows just when its FF flag is set; the third group has no part
  // in it.
  const Value g1row = r.ff[0] ? fieldRow(r.gr[0]) : Value();
  const Value g2row = r.ff[1] ? fieldRow(r.gr[1]) : Value();
  Value body = nativeFn([=](std::span<const Value>) {
    dbf::Table* t = currentTable();
    if (!t) return Value();
    LeafletLayout lay;
    bool firstRow = true;
    auto groupKey = [&] {
      std::string key;
      if (g1row.isArray()) key += groupText(g1row);
      // The separator keeps two pairs of group values apart that would read the same when simply
      // joined, such as A with BC and AB with C.
      if (g2row.isArray()) key += "\x01" + groupText(g2row);
      return key;
    };
    while (!t->eof()) {
      const std::string key = groupKey();
      std::vector<std::vector<std::string>> row;
      // A row ends when it holds NFLUT leaflets, when the group key changes or at end of file, so
      // one row does not mix groups.
      while (!t->eof() && static_cast<int>(row.size()) < r.nflut && groupKey() == key) {
        // Must come before the skip, because the values are read from the current record.
        row.push_back(leaflet(head, left, right, W, L, gap));
        t->skip(1);
      }
      if (row.empty()) break;
      int height = 0;
      // Leaflets can differ in height when the heading needs two lines or one, so the row takes
      // the tallest.
      for (const auto& l : row) height = std::max(height, static_cast<int>(l.size()));
      // The sheet is divided once, from the first row's leaflets; pages
      // carry no header, so the leaflets alone fill them.
      bool freshPage = true;
      if (firstRow) {
        lay = layoutLeaflets(obj, W, height);
        print::newPage(obj, Value(), Value(), Value::logical(false));
        firstRow = false;
      } else {
        // Asks for room for the gap above, the leaflets and the gap below less one line: with v 2
        // and height 12 that is 15. The gap above is stepped over below only when the row stays on
        // the same page.
        freshPage = print::newPage(obj, Value::number(lay.v + height + lay.v - 1), Value(), Value::logical(false));
      }
      const int offset = print::pageOffset(obj);
      if (!freshPage) rt::term::devPos(rt::term::printerRow() + lay.v, offset);
      for (int i = 0; i < height; ++i) {
        std::string line;
        // Below its last line a shorter leaflet is filled with W blanks, so that its neighbours
        // keep their columns.
        for (const auto& l : row)
          line += rep(' ', lay.h) + (i < static_cast<int>(l.size()) ? l[static_cast<size_t>(i)] : rep(' ', W)) +
                  rep(' ', lay.h);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        rt::term::devPos(rt::term::printerRow() + 1, offset);
        print::devOut(Value::text(line));
      }
    }
    return Value();
  });
  selectCurrentArea();
  print::printList(obj, {}, body, {});
  return true;
}

// ---- The other kinds
bool journalCode(std::string* nr) {
  // Remembered for the rest of the run once found. A failed search is not stored, so the next call
  // searches again.
  static std::optional<std::string> cached;
  if (cached) {
    *nr = *cached;
    return true;
  }
  OpenedAliases open({"tjur"});
  dbf::Table* t = openTable("tjur");
  auto appl = rt::xpr::findVariable(vars::kYApplcode);
  const std::string code = appl && appl->isText() ? appl->str() : std::string();
  if (t && open.ok())
    for (t->goTop(); !t->eof(); t->skip(1))
      if (!code.empty() && t->fieldText("APLIC").find(code) != std::string::npos) {
        cached = t->fieldText("NRJUR");
        *nr = *cached;
        return true;
      }
  errorMessage("Aplicatia nu are tip jurnal asociat !");
  return false;
}

bool documentList(const ListRow& r) {
  auto mode = rt::xpr::findVariable("TDOC_MODE");
  // Without TDOC_MODE set to true the document is skipped and still counts as done.
  if (!mode || !isTrueValue(*mode)) return true;
  std::string jrn;
  if (!journalCode(&jrn)) return true;
  std::string key = currentFileCode() + r.nr;
  // Code and number fill exactly five characters before the A: "N8" with "03" gives "N803 A", and
  // the second form has "N803_A".
  key = padRight(key, 5) + "A";
  std::string underscored = key;
  for (char& c : underscored)
    if (c == ' ') c = '_';
  // A parameter that is blank or not text falls back to M as well.
  Value letter = startup::paramValue("TIPURI_DOCUMENTE", "MANEVRA", Value::text("M"));
  const std::string l =
      letter.isText() && !rt::xpr::trimBoth(letter.str()).empty() ? rt::xpr::trimBoth(letter.str()) : "M";
  const std::string call = "TDOC_PRINT('" + jrn + key + "','" + underscored + "','" + l + "','" +
                           (r.oper2.empty() ? std::string(" ") : r.oper2.substr(0, 1)) + "')";
  try {
    // An error raised by the call is dropped, and the list still reports true.
    rt::xpr::evaluateText(call);
  } catch (const rt::xpr::Error&) {
  }
  return true;
}

bool spreadsheetList(const ListRow& r) {
  const std::string code = currentFileCode();
  // The export goes to a catalogue entry named after the file code with an x added: N8 looks for
  // "n8x".
  const int slot = startup::slotOf(lowerCode(code) + "x");
  if (slot <= 0) {
    errorMessage(code + "x -nedefinit in Catalogul fisierelor!");
    return false;
  }
  if (!opExportSel(Value(), Value(), Value(), Value::text("XLSXML"), Value(), Value::text(r.nr))) return false;
  // Must be set before the command runs, after the export has succeeded.
  rt::xpr::assignVariable(vars::kX1, Value::text(startup::slotInfo(slot).name + ".XML"));
  commands::gcmdExec("RUND");
  return true;
}

Value programmedList(const ListRow& r) {
  rt::xpr::PrivateScope scope;
  // Private, so the general command can read the number of the list it runs for and the name is
  // gone afterwards.
  scope.declare("NRLIST", Value::text(r.nr));
  if (!commands::gcmdTableExists()) {
    errorMessage("Comenzi generale nedefinite !");
    return Value::logical(false);
  }
  // The command code has five characters: "N8" and "03" give "N8L03"; a shorter one is filled with
  // underscores.
  std::string code = padRight(currentFileCode() + "L" + r.nr, 5);
  for (char& c : code)
    if (c == ' ') c = '_';
  return Value::logical(commands::gcmdExec(code));
}

// The list's order: a temporary index on the group fields' texts and the
// key of index order 2, given back (and erased) when the list ends.
class ListOrder {
 public:
  ListOrder(dbf::Table& t, const ListRow& r) : t_(t) {
    // The group texts come first, in GR order, so that records of one group lie together.
    std::vector<std::string> parts;
    for (const std::string& g : r.gr)
      if (const Value row = fieldRow(g); row.isArray())
        parts.push_back("TRANSFORM(" + fieldColumn(fdCode(row)) + ",'" + getPicture(row) + "')");
    // Sorts the records inside a group. The key text is read here because closeIndexes below
    // closes that index.
    if (t.orderCount() >= 2 && t.index(2)) parts.push_back(t.index(2)->keyText());
    order_ = t.order();
    // Nothing to sort by: the file keeps its own indexes, and restore has nothing to do.
    if (parts.empty()) return;
    std::string key;
    for (const std::string& p : parts) key += (key.empty() ? "" : "+") + p;
    const int tmp = startup::slotOf("tmp");
    const std::string dir = tmp > 0 ? startup::slotInfo(tmp).dir : std::string();
    path_ = dir + "MAN" + startup::Y_STATID() + ".NTX";
    for (char& c : path_)
      if (c == ' ') c = '_';
    area_ = currentArea();
    // Remembered by name, in order, so that restore can open the same files under the same order
    // numbers.
    indexes_ = startup::slotInfo(area_).indexFiles;
    t.closeIndexes();
    // Set before the index is created, so that restore reopens the closed indexes even when the
    // creation fails.
    active_ = true;
    if (!dbf::createIndex(t, path_, key, false).ok()) errorMessage("Index temporar nereusit: " + path_);
    t.setOrder(1);
  }
  // The file's own indexes back (their keys read the file's fields, so its
  // area is selected) and the temporary one erased.
  void restore() {
    // salPrint calls restore itself and the destructor calls it again; the flag makes the second
    // call do nothing.
    if (!active_) return;
    active_ = false;
    AreaKeeper keep;
    startup::areas().select(area_);
    // The temporary index has to be closed before its file is removed.
    t_.closeIndexes();
    for (const std::string& f : indexes_) (void)dbf::openIndex(t_, f).ok();
    t_.setOrder(order_);
    std::error_code ec;
    // The form with an error code does not throw when the file is missing or cannot be removed.
    std::filesystem::remove(path_, ec);
  }
  ~ListOrder() {
    // An exception leaving a destructor would end the program.
    try {
      restore();
    } catch (...) {
      // Already ending: the file's indexes are reopened by its next open.
    }
  }

 private:
  // A reference, so the table must stay open for as long as this object lives.
  dbf::Table& t_;
  std::string path_;
  std::vector<std::string> indexes_;
  int order_ = 0;
  int area_ = 0;
  bool active_ = false;
};

}  // namespace

// False means no current table or no such list row, or comes from programmedList; a refused access
// test answers true. A body block, when given, runs in place of the kind in TIPL.
Value salPrint(const std::string& nr, const Value& tflRecord, const Value& body) {
  AreaKeeper keep;
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kXOper, Value::text("P"));
  scope.declare(vars::kXOprint);
  scope.declare("X_FILTRU");
  auto browse = rt::xpr::findVariable(vars::kXWfile);
  const Value window = browse ? *browse : Value();
  // The condition built below names My_wFile in its text, so the window has to be visible as a
  // variable while the filter is evaluated.
  scope.declare("MY_WFILE", window);
  dbf::Table* t = currentTable();
  scope.declare(vars::kXFilt, Value::text(t ? t->filterText() : ""));
  if (!tables::accessTest("P", "")) return Value::logical(true);
  if (!t || !selectCurrentArea()) return Value::logical(false);
  OpenedAliases tflOpen({"tfl"});
  std::optional<ListRow> row = readListRow(nr, tflRecord);
  if (!row) return Value::logical(false);
  // Saved before ListOrder and the new filter change the table.
  const std::string previousFilter = t->filterText();
  const std::uint32_t previousRecord = t->recNo();
  std::string cond;
  // A browse filter A>1 and a FILT of B=2, without a window, give
  // "(A>1).AND.(B=2).AND.!DELETED()".
  if (!previousFilter.empty()) cond += "(" + previousFilter + ").AND.";
  if (!row->filt.empty())
    cond += "(" +
            transformFieldRefs(row->filt, currentFileCodes(), [](const std::string& s) { return fieldColumn(s); }) +
            ").AND.";
  cond += window.isArray() ? "yf_Filter(My_wFile) .AND.!DELETED()" : "!DELETED()";
  rt::xpr::assignVariable("X_FILTRU", Value::text(cond));
  Value result = Value::logical(true);
  {
    selectCurrentArea();
    ListOrder order(*t, *row);
    dbf::setFilterText(*t, cond);
    // Needed after the filter is set, so that printing starts on the first record that passes it
    // in the new order.
    t->goTop();
    bool logged = false;
    bool go = true;
    if (startup::Y_LOGVPSTATE()) {
      // With logging on, the list runs only if the log could be locked and the opening entry
      // written; otherwise it is skipped and the result stays true.
      go = startup::Y_LOGLOCK() && startup::Y_LOG("<", std::nullopt, row->denum);
      startup::Y_LOGUNLOCK();
      logged = go;
    }
    if (go) {
      try {
        if (body.isBlock()) rt::xpr::evalBlock(body);
        else if (row->tipl == "E") leaflets(*row);
        else if (row->tipl == "D") documentList(*row);
        else if (row->tipl == "X") spreadsheetList(*row);
        else if (row->tipl == "P") result = programmedList(*row);
        else listOrSummary(*row, window);
      } catch (const rt::xpr::Break&) {
      }
      // The closing entry is written just when an opening one was.
      if (logged && startup::Y_LOGLOCK("R")) {
        startup::Y_LOG(">");
        startup::Y_LOGUNLOCK();
      }
    }
    selectCurrentArea();
    if (previousFilter.empty()) t->clearFilter();
    else dbf::setFilterText(*t, previousFilter);
    // Done here and not left to the destructor's turn, so that a failure can still be raised to
    // the caller.
    order.restore();
  }
  // Last, because changing filter and indexes comes before settling on the record the user left.
  t->goTo(previousRecord);
  return result;
}

namespace {

Value fnSalPrint(Args& a) {
  if (!a[1].isText()) return Value::logical(false);
  return salPrint(a[1].str(), a[2], a[3]);
}

Value fnTipTot(Args& a) {
  const std::string k = a[1].isText() ? a[1].str() : "L";
  const std::string l = a[2].isText() ? a[2].str() : " ";
  const Value* row = nullptr;
  Value list = currentFields();
  // The field is given by its 1-based position in the current file's list; a number outside it
  // answers NIL.
  if (a[3].isNumber() && a[3].num() >= 1 && a[3].num() <= static_cast<double>(list.arr()->size()))
    row = &(*list.arr())[static_cast<size_t>(a[3].num()) - 1];
  if (!row) return {};
  return totalsKind(k, l.empty() ? ' ' : l[0], *row);
}

Value fnCodJrn(Args& a) {
  std::string nr;
  const bool ok = journalCode(&nr);
  // The journal number goes back through the first argument, which stays unchanged when none is
  // found.
  if (ok) a.assign(1, Value::text(nr));
  return Value::logical(ok);
}

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"SAL_PRINT", fnSalPrint},
    {"XTIPTOT", fnTipTot},
    {"SAL_CODJRN", fnCodJrn},
};

}  // namespace

void RegisterSalsPrint() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace datafiles
