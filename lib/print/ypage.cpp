// Pages and bytes of a job: when a page is full, how it ends, what heads
// it (header, titles, captions), which pages are thrown away before the
// first requested one, and the translation of the in-band attribute codes
// into the printer type's sequences.
#include <string>

#include "print/print.hpp"
#include "print/print_int.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/state_reset.hpp"
#include "tools/bugs.hpp"
#include "ui/ymes.hpp"
#include "runtime/xpr/text.hpp"

namespace print {

using namespace detail;
namespace term = rt::term;

namespace detail {

// A single job state serves the whole program, created at the first call. Changes made through the
// reference are seen by all callers.
JobState& state() {
  static JobState s;
  return s;
}

using rt::xpr::upperAscii;

// Sends the bold code, which translate turns into the job's on or off sequence. The sequence takes
// no room on paper, so the head position is put back, otherwise later columns would be counted
// from the wrong place.
void boldCode() {
  int row = term::printerRow(), col = term::printerCol();
  print::devOut(Value::text("\x0F"));
  term::setPrinterPos(row, col);
}

}  // namespace detail

namespace {

constexpr char kBold = 15, kItalic = 14, kUnderline = 17, kFont = 21;

// The argument error the language's own functions raise, for a job or column
// element a script left of the wrong type: the page still fails as DTOC or
// Y_PADC would have failed on it.
[[noreturn]] void argumentError(const char* function, const Value& arg, int argNo) {
  rt::xpr::ErrorPtr e = rt::xpr::makeError(rt::xpr::kGenArgument, "Argument eronat", function, {arg});
  e->subCode = argNo;
  throw rt::xpr::Error(e);
}

// Toggles an attribute of the job (element 36-38) and gives its sequence.
std::string toggle(const Value& job, int elNo) {
  Value attr = el(job, elNo);
  if (!attr.isArray()) return "";
  // The sequence is chosen by the state before the flip: an attribute that is on gives its off
  // sequence and becomes off. The same code therefore opens and closes the attribute.
  bool on = isTrue(item(attr, kAttrOn));
  std::string seq = textOr(item(attr, on ? kAttrSeqOff : kAttrSeqOn));
  el(attr, kAttrOn) = Value::logical(!on);
  return seq;
}

// Replaces attribute and font codes by the job's sequences and maps upper-half characters. Without
// a job the codes themselves are dropped and other characters pass unchanged.
std::string translate(const std::string& text) {
  const Value& job = state().job;
  bool haveJob = job.isArray();
  std::string table = haveJob ? textOr(el(job, kPTranslation)) : "";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == kBold || c == kItalic || c == kUnderline) {
      if (haveJob) out += toggle(job, c == kBold ? kPBold : c == kItalic ? kPItalic : kPUnderline);
    } else if (c == kFont) {
      if (!haveJob) continue;
      Value fonts = el(job, kPFonts);
      // A digit from 1 to 4 after the code selects that font and is consumed. Without one the font
      // in use comes back, so "\x15" followed by "2" starts font 2 and a bare "\x15" ends it.
      if (i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '4') {
        out += textOr(item(fonts, fontSeq(text[i + 1] - '0')));
        ++i;
      } else {
        out += textOr(item(fonts, fontSeq(intOf(item(fonts, kFontInUse), 1))));
      }
    } else if (c >= 128 && !table.empty()) {
      // The table starts at character 128, so character 130 becomes table[2]. Characters beyond
      // the table's length stay as they are.
      size_t at = c - 128;
      out += at < table.size() ? table[at] : static_cast<char>(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void moveToNextLine(int offset) { term::devPos(term::printerRow() + 1, offset); }

}  // namespace

// ---- Y_PDEVOUT

void devOut(const Value& text, const Value& picture, bool raw) {
  rt::xpr::PrivateScope scope;
  scope.declare("Y_XDEVOUTIND", Value::logical(true));
  std::string bytes;
  if (text.isText()) {
    // Codes are translated before the picture is applied, so the picture works on the translated
    // bytes. raw skips the translation but not the picture.
    bytes = raw ? text.str() : translate(text.str());
    if (picture.isText() && !picture.str().empty()) bytes = formatCell(Value::text(bytes), picture);
  } else {
    bytes = formatCell(text, picture);
  }
  for (;;) {
    bool written = false;
    try {
      term::devOut(bytes);
      written = true;
    } catch (const rt::xpr::Break&) {
      // The error handler put the head back at the line's start: write again.
    }
    // Status 10 ends the job even if this write went through. With another status, a write stopped
    // by Break is repeated until it succeeds.
    if (state().status == 10) throw rt::xpr::Break();
    if (written) return;
  }
}

int printStatus() { return state().status; }
int setPrintStatus(int status) {
  // Gives back the previous status, so a caller can restore it.
  int previous = state().status;
  state().status = status;
  return previous;
}

namespace {
// The print job's state lives here; its reset, with the printer's, in ydevice.
[[maybe_unused]] const bool kStateResetRegistered =
    rt::xpr::registerStateReset(rt::xpr::StateLayer::kPrint, "print/ypage", resetPrintState);
}  // namespace

void resetBold() {
  for (bool& b : state().bold) b = true;
}

void setBoldSwitch(const std::string& partIn, bool on) {
  // Longer names first: "grtitl" must not be taken for "titl".
  static const struct {
    const char* name;
    BoldPart part;
  } kParts[] = {{"grtitl", kBoldGroupTitles}, {"grval", kBoldGroupValues}, {"sfgr", kBoldLabels},
                {"titl", kBoldTitles},        {"capt", kBoldCaptions}};
  std::string part = trimBoth(partIn);
  for (char& c : part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (part.empty()) return;
  for (const auto& p : kParts) {
    std::string n = p.name;
    // Either text may be a beginning of the other: "cap" and "captions" both reach "capt". The
    // first match in the table wins, so "gr" switches the group titles only. An unknown name
    // changes nothing.
    if (n.compare(0, part.size(), part) == 0 || part.compare(0, n.size(), n) == 0) {
      state().bold[p.part] = on;
      return;
    }
  }
}

// ---- Pages

int pageOffset(const Value& obj) {
  int page = intOf(el(obj, kPPageNo));
  return intOf(el(obj, page % 2 == 0 ? kPOffsetEven : kPOffsetOdd));
}

// Joins the start sequence, the font in use and the two densities. The catalogue stores the length
// of the result.
std::string initSequence(const Value& obj) {
  Value fonts = el(obj, kPFonts);
  return textOr(el(obj, kPInitSeq)) + textOr(item(fonts, fontSeq(intOf(item(fonts, kFontInUse), 1)))) +
         textOr(item(el(obj, kPLineDensity), kDensitySeq)) + textOr(item(el(obj, kPCharDensity), kDensitySeq));
}

void eject(const Value& obj) {
  Value mode = el(obj, kPEjectMode);
  bool perSheet = mode.isArray();
  if (perSheet) {
    int n = count(mode);
    // An array of modes is used in rotation by page number: with two modes, page 1 takes the
    // first, page 2 gives 2 % 2 = 0 and takes the second, page 3 the first again. An empty array
    // falls through to the form feed.
    if (n == 0) {
      mode = Value();
    } else {
      int at = intOf(el(obj, kPPageNo)) % n;
      mode = item(mode, at == 0 ? n : at);
    }
  }
  // A number moves the paper on by that many lines, false fills the page up to its length, and
  // other modes send a form feed. In each case the head position returns to the top.
  if (mode.isNumber()) {
    term::devPos(term::printerRow() + intOf(mode), 0);
    term::setPrinterPos(0, 0);
  } else if (mode.isLogical() && !mode.logical() && !(perSheet && state().job.isNil())) {
    int pageLen = intOf(el(obj, kPPageLen));
    if (term::printerRow() < pageLen) term::devPos(pageLen, 0);
    term::setPrinterPos(0, 0);
  } else {
    devOut(Value::text("\f"), {}, true);
    term::setPrinterPos(0, 0);
  }
}

// Starts a page when fewer than the asked number of lines are left, and answers whether it did, so
// callers know to repeat titles. Lines that are not a number force a new page. Esc and the passing
// of the last requested page leave through Break, which Report::run catches.
bool newPage(const Value& obj, const Value& lines, const Value& titles, const Value& lettersIn) {
  auto& con = term::console();
  if (con.nextKey() == rt::term::key::kEsc) {
    // nextKey has only looked at the key; inkey takes it out of the queue.
    con.inkey(0.0);
    term::devPos(term::printerRow() + 2, 0);
    devOut(Value::text("Listare intrerupta !"));
    ui::showMessage(ui::kLevelWarning, "Listare intrerupta !", {});
    throw rt::xpr::Break();
  }
  std::string letters = lettersIn.isText() ? lettersIn.str() : lettersIn.isLogical() && !lettersIn.logical() ? "" : "CDP";
  int page = intOf(el(obj, kPPageNo));
  // Pages before the first requested one are still composed, so that numbering and totals stay
  // right, but go to NUL. The name is compared so that the device is not reopened at each call.
  if (page < intOf(el(obj, kPFirstPage)) && upperAscii(term::printerName()) != "NUL") {
    term::openPrinter("NUL");
  }
  // The block runs before the room is tested, so it is also called when no new page follows.
  if (el(obj, kPNewPageBlock).isBlock()) rt::xpr::evalBlock(el(obj, kPNewPageBlock), std::vector<Value>{obj});
  int pageLen = intOf(el(obj, kPPageLen));
  // With a page length of 66, a bottom margin of 1 and the head on row 60, 66 - 1 - 1 - 60 = 4
  // lines are left: a request for 4 stays on the page, one for 5 starts a new one.
  if (lines.isNumber() &&
      pageLen - intOf(el(obj, kPBottomMargin)) - 1 - term::printerRow() >= intOf(lines))
    return false;
  int last = intOf(el(obj, kPLastPage));
  // A last page of 0 sets no limit.
  if (last > 0 && page + 1 > last) throw rt::xpr::Break();
  if (term::printerRow() != 0) {
    term::devPos(term::printerRow() + 1, 0);
    eject(obj);
  }
  ++page;
  el(obj, kPPageNo) = num(page);
  if (page == intOf(el(obj, kPFirstPage))) {
    openJobDevice(obj);
    // The sequence goes out raw, because its bytes must not be taken for attribute codes. The
    // position is reset afterwards since it prints nothing.
    devOut(Value::text(initSequence(obj)), {}, true);
    term::setPrinterPos(0, 0);
  }
  int offset = pageOffset(obj);
  term::devPos(intOf(el(obj, kPFirstRow)), offset);
  // Column positions are absolute and move by the difference at each change of side. With offsets
  // 10 odd and 4 even, a column laid out at 4 moves by +6 on page 1 and by -6 on page 2. This
  // holds only while pages advance one at a time.
  int shift = intOf(el(obj, kPOffsetEven)) - intOf(el(obj, kPOffsetOdd));
  if (page % 2 == 1) shift = -shift;
  Value columns = el(obj, kPColumns);
  for (int i = 1; i <= count(columns); ++i) {
    Value col = item(columns, i);
    if (col.isArray()) el(col, kCPos) = num(intOf(el(col, kCPos)) + shift);
  }
  int width = intOf(el(obj, kPWidth));
  bool lineUsed = false;
  auto nextLine = [&] {
    // The head already stands on the first row, so the first line printed does not move it.
    if (lineUsed) moveToNextLine(offset);
    lineUsed = true;
  };
  if (!letters.empty()) {
    std::string right;
    if (letters.find('C') != std::string::npos) right += trimBoth(textOr(el(obj, kPCode))) + " ";
    if (letters.find('D') != std::string::npos) {
      const Value& date = el(obj, kPDate);
      if (!date.isDate()) argumentError("DTOC", date, 1);
      right += rt::xpr::dateToText(date.julian()) + " ";
    }
    if (letters.find('P') != std::string::npos) {
      std::string n = std::to_string(page);
      right += "Pag." + std::string(n.size() < 3 ? 3 - n.size() : 0, ' ') + n;
    }
    right = trimRight(right);
    Value header = el(obj, kPHeader);
    Value first = header.isArray() ? item(header, 1) : header;
    nextLine();
    devOut(Value::text(tools::padBetween(textOr(first), right, width)));
    for (int i = 2; i <= count(header); ++i) {
      nextLine();
      devOut(Value::text(tools::padRight(textOr(item(header, i)), width)));
    }
  }
  if (isTrue(titles)) {
    Value t = el(obj, kPTitles);
    std::vector<Value> blocks;
    if (t.isArray()) blocks.assign(t.arr()->begin(), t.arr()->end());
    else blocks.push_back(t);
    for (const Value& b : blocks) {
      Value line = b.isBlock() ? rt::xpr::evalBlock(b, std::vector<Value>{obj}) : b;
      // A title block that gives no text takes up no line.
      if (!line.isText()) continue;
      nextLine();
      boldWrapped(kBoldTitles, true, [&] {
        devOut(Value::text(tools::padCentre(line.str(), width)));
      });
    }
  }
  if (count(columns) > 0) {
    // The first column's caption sets the number of caption lines for the whole row. A caption
    // that is plain text shows on the first line only.
    Value firstCaption = el(item(columns, 1), kCCaption);
    int captionLines = firstCaption.isArray() ? count(firstCaption) : 1;
    for (int line = 1; line <= captionLines; ++line) {
      nextLine();
      int row = term::printerRow();
      boldWrapped(kBoldCaptions, true, [&] {
        for (int i = 1; i <= count(columns); ++i) {
          Value col = item(columns, i);
          Value caption = el(col, kCCaption);
          Value text = caption.isArray() ? item(caption, line) : line == 1 ? caption : Value();
          term::devPos(row, intOf(el(col, kCPos)));
          const Value& columnWidth = el(col, kCWidth);
          if (!columnWidth.isNumber()) argumentError("Y_PADC", columnWidth, 2);
          devOut(Value::text(tools::padCentre(textOr(text), static_cast<int>(columnWidth.num()))));
        }
      });
    }
  }
  return true;
}

// ---- Functions reached by name

namespace {

using rt::xpr::Args;

Value fnNewPg(Args& a) { return Value::logical(newPage(a[1], a[2], a[3], a[4])); }
Value fnEject(Args& a) {
  eject(a[1]);
  return {};
}
Value fnPgOffset(Args& a) { return num(pageOffset(a[1])); }
Value fnPriniSeq(Args& a) { return txt(initSequence(a[1])); }
Value fnPDevOut(Args& a) {
  devOut(a[1], a[2], isTrue(a[3]));
  return {};
}
Value fnStEscSecv(Args& a) {
  // Without a name, all the switches are turned on again.
  if (a.count() == 0 || a[1].isNil()) resetBold();
  else setBoldSwitch(textOr(a[1]), isTrue(a[2]));
  return {};
}
Value fnPrnStatus(Args& a) {
  int previous = printStatus();
  if (a[1].isNumber()) setPrintStatus(intOf(a[1]));
  return num(previous);
}

constexpr rt::xpr::FunctionEntry kPageFunctions[] = {
    {"Y_NEWPG", fnNewPg},         {"Y_EJECT", fnEject},         {"Y_PGOFFSET", fnPgOffset},
    {"Y_PRINISEQ", fnPriniSeq},   {"Y_PDEVOUT", fnPDevOut},     {"Y_STESCSECV", fnStEscSecv},
    {"Y_PRNSTATUS", fnPrnStatus},
};

}  // namespace

void registerPageFunctions() { rt::xpr::registerFunctions(kPageFunctions); }

}  // namespace print
