// The report walk: print objects, columns and groups, and Y_REPORT, which
// prints the current work area from its current record inside nested
// groups with titles and totals, cutting long texts over several lines.
#include <algorithm>
#include <string>

#include "print/print.hpp"
#include "print/print_int.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/printer.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/transform.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/startup.hpp"
#include "tools/ytools.hpp"

namespace print {

using namespace detail;
namespace term = rt::term;
using rt::xpr::ValueVector;

namespace {

// Optional blocks need no test by the caller: anything that is not a block gives NIL.
Value eval(const Value& block, ValueVector args = {}) {
  return block.isBlock() ? rt::xpr::evalBlock(block, args) : Value();
}

Value newArray(ValueVector v) { return Value::array(std::move(v)); }

// The widest line counts, blanks included, so a caption padded to "Cod   " makes a column of 6.
int captionWidth(const Value& caption) {
  if (caption.isText()) return static_cast<int>(caption.str().size());
  int w = 0;
  for (int i = 1; i <= count(caption); ++i) w = std::max(w, static_cast<int>(textOr(item(caption, i)).size()));
  return w;
}

// Decimals a numeric total keeps: the digits after the first "." of the
// picture, its function part skipped.
int pictureDecimals(const std::string& picture) {
  // For "@Z 9999.99" the search starts after the blank and finds two digits behind the point. A
  // picture with functions only, such as "@Z", gives 0.
  size_t from = 0;
  if (!picture.empty() && picture[0] == '@') {
    size_t blank = picture.find(' ');
    if (blank == std::string::npos) return 0;
    from = blank + 1;
  }
  size_t dot = picture.find('.', from);
  if (dot == std::string::npos) return 0;
  int n = 0;
  for (size_t i = dot + 1; i < picture.size(); ++i)
    if (std::string_view("9#*$").find(picture[i]) != std::string_view::npos) ++n;
  return n;
}

// The picture of record line `line` (1-based) of a column.
Value pictureFor(const Value& col, int line, bool continuesWrap) {
  const Value& p = el(col, kCPicture);
  if (p.isArray()) {
    int n = count(p);
    return n == 0 ? Value::text("") : item(p, std::min(line, n));
  }
  return line == 1 || continuesWrap ? p : Value::text("");
}

std::string totalText(const Value& v) {
  if (v.isText()) return v.str();
  if (v.isNil()) return "";
  return rt::xpr::displayValue(v);
}

// Reduces a template entry to its kind: a number is a sum starting at 0, "U" and any other text
// are the two kinds of common value, and the rest becomes NIL, meaning no total.
Value normaliseEntry(const Value& e) {
  if (e.isNumber()) return num(0);
  if (e.isText()) return Value::text(e.str() == "U" ? "U" : "");
  return {};
}

// Fits a group's totals template to the columns (see the report's notes).
void fitTemplate(const Value& group, const Value& columns) {
  int nCols = count(columns);
  Value tmpl = el(group, kGTotals);
  ValueVector fitted(static_cast<size_t>(nCols));
  for (int c = 1; c <= nCols; ++c) {
    Value entry = item(tmpl, c);
    Value value = el(item(columns, c), kCValue);
    if (value.isArray()) {
      ValueVector lines(static_cast<size_t>(count(value)));
      if (entry.isArray()) {
        for (int i = 1; i <= count(value); ++i) lines[static_cast<size_t>(i - 1)] = normaliseEntry(item(entry, i));
      } else if (!lines.empty()) {
        lines[0] = normaliseEntry(entry);
      }
      fitted[static_cast<size_t>(c - 1)] = newArray(std::move(lines));
    } else {
      fitted[static_cast<size_t>(c - 1)] = normaliseEntry(entry);
    }
  }
  el(group, kGTotals) = newArray(std::move(fitted));
}

// Works on a fresh template and on a used total alike: "U" and any state beginning with B become
// "B ", other texts "A ". The letter has to survive, as it is the only record of the kind once
// counting has begun.
Value resetEntry(const Value& e) {
  if (e.isNumber()) return num(0);
  if (e.isText()) return Value::text(e.str() == "U" || (!e.str().empty() && e.str()[0] == 'B') ? "B " : "A ");
  return {};
}

// Changes the entries in place, so the arrays built by fitTemplate are reused for each new group.
void resetTotals(const Value& group) {
  Value totals = el(group, kGTotals);
  for (int c = 1; c <= count(totals); ++c) {
    Value& e = (*totals.arr())[static_cast<size_t>(c - 1)];
    if (e.isArray()) {
      for (Value& x : *e.arr()) x = resetEntry(x);
    } else {
      e = resetEntry(e);
    }
  }
}

// A text entry is a small state: its kind, then a blank or "1", then the value held. It keeps the
// value while all records agree, and "1" marks a disagreement that lasts until resetTotals. For
// "X", "", "X" kind A ends as "A1", because an empty text after a value differs, while kind B
// ignores empty texts and holds "B X".
void addToEntry(Value& entry, const Value& value, const Value& picture) {
  if (entry.isNumber()) {
    if (!value.isNumber()) {
      // The value that comes back from raising the error replaces the total.
      entry = rt::xpr::raiseForValue(
          rt::xpr::makeError(rt::xpr::kGenArgument, "Argument eronat", "+", ValueVector{entry, value}));
      return;
    }
    // The sum is rounded to the picture's decimals after each addition, which keeps binary
    // remainders from piling up. It also means that under "999" two additions of 1.4 give 1 and
    // then 2, not 3.
    entry = Value::number(rt::xpr::roundHalfAway(entry.num() + value.num(), pictureDecimals(textOr(picture))));
    return;
  }
  if (!entry.isText() || entry.str().size() < 2) return;
  const std::string& state = entry.str();
  char kind = state[0];
  if (state[1] == '1') return;
  std::string v = totalText(value);
  bool empty = trimBoth(v).empty();
  std::string held = state.substr(2);
  if (kind == 'A') {
    if (held.empty()) {
      if (!empty) entry = Value::text("A " + v);
    } else if (trimRight(v) != trimRight(held)) {
      entry = Value::text("A1");
    }
  } else if (!empty) {
    if (held.empty()) entry = Value::text("B " + v);
    else if (trimRight(v) != trimRight(held)) entry = Value::text("B1");
  }
}

// Adds a value to entry `line` (0: the single entry) of column c in every group.
void addToTotals(const Value& groups, int c, int line, const Value& value, const Value& picture) {
  // Each value goes directly into the totals of all levels, so an outer total does not depend on
  // inner ones being carried over before they are reset.
  for (int g = 1; g <= count(groups); ++g) {
    Value totals = el(item(groups, g), kGTotals);
    if (!totals.isArray() || c > count(totals)) continue;
    Value& e = (*totals.arr())[static_cast<size_t>(c - 1)];
    if (line == 0) {
      if (!e.isArray()) addToEntry(e, value, picture);
    } else if (e.isArray() && line <= count(e)) {
      addToEntry((*e.arr())[static_cast<size_t>(line - 1)], value, picture);
    }
  }
}

// Walks the records by recursion, one printLevel for each group level, with the records printed at
// the innermost one. Levels count from 1, the outermost. Level, column number, keys, totals and
// cell texts are written back into the job's own elements, where the job's blocks, called with the
// job as argument, can read them.
class Report {
 public:
  Report(const Value& obj, const Value& summary)
      : obj_(obj), summary_(summary), groups_(el(obj, kPGroups)), columns_(el(obj, kPColumns)) {}

  void run() {
    rt::xpr::PrivateScope scope;
    // Holds the level of a finished group that asked for a new page, or 0. As a private variable
    // it can also be seen and set by the blocks called during the report.
    nffgrl_ = scope.declare("NFFGRL", num(0));
    // The templates must be fitted before the first record, because addToTotals relies on entries
    // having the shape of the columns.
    for (int g = 1; g <= count(groups_); ++g) fitTemplate(item(groups_, g), columns_);
    resetBold();
    try {
      eval(el(obj_, kPBeforeBlock), {obj_});
      newPage(obj_, {}, Value::logical(true));
      printLevel(1);
      eval(el(obj_, kPAfterBlock), {obj_});
    } catch (const rt::xpr::Break&) {
      // Esc, the last requested page passed, or the printer abandoned.
    }
  }

 private:
  int innermost() const { return count(groups_); }
  Value group(int k) const { return item(groups_, k); }
  int spacing(int k) const { return intOf(el(group(k), kGSpacing), 1); }
  int linesPerRecord() const { return std::max(1, intOf(el(obj_, kPLinesPerRecord), 1)); }
  // Group titles, labels and totals are plain at the innermost level
  // unless a full listing was asked for explicitly.
  bool bold(int k) const { return k != innermost() || (summary_.isLogical() && !summary_.logical()); }
  void down(int lines, int col) { term::devPos(term::printerRow() + lines, col); }

  // A group goes on while the job's condition holds and no key from level 1 to k has changed.
  // Testing the outer keys too ends an inner group when only the outer key differs, as when the
  // same inner key opens the next outer group.
  bool holds(int k) {
    if (!isTrue(eval(el(obj_, kPWhileBlock), {obj_}))) return false;
    for (int g = 1; g <= k; ++g) {
      Value grp = group(g);
      if (!rt::xpr::valuesEqual(eval(el(grp, kGKeyBlock)), el(grp, kGKey))) return false;
    }
    return true;
  }

  // Without a skip block the table of the work area selected at that moment moves on by one
  // record.
  void skip() {
    const Value& skipBlock = el(obj_, kPSkipBlock);
    if (skipBlock.isBlock()) {
      eval(skipBlock, {obj_});
    } else if (rt::dbf::Table* t = startup::areas().table()) {
      t->skip(1);
    }
  }

  void printLevel(int k) {
    el(obj_, kPLevel) = num(k);
    Value grp = group(k);
    // The key is frozen on the group's first record. holds compares later records with it, and
    // titles and labels receive it as their second argument.
    el(grp, kGKey) = eval(el(grp, kGKeyBlock));
    // The page change asked for by a finished group is carried out only when the next group
    // starts, so the last group leaves no empty page behind. After a request from level 2, a new
    // group at level 1 or 2 starts the page and clears the request, so the levels inside it do not
    // start another.
    if (intOf(*nffgrl_) >= k) {
      newPage(obj_, {}, Value::logical(true));
      *nffgrl_ = num(0);
    }
    bool titled = groupTitle(k, true, true);
    resetTotals(grp);
    if (k == innermost()) {
      if (titled && spacing(k) > 0) {
        newPage(obj_, num(spacing(k)));
        down(spacing(k), 0);
      }
      while (holds(k)) {
        // The record is printed before the skip, and holds then judges the new current record.
        // When the loop ends, the pointer is already on the first record of the next group.
        printRecord();
        skip();
      }
    } else {
      while (holds(k)) printLevel(k + 1);
    }
    // The current record no longer belongs to this group here, so label blocks should take the
    // group's key from their argument rather than from the table.
    printTotals(k);
    if (isTrue(el(grp, kGNewPage))) *nffgrl_ = num(k);
    el(obj_, kPLevel) = num(k - 1);
  }

  // first tells the title block whether the group is starting or its title is being repeated on a
  // new page. After a page change the title one level up is printed before this one; that inner
  // call passes repeatOuter as false, so the repetition stops there.
  bool groupTitle(int k, bool first, bool repeatOuter) {
    Value grp = group(k);
    Value title = el(grp, kGTitle);
    if (!title.isArray() && !title.isBlock()) return false;
    int space = spacing(k);
    // The room asked for includes one whole record, so a title is not left alone at the foot of a
    // page. Two title lines, a spacing of 1 and three lines per record need 6. A block title is
    // counted as 2 lines.
    int need = title.isArray() ? count(title) + space + linesPerRecord() : 2 + linesPerRecord();
    if (newPage(obj_, num(need)) && k > 1 && repeatOuter) groupTitle(k - 1, false, false);
    ValueVector args{Value::logical(first), el(grp, kGKey)};
    auto printLine = [&](const Value& v, int lines) {
      down(lines, pageOffset(obj_));
      // An empty text still uses up its line, whereas NIL from a title block uses none.
      if (v.isText() && v.str().empty()) return;
      boldWrapped(kBoldGroupTitles, bold(k), [&] { devOut(v); });
    };
    if (title.isArray()) {
      bool firstLine = true;
      for (int i = 1; i <= count(title); ++i) {
        Value v = eval(item(title, i), args);
        if (v.isNil()) continue;
        // The spacing goes before the first line that is really printed, not before the first in
        // the array, which may have given NIL.
        printLine(v, 1 + (firstLine ? space : 0));
        firstLine = false;
      }
    } else {
      Value v = eval(title, args);
      if (!v.isNil()) printLine(v, space + 1);
    }
    return true;
  }

  // Works line by line in two steps: first the texts of all columns are prepared and added to the
  // totals, then the line is printed. In summary mode the first step still runs, so totals are the
  // same, and the second is left out.
  void printRecord() {
    int n = linesPerRecord();
    int nCols = count(columns_);
    bool summary = isTrue(summary_);
    int wrapLines = 1;
    bool overflow = false;
    for (int line = 1; line <= n || overflow; ++line) {
      overflow = false;
      for (int c = 1; c <= nCols; ++c) {
        Value col = item(columns_, c);
        el(obj_, kPColumnNo) = num(c);
        const Value& valueEl = el(col, kCValue);
        Value shown;
        bool has = false;
        if (valueEl.isArray()) {
          if (line <= count(valueEl)) {
            Value pic = pictureFor(col, line, false);
            shown = eval(item(valueEl, line), {obj_});
            addToTotals(groups_, c, line, shown, pic);
            el(col, kCText) = Value::text(formatCell(shown, pic));
            has = true;
          }
        } else if (line == 1) {
          Value v = eval(valueEl, {obj_});
          Value pic = pictureFor(col, 1, false);
          // The total takes the whole value, before the text is cut to the column's width.
          addToTotals(groups_, c, 0, v, pic);
          shown = v;
          int width = intOf(el(col, kCWidth));
          const Value& delims = el(col, kCDelimiters);
          // A text is wrapped only if the column has delimiters. With NIL delimiters it is passed
          // to the picture uncut.
          if (v.isText() && width != 0 && !delims.isNil()) {
            std::string rest = v.str();
            int pieces = 0;
            // Counts the pieces on a copy, so that rest is still whole for the real cut below. The
            // count stops at 10 and is used only to ask for room on the page.
            for (std::string probe = rest; !probe.empty() && pieces < 10; ++pieces) strLine(&probe, width, delims);
            wrapLines = std::max(wrapLines, pieces);
            shown = Value::text(strLine(&rest, width, delims));
            el(col, kCOverflow) = Value::text(rest);
          }
          el(col, kCText) = Value::text(formatCell(shown, pic));
          has = true;
        } else {
          std::string rest = textOr(el(col, kCOverflow));
          if (!rest.empty()) {
            std::string piece = strLine(&rest, intOf(el(col, kCWidth)), el(col, kCDelimiters));
            el(col, kCOverflow) = Value::text(rest);
            el(col, kCText) = Value::text(formatCell(Value::text(piece), pictureFor(col, line, true)));
            has = true;
          }
        }
        if (!has) el(col, kCText) = Value::text("");
        if (!textOr(el(col, kCOverflow)).empty()) overflow = true;
      }
      if (!summary) {
        bool started;
        if (line == 1) {
          // The first line asks for the whole record, so that it is not split between pages. A
          // text of 14 pieces asks for 10 lines, and each further line asks for its own single
          // line and may start a page.
          started = newPage(obj_, num(std::max(n, std::min(wrapLines, 10))));
        } else {
          started = newPage(obj_, num(1));
        }
        bool titled = started && groupTitle(innermost(), false, true);
        // After a repeated title, the first line of a record also leaves the group's spacing, as
        // printLevel does after the original title.
        down(line == 1 && titled ? spacing(innermost()) + 1 : 1, 0);
        int row = term::printerRow();
        for (int c = 1; c <= nCols; ++c) {
          Value col = item(columns_, c);
          el(obj_, kPColumnNo) = num(c);
          std::string text = textOr(el(col, kCText));
          el(col, kCText) = Value();
          if (text.empty()) continue;
          term::devPos(row, intOf(el(col, kCPos)));
          devOut(Value::text(std::move(text)));
        }
      } else {
        // The prepared texts are discarded here too, so no cell text outlives its line.
        for (int c = 1; c <= nCols; ++c) el(item(columns_, c), kCText) = Value();
      }
    }
    el(obj_, kPColumnNo) = num(1);
  }

  // The total of column c for totals entry t, or NIL.
  Value totalEntry(const Value& totals, int c, int t) const {
    Value e = item(totals, c);
    if (e.isArray()) return item(e, t);
    return t == 1 ? e : Value();
  }

  void printTotals(int k) {
    Value grp = group(k);
    Value label = el(grp, kGLabel);
    // The label decides whether totals are printed: a group without one accumulates them silently.
    if (!label.isBlock() && !label.isArray()) return;
    int nLines = label.isArray() ? count(label) : 1;
    Value totals = el(grp, kGTotals);
    int nCols = count(columns_);
    int space = spacing(k);
    bool first = true;
    int t = 1;
    ValueVector args{Value(), el(grp, kGKey)};
    for (int j = 1; j <= nLines; ++j) {
      Value text;
      if (label.isBlock()) {
        text = eval(label, args);
        // A single block that gives NIL cancels the totals of this group, whereas NIL from a block
        // in an array drops just that line and its totals entry.
        if (text.isNil()) return;
      } else if (item(label, j).isBlock()) {
        text = eval(item(label, j), args);
        if (text.isNil()) {
          ++t;
          continue;
        }
      }
      int offset = pageOffset(obj_);
      if (first) {
        // Room for all the lines and the spacing is asked for once, at the first line printed, so
        // the totals stay together.
        if (newPage(obj_, num(nLines + space))) groupTitle(k, false, true);
        // The page may have changed from odd to even, so the offset is read again.
        offset = pageOffset(obj_);
        if (space > 0) down(space, 0);
        first = false;
      }
      down(1, offset);
      if (text.isText() ? !text.str().empty() : !text.isNil())
        boldWrapped(kBoldLabels, bold(k), [&] { devOut(text); });
      int c0 = 0;
      for (int c = 1; c <= nCols && c0 == 0; ++c)
        if (!totalEntry(totals, c, t).isNil()) c0 = c;
      // When the label already runs past the first total's column, the totals are not printed over
      // it. t is not advanced, so they are tried again beside the next label line, if there is
      // one.
      if (c0 == 0 || term::printerCol() > intOf(el(item(columns_, c0), kCPos))) continue;
      for (int c = c0; c <= nCols; ++c) {
        Value total = totalEntry(totals, c, t);
        if (total.isNil()) continue;
        Value col = item(columns_, c);
        Value pic = pictureFor(col, t, false);
        std::string out;
        if (total.isNumber()) {
          out = formatCell(total, pic);
        } else {
          const std::string& s = textOr(total);
          // A text total is shown only if the records agreed: "A1" prints nothing, and "A X" loses
          // its two state characters and prints "X".
          if (s.size() < 2 || s[1] == '1') continue;
          out = formatCell(Value::text(s.substr(2)), pic);
        }
        int pos = intOf(el(col, kCPos));
        // If the previous total ended beyond this column's position, this one goes one line lower
        // instead of overprinting it.
        if (term::printerCol() > pos) down(1, pos);
        else term::devPos(term::printerRow(), pos);
        boldWrapped(kBoldGroupValues, bold(k), [&] { devOut(Value::text(out)); });
      }
      ++t;
    }
  }

  Value obj_;
  Value summary_;
  Value groups_;
  Value columns_;
  rt::xpr::VarCell nffgrl_;
};

std::string cleanChars(const std::string& code) {
  std::string out = trimBoth(code);
  // Blanks around the code are cut first, and those inside become "_", like other characters
  // outside the list: " ab/c 1 " gives "ab_c_1". The code later serves as the name of the
  // listing's file.
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && std::string_view("$%'_@{}!#()&").find(c) == std::string_view::npos) c = '_';
  }
  return out;
}

}  // namespace

std::string cleanListCode(const std::string& code) { return cleanChars(code); }

// Places the columns side by side with no gap, so the space between them must be part of the
// captions. Captions of 5 and 8 characters at offset 10 give positions 10 and 15 and a width of
// 13. Without columns the job's width is left as it was.
void layoutColumns(const Value& obj, int offset) {
  Value columns = el(obj, kPColumns);
  int pos = offset, total = 0, lines = 1;
  for (int i = 1; i <= count(columns); ++i) {
    Value col = item(columns, i);
    if (!col.isArray()) continue;
    int w = captionWidth(el(col, kCCaption));
    el(col, kCWidth) = num(w);
    el(col, kCPos) = num(pos);
    pos += w;
    total += w;
    if (el(col, kCValue).isArray()) lines = std::max(lines, count(el(col, kCValue)));
  }
  if (total > 0) el(obj, kPWidth) = num(total);
  el(obj, kPLinesPerRecord) = num(lines);
}

PrintDesign printDesign(std::span<const Value> args) {
  auto a = [&](int n) { return n <= static_cast<int>(args.size()) ? args[static_cast<size_t>(n - 1)] : Value(); };
  // A missing argument or one of the wrong type gives the fallback. Lengths and margins also
  // refuse negative numbers, while the two page offsets accept them.
  auto number = [&](int n, double fallback, bool nonNegative) {
    const Value v = a(n);
    return v.isNumber() && (!nonNegative || v.num() >= 0) ? v.num() : fallback;
  };
  PrintDesign design;
  design.flags = textOr(a(1));
  design.code = textOr(a(2));
  design.name = textOr(a(3));
  design.header = a(4);
  design.titles = a(5);
  design.newPageBlock = a(6);
  design.columns = a(7);
  design.groups = a(8);
  design.pageLen = number(9, 0, true);
  design.firstRow = number(10, 0, true);
  design.bottomMargin = number(11, 1, true);
  design.offsetOdd = number(12, 10, false);
  design.offsetEven = number(13, 10, false);
  design.ejectMode = a(14);
  design.skipBlock = a(15);
  design.whileBlock = a(16);
  design.beforeBlock = a(17);
  design.afterBlock = a(18);
  return design;
}

Value newPrint(const PrintDesign& design) {
  auto blockOr = [](const Value& v, Value fallback) { return v.isBlock() ? v : std::move(fallback); };
  Value obj = ui::newRecord(kPrintObjectSize);
  el(obj, kPFlags) = txt(design.flags);
  // The code is cleaned, put in capitals and cut to 8 characters, in that order, so "stoc mag.01"
  // becomes "STOC_MAG".
  el(obj, kPCode) = txt(rt::xpr::upperAscii(cleanChars(design.code)).substr(0, 8));
  el(obj, kPName) = txt(design.name);
  el(obj, kPDate) = Value::date(rt::xpr::kEmptyDate);
  el(obj, kPTime) = txt("  :  ");
  el(obj, kPHeader) = design.header;
  el(obj, kPTitles) = design.titles.isNil() ? newArray({}) : design.titles;
  el(obj, kPNewPageBlock) = design.newPageBlock;
  el(obj, kPColumns) = design.columns.isArray() ? design.columns : newArray({});
  // Page 0 makes the first newPage produce page 1, and a last page of 0 means that printing runs
  // to the end.
  for (int n : {kPColumnNo, kPReserved, kPPageNo, kPFirstPage, kPLastPage, kPWidth, kPLevel, kPRightOdd, kPRightEven})
    el(obj, n) = num(0);
  el(obj, kPPageLen) = num(design.pageLen >= 0 ? design.pageLen : 0);
  el(obj, kPFirstRow) = num(design.firstRow >= 0 ? design.firstRow : 0);
  el(obj, kPBottomMargin) = num(design.bottomMargin >= 0 ? design.bottomMargin : 1);
  el(obj, kPOffsetOdd) = num(design.offsetOdd);
  el(obj, kPOffsetEven) = num(design.offsetEven);
  el(obj, kPGroups) = design.groups.isArray() ? design.groups : newArray({});
  el(obj, kPEjectMode) = design.ejectMode;
  el(obj, kPSkipBlock) = blockOr(design.skipBlock, Value());
  // The default condition looks up the work area each time it is called, so it follows the area
  // selected during the report, not the one selected when the job was made.
  el(obj, kPWhileBlock) = blockOr(design.whileBlock, Value::block(rt::xpr::makeNativeBlock([](std::span<const Value>) {
                                    rt::dbf::Table* t = startup::areas().table();
                                    return Value::logical(t != nullptr && !t->eof());
                                  })));
  el(obj, kPBeforeBlock) = blockOr(design.beforeBlock, Value());
  el(obj, kPAfterBlock) = blockOr(design.afterBlock, Value());
  el(obj, kPPrinterType) = txt(std::string(10, ' '));
  el(obj, kPPaperType) = txt(std::string(10, ' '));
  el(obj, kPInitSeq) = txt("");
  el(obj, kPTranslation) = txt("");
  // The first element is the number of the font in use, followed by the sequences of fonts 1 to 4.
  // The densities likewise start with the number and then the sequence.
  el(obj, kPFonts) = newArray({num(1), txt(""), txt(""), txt(""), txt("")});
  el(obj, kPLineDensity) = newArray({num(6), txt("")});
  el(obj, kPCharDensity) = newArray({num(10), txt("")});
  for (int n : {kPBold, kPItalic, kPUnderline}) el(obj, n) = newArray({Value::logical(false), txt(""), txt("")});
  el(obj, kPSummary) = Value();
  // The even offset is right here because the job stands on page 0, and newPage shifts the columns
  // to the odd side when page 1 starts. Another offset would put all pages out of place by the
  // difference.
  layoutColumns(obj, intOf(el(obj, kPOffsetEven)));
  return obj;
}

// The caption alone gives the width. The position is a placeholder until layoutColumns sets it, so
// columns added to a job later need that call.
Value newColumn(const Value& caption, const Value& value, const Value& picture, const Value& delimiters) {
  Value col = ui::newRecord(kColumnSize);
  el(col, kCCaption) = caption;
  el(col, kCValue) = value;
  el(col, kCPicture) = picture.isNil() ? txt("") : picture;
  el(col, kCWidth) = num(captionWidth(caption));
  el(col, kCPos) = num(0);
  el(col, kCOverflow) = txt("");
  el(col, kCDelimiters) = delimiters;
  return col;
}

// The totals template is stored as given and takes its final shape only in fitTemplate, when the
// columns are known.
Value newGroup(const Value& title, const Value& label, const Value& keyBlock, const Value& newPageAfter,
               const Value& totals, const Value& spacing) {
  Value g = ui::newRecord(kGroupSize);
  el(g, kGTitle) = title;
  el(g, kGLabel) = label;
  el(g, kGKeyBlock) = keyBlock;
  el(g, kGNewPage) = Value::logical(isTrue(newPageAfter));
  el(g, kGTotals) = totals;
  el(g, kGSpacing) = spacing.isNumber() ? spacing : num(1);
  return g;
}

void report(const Value& obj, const Value& summary) {
  // Records are printed at the innermost group level, so even a report without breaks needs one
  // group. With none, nothing is printed.
  if (count(el(obj, kPGroups)) == 0) return;
  Report(obj, summary).run();
}

// Takes the first line off the text and leaves the remainder in it, so it can be called until the
// text is empty. A line end within the width goes first and is removed, otherwise the text is cut
// at the width.
std::string strLine(std::string* text, int width, const Value& delimitersIn) {
  std::string delims = delimitersIn.isText() ? delimitersIn.str() : " .,;";
  std::string& t = *text;
  size_t w = static_cast<size_t>(std::max(width, 0));
  size_t crlf = t.find("\r\n");
  // The line end may stand right after the last column. A line that fills the width exactly thus
  // takes its line end with it and leaves no empty line behind.
  if (crlf != std::string::npos && crlf <= w) {
    std::string line = t.substr(0, crlf);
    t.erase(0, crlf + 2);
    return line;
  }
  size_t cr = t.find('\r');
  if (cr != std::string::npos && cr <= w) {
    std::string line = t.substr(0, cr);
    t.erase(0, cr + 1);
    return line;
  }
  if (t.size() > w) {
    size_t cut = w;
    if (!delims.empty()) {
      // Searches backwards for a delimiter and cuts after it, so it stays on the upper line. "unu
      // doi trei" at width 9 finds the blank at index 7 and gives "unu doi " with "trei" left.
      // With no delimiter in reach the word is cut at the width.
      for (size_t i = w; i-- > 0;) {
        if (delims.find(t[i]) != std::string::npos) {
          cut = i + 1;
          break;
        }
      }
    }
    if (cut == 0) cut = std::min<size_t>(1, t.size());  // never an endless empty line
    std::string line = t.substr(0, cut);
    t.erase(0, cut);
    return line;
  }
  std::string line = std::move(t);
  t.clear();
  return line;
}

std::string formatCell(const Value& value, const Value& pictureIn) {
  if (value.isNil()) return "";
  std::string picture = textOr(pictureIn);
  if (!picture.empty() && picture[0] == '@') {
    size_t blank = picture.find(' ');
    // Only a comma in the function part counts, so "@, 999.99" goes to transformSwapped but
    // "999,999" does not.
    if (blank != std::string::npos && picture.substr(0, blank).find(',') != std::string::npos) {
      return tools::transformSwapped(value, picture);
    }
  }
  // Text without a picture is returned untouched, which keeps any printer sequences in it as they
  // are.
  if (picture.empty() && value.isText()) return value.str();
  return rt::xpr::transform(value, picture);
}

// ---- Functions reached by name

namespace {

using rt::xpr::Args;

Value fnNewPrint(Args& a) {
  ValueVector v;
  for (int i = 1; i <= a.count(); ++i) v.push_back(a[i]);
  return newPrint(printDesign(v));
}
Value fnNewPColumn(Args& a) { return newColumn(a[1], a[2], a[3], a[4]); }
Value fnNewGroup(Args& a) { return newGroup(a[1], a[2], a[3], a[4], a[5], a[6]); }
Value fnReport(Args& a) {
  report(a[1], a[2]);
  return {};
}
Value fnStrLine(Args& a) {
  std::string text = textOr(a[1]);
  std::string line = strLine(&text, intOf(a[2]), a[3]);
  // The remainder is written back to the first argument, so a script can call the function in a
  // loop on the same variable.
  a.assign(1, Value::text(text));
  return Value::text(line);
}
Value fnXTransform(Args& a) { return Value::text(formatCell(a[1], a[2])); }
Value fnTransfName(Args& a) { return Value::text(cleanListCode(textOr(a[1]))); }

constexpr rt::xpr::FunctionEntry kReportFunctions[] = {
    {"Y_NEWPRINT", fnNewPrint}, {"Y_NEWPCOLUMN", fnNewPColumn}, {"Y_NEWGROUP", fnNewGroup},
    {"Y_REPORT", fnReport},     {"Y_STRLINE", fnStrLine},       {"X_TRANSFORM", fnXTransform},
    {"TRANSFNAME", fnTransfName},
};

}  // namespace

void registerReportFunctions() { rt::xpr::registerFunctions(kReportFunctions); }

void registerPageFunctions();
void registerDeviceFunctions();
void registerPaperFunctions();
void registerListFunctions();
void registerCatalogueFunctions();
void registerTdocFunctions();
void registerToolPrintFunctions();

void RegisterPrint() {
  registerReportFunctions();
  registerPageFunctions();
  registerDeviceFunctions();
  registerPaperFunctions();
  registerListFunctions();
  registerCatalogueFunctions();
  registerTdocFunctions();
  registerToolPrintFunctions();
}

}  // namespace print
