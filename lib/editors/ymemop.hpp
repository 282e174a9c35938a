// Memo printing: a text printed through an open print job, cut into lines of
// a width, filled into pages with the page header, the titles on the first
// page, a footer with the page number, pages before the first requested one
// sent to "NUL" and printing stopped after the last one. The text viewer's
// file printer follows the same page scheme through printPages().
//
// The job's device is reached through PageDevice: the real one writes
// through the runtime's printer output, reaches the page helpers of the
// print engine by name (Y_PDEVOUT, Y_EJECT, Y_PGOFFSET, Y_PRINISEQ) and
// opens the job's device again through the opener the print engine installs
// (it lies above this module); a plain file device serves the tests and any
// caller that prints straight into a file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/xpr/value.hpp"

namespace editors {

using rt::xpr::Value;

// The PrintObject elements (1-based) the editors read and set. The print
// engine above owns the object and numbers every element (print/precords.hpp,
// which checks that these agree); they are visible to scripts.
enum PrintObjectEl : int {
  kPListCode = 2,
  kPDate = 4,
  kPHeader = 6,
  kPTitles = 7,
  kPNewPageBlock = 8,
  kPPageNo = 13,
  kPFirstPage = 14,
  kPLastPage = 15,
  kPWidth = 16,
  kPPageLen = 17,
  kPFirstRow = 18,
  kPBottomMargin = 19,
  kPOffsetOdd = 20,
  kPOffsetEven = 21,
};

class PageDevice {
 public:
  virtual ~PageDevice() = default;
  virtual int row() = 0;
  virtual int col() = 0;
  virtual void setPos(int row, int col) = 0;
  // Moves the head: rows down by line ends, columns by blanks.
  virtual void moveTo(int row, int col) = 0;
  virtual void write(std::string_view bytes, bool raw) = 0;
  virtual void eject(const Value& obj) = 0;
  virtual int pageOffset(const Value& obj) = 0;
  virtual std::string initSequence(const Value& obj) = 0;
  // Output of the pages before the first requested one.
  virtual void toNul() = 0;
  // The job's own device again (listing file or printer).
  virtual void reopenJob(const Value& obj) = 0;
  // True when the user pressed Esc (the key is taken).
  virtual bool escPressed() = 0;
};

// The job's printer through the print engine.
PageDevice& jobDevice();
// Opens the job's own device again (the listing file of a disk job, the
// printer device of a printer job); false when it cannot. Installed by the
// print engine when it registers; without it the job stays on "NUL".
using JobDeviceOpener = std::function<bool(const Value& printObject)>;
void installJobDeviceOpener(JobDeviceOpener opener);

// Writes into a text in memory: rows end with CR LF, pages with a form feed;
// what goes to "NUL" is dropped. The tests print into it.
class TextPageDevice : public PageDevice {
 public:
  int row() override { return row_; }
  int col() override { return col_; }
  void setPos(int row, int col) override { row_ = row, col_ = col; }
  void moveTo(int row, int col) override;
  void write(std::string_view bytes, bool raw) override;
  void eject(const Value&) override;
  int pageOffset(const Value& obj) override;
  std::string initSequence(const Value&) override { return init_; }
  void toNul() override { nul_ = true; }
  void reopenJob(const Value&) override { nul_ = false; }
  bool escPressed() override { return escAfterLines_ >= 0 && writes_++ >= escAfterLines_; }

  const std::string& text() const { return out_; }
  void setInitSequence(std::string s) { init_ = std::move(s); }
  // Starts "NUL" like a job whose first requested page is later.
  void startAtNul() { nul_ = true; }
  void pressEscAfter(int writes) { escAfterLines_ = writes; }

 private:
  void put(std::string_view s);
  std::string out_;
  std::string init_;
  int row_ = 0;
  int col_ = 0;
  bool nul_ = false;
  int escAfterLines_ = -1;
  int writes_ = 0;
};

// The lines of one page run come from here: true with the next line, false
// after the last. Lines are printed right-trimmed.
using LineSource = std::function<bool(std::string* line)>;

// The page scheme shared by memo and file printing (the source is read one
// line ahead, so the last line is known when it is printed).
void printPages(const Value& obj, const LineSource& next, bool noFooter, PageDevice& dev);

// Y_PRINTMEMO (print object, text, tab size, no-footer flag, line width).
void printMemo(const Value& obj, std::string_view text, int tabSize, bool noFooter, int widthCols, PageDevice& dev);

// PRINT_HEADER: the page header on the current row; true when there was none.
bool printHeader(const Value& obj, PageDevice& dev);

// Registers Y_PRINTMEMO and PRINT_HEADER.
void RegisterMemoPrint();

}  // namespace editors
