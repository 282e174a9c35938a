/*
 * Prints a text page by page on a PageDevice, which is either the job's printer or a text in
 * memory. printMemo cuts the text into lines and hands them to printPages through a callback;
 * printPages calls startPage for each page it begins, and that calls printHeader. The print object
 * is the shared state: the current page number is kept in it, so device helpers and script blocks
 * see the page being printed. Row and column live in the device, and each step places its output
 * relative to them.
 */
#include "editors/ymemop.hpp"

#include <algorithm>
#include <vector>

#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/term/printer.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memoline.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/registry.hpp"
#include "tools/bugs.hpp"
#include "ui/records.hpp"
#include "ui/ymes.hpp"
#include "runtime/xpr/text.hpp"

namespace editors {

using rt::xpr::ValueVector;

namespace {

constexpr int kDefaultWidth = 254;

// The opener is a function-local static, so it exists whenever the first caller asks for it,
// whatever the start-up order. It is empty until installed, and reopenJob tests for that.
JobDeviceOpener& jobDeviceOpener() {
  static JobDeviceOpener opener;
  return opener;
}

// An element that is not a number counts as 0. For the last page this means no limit.
int intEl(const Value& obj, int n) {
  const Value& v = ui::el(obj, n);
  return v.isNumber() ? rt::xpr::toInt(v.num()) : 0;
}
void setEl(const Value& obj, int n, int v) { ui::el(obj, n) = Value::number(v); }

// Pads on the left only. With width 80 and a text of 6 characters the pad is 37; a text wider than
// the width gets no pad and is not cut.
std::string centred(const std::string& s, int width) {
  int pad = std::max(0, (width - static_cast<int>(s.size())) / 2);
  return std::string(static_cast<size_t>(pad), ' ') + s;
}

// ---- The job's device, by name
class JobDevice : public PageDevice {
 public:
  int row() override { return rt::term::printerRow(); }
  int col() override { return rt::term::printerCol(); }
  void setPos(int r, int c) override { rt::term::setPrinterPos(r, c); }
  void moveTo(int r, int c) override { rt::term::devPos(r, c); }
  void write(std::string_view bytes, bool raw) override {
    call("Y_PDEVOUT", {Value::text(bytes), Value(), Value::logical(raw)});
  }
  void eject(const Value& obj) override { call("Y_EJECT", {obj}); }
  int pageOffset(const Value& obj) override {
    Value v = rt::xpr::callFunctionOr("Y_PGOFFSET", std::vector<Value>{obj}, Value::number(0));
    return v.isNumber() ? rt::xpr::toInt(v.num()) : 0;
  }
  std::string initSequence(const Value& obj) override {
    Value v = rt::xpr::callFunctionOr("Y_PRINISEQ", std::vector<Value>{obj}, Value::text(""));
    return v.isText() ? v.str() : "";
  }
  void toNul() override { rt::term::openPrinter("NUL"); }
  void reopenJob(const Value& obj) override {
    if (jobDeviceOpener()) jobDeviceOpener()(obj);
  }
  bool escPressed() override {
    auto& c = rt::term::console();
    // A key other than Esc returns before inkey, so this check does not take it from the keyboard.
    if (c.nextKey() != rt::term::key::kEsc) return false;
    c.inkey(std::nullopt);
    return true;
  }

 private:
  static void call(const char* fn, std::vector<Value> args) { rt::xpr::callFunctionOr(fn, args, Value()); }
};

}  // namespace

PageDevice& jobDevice() {
  static JobDevice d;
  return d;
}

void installJobDeviceOpener(JobDeviceOpener opener) { jobDeviceOpener() = std::move(opener); }

// ---- Text device
void TextPageDevice::put(std::string_view s) {
  if (!nul_) out_ += s;
}
void TextPageDevice::moveTo(int r, int c) {
  // Paper cannot move up, so a smaller row means a new page. eject sets the row to 0 and the loop
  // below counts down from there.
  if (r < row_) eject(Value());
  while (row_ < r) {
    put("\r\n");
    ++row_;
    col_ = 0;
  }
  // A carriage return brings the head back to column 0 of the same row; the blanks below then lead
  // to the wanted column.
  if (c < col_) {
    put("\r");
    col_ = 0;
  }
  put(std::string(static_cast<size_t>(c - col_), ' '));
  col_ = c;
}
void TextPageDevice::write(std::string_view bytes, bool) {
  put(bytes);
  col_ += static_cast<int>(bytes.size());
}
void TextPageDevice::eject(const Value&) {
  put("\f");
  row_ = col_ = 0;
}
int TextPageDevice::pageOffset(const Value& obj) {
  // Odd and even pages have their own left offset, so it must be asked for again whenever the page
  // number changes.
  return intEl(obj, intEl(obj, kPPageNo) % 2 == 0 ? kPOffsetEven : kPOffsetOdd);
}

// ---- Header
bool printHeader(const Value& obj, PageDevice& dev) {
  const Value& header = ui::el(obj, kPHeader);
  bool empty = header.isNil() || (header.isText() && header.str().empty()) ||
               (header.isArray() && header.arr()->empty());
  // True means nothing was written, the reverse of what startPage tracks, which is why it negates
  // the result.
  if (empty) return true;
  int width = intEl(obj, kPWidth);
  int offset = dev.pageOffset(obj);
  const Value& jobDate = ui::el(obj, kPDate);
  std::string date = rt::xpr::dateToText(jobDate.isDate() ? jobDate.julian() : 0);
  std::string page = std::to_string(intEl(obj, kPPageNo));
  // Right-aligns the number in three places: 7 becomes two blanks and 7, while 1000 stays whole.
  // The min keeps the unsigned subtraction from wrapping.
  page.insert(0, 3 - std::min<size_t>(3, page.size()), ' ');
  std::string right = rt::xpr::trimField(ui::elText(obj, kPListCode)) + " " + date + " Pag." + page;
  auto padm = [&](const std::string& left) { return tools::padBetween(left, right, width); };
  if (header.isText()) {
    dev.write(padm(header.str()), false);
    return false;
  }
  const ValueVector& lines = *header.arr();
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string l = lines[i].isText() ? lines[i].str() : "";
    // The first line goes where the head already stands and shares its row with the list code,
    // date and page number. Later lines each move down one row and are filled to the width.
    if (i == 0) {
      dev.write(padm(l), false);
    } else {
      dev.moveTo(dev.row() + 1, offset);
      if (static_cast<int>(l.size()) < width) l.resize(static_cast<size_t>(width), ' ');
      dev.write(l, false);
    }
  }
  return false;
}

namespace {

// Starts page `page`: NUL before the first requested page, the job's device
// again (with its initialisation) on it, then the first row, the header and
// (on page 1) the titles. Returns whether anything was printed on the page.
bool startPage(const Value& obj, PageDevice& dev, bool withTitles) {
  int page = intEl(obj, kPPageNo);
  int first = intEl(obj, kPFirstPage);
  if (page < first) dev.toNul();
  if (page == first) {
    dev.reopenJob(obj);
    dev.write(dev.initSequence(obj), true);
    // The initialisation bytes are not visible text, but writing them may have moved the counted
    // column. Position 0,0 makes the next moveTo count from the top left.
    dev.setPos(0, 0);
  }
  int offset = dev.pageOffset(obj);
  dev.moveTo(intEl(obj, kPFirstRow), offset);
  bool printed = !printHeader(obj, dev);
  if (withTitles) {
    const Value& titles = ui::el(obj, kPTitles);
    std::vector<Value> blocks;
    if (titles.isBlock()) blocks.push_back(titles);
    else if (titles.isArray())
      for (const Value& t : *titles.arr())
        if (t.isBlock()) blocks.push_back(t);
    for (const Value& b : blocks) {
      Value t = rt::xpr::evalBlock(b, {});
      // Without a header the first title takes the current row, so no blank row is left above it.
      if (printed) dev.moveTo(dev.row() + 1, offset);
      else dev.moveTo(dev.row(), offset);
      dev.write(centred(t.isText() ? rt::xpr::trimField(t.str()) : "", intEl(obj, kPWidth)), false);
      printed = true;
    }
  }
  return printed;
}

}  // namespace

void printPages(const Value& obj, const LineSource& next, bool noFooter, PageDevice& dev) {
  try {
    // The stored number is that of the previous page, so a further call on the same object
    // continues the numbering.
    int page = intEl(obj, kPPageNo) + 1;
    setEl(obj, kPPageNo, page);
    int last = intEl(obj, kPLastPage);
    if (last > 0 && page > last) return;
    if (dev.row() != 0 || dev.col() != 0) {
      // The previous page ends by its own eject mode.
      dev.moveTo(dev.row() + 1, 0);
      // The old number is put back while eject runs, since it receives the object and must see the
      // page being ended.
      setEl(obj, kPPageNo, page - 1);
      dev.eject(obj);
      setEl(obj, kPPageNo, page);
    }
    bool printedOnPage = startPage(obj, dev, true);
    int pageLen = intEl(obj, kPPageLen);
    int bottom = intEl(obj, kPBottomMargin);
    std::string line, ahead;
    // An empty source still gives a page with its header and titles, because startPage has already
    // run.
    bool have = next(&line);
    while (have) {
      bool isLast = !next(&ahead);
      if (dev.escPressed()) {
        dev.moveTo(dev.row() + 2, 0);
        dev.write("Listare intrerupta !", false);
        ui::showMessage(ui::kLevelWarning, "Listare intrerupta !", {});
        return;
      }
      const Value& newPage = ui::el(obj, kPNewPageBlock);
      // Runs before each line and before the offset is read, so a change the block makes to the
      // object applies to this line.
      if (newPage.isBlock()) rt::xpr::evalBlock(newPage, {});
      int offset = dev.pageOffset(obj);
      if (printedOnPage) dev.moveTo(dev.row() + 1, offset);
      else dev.moveTo(dev.row(), offset);
      dev.write(rt::xpr::trimRight(line, rt::xpr::kFieldPadding), false);
      printedOnPage = true;
      // Rows count from 0. With 66 rows and a bottom margin of 6, the line on row 59 fills the
      // page, and the footer goes on row 61.
      if (dev.row() + 1 >= pageLen - bottom || isLast) {
        page = intEl(obj, kPPageNo);
        // A text that fits on page 1 gets no footer. The margin of at least 3 leaves room for a
        // blank row, the footer and the row the head moves to after it.
        if ((!isLast || page != 1) && bottom >= 3 && !noFooter) {
          std::string footer = "- " + std::to_string(page) + ". -";
          dev.moveTo(pageLen - bottom + 1, offset);
          dev.write(centred(footer, intEl(obj, kPWidth)), false);
          dev.moveTo(dev.row() + 1, 0);
        }
        // Stops before the eject, so no page is begun past the last requested one.
        if (last > 0 && page + 1 > last) return;
        if (!isLast) {
          dev.eject(obj);
          setEl(obj, kPPageNo, page + 1);
          printedOnPage = startPage(obj, dev, false);
        }
      }
      line.swap(ahead);
      have = !isLast;
    }
  } catch (const rt::xpr::Break&) {
    // A BREAK ends the printing quietly; the job is closed by its caller.
  }
}

void printMemo(const Value& obj, std::string_view textIn, int tabSize, bool noFooter, int widthCols, PageDevice& dev) {
  std::string text(textIn);
  // Turns each soft line break into a hard one before the text is cut.
  for (size_t p; (p = text.find("\x8D\n")) != std::string::npos;) text.replace(p, 2, "\r\n");
  int width = widthCols > 0 ? widthCols : kDefaultWidth;
  rt::xpr::MemoLayout layout{width, tabSize, true};
  // All lines are collected first so that blank ones at the end can be dropped; otherwise they
  // could fill pages of their own.
  std::vector<std::string> lines;
  rt::xpr::MemoLineSplitter split(text, layout);
  rt::xpr::MemoLine l;
  while (split.next(l)) lines.push_back(rt::xpr::trimRight(rt::xpr::expandMemoLine(text.substr(l.byteOffset, l.byteLength), layout), rt::xpr::kFieldPadding));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  size_t i = 0;
  printPages(obj, [&](std::string* out) {
    if (i >= lines.size()) return false;
    *out = lines[i++];
    return true;
  }, noFooter, dev);
}

namespace {

// Missing or wrongly typed arguments fall back to the default tab size and width, an empty text
// and a footer; without a print object nothing is printed.
Value fnPrintMemo(rt::xpr::Args& a) {
  if (!a[1].isArray()) return {};
  int tab = a[3].isNumber() ? rt::xpr::toInt(a[3].num()) : rt::xpr::kDefaultMemoTabSize;
  int width = a[5].isNumber() ? rt::xpr::toInt(a[5].num()) : kDefaultWidth;
  printMemo(a[1], a[2].isText() ? a[2].str() : "", tab, a[4].isLogical() && a[4].logical(), width, jobDevice());
  return {};
}

Value fnPrintHeader(rt::xpr::Args& a) {
  // Without a print object the answer is the same as for an empty header.
  if (!a[1].isArray()) return Value::logical(true);
  return Value::logical(printHeader(a[1], jobDevice()));
}

constexpr rt::xpr::FunctionEntry kFunctions[] = {{"Y_PRINTMEMO", fnPrintMemo}, {"PRINT_HEADER", fnPrintHeader}};

}  // namespace

void RegisterMemoPrint() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace editors
