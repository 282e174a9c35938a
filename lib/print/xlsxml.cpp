// The spreadsheet XML writer. The file is written line by line through one
// stdio stream; the table's row count is not known until the end, so "<"
// writes a fixed-width placeholder attribute and remembers its offset, and
// ">" overwrites it in place, padded with blanks (up to 9,999,999 rows).
// The rows go to a temporary file beside the target, renamed to the target
// only when ">" wrote everything: a failure on the way (a column expression,
// a full disk) leaves no half-written workbook behind.
//
// Everything written is well-formed XML 1.0: control bytes other than TAB,
// LF and CR (the in-band print attribute codes can reach a cell) are dropped
// before escaping, bytes 128-255 become character references of the chosen
// code page, and numbers are written in full precision with "." whatever
// the locale.
#include "print/xlsxml.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "runtime/dbf/workareas.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memoline.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/workarea.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "tools/pathval.hpp"
#include "tools/ytools.hpp"
#include "runtime/xpr/text.hpp"

namespace print {

using rt::xpr::Value;

namespace {

// ---------------------------------------------------------------- codes
// Below 140: a bad argument; 140-199: calls in the wrong order; 200-299: the
// file; 300 and above: a failed write.
constexpr int kErrHeaderNotArray = 102;
constexpr int kErrHeaderRow = 103;
constexpr int kErrColumnsEmpty = 104;
constexpr int kErrColumnShort = 105;
constexpr int kErrTitles = 106;
constexpr int kErrKind = 107;
constexpr int kErrValue = 108;
constexpr int kErrType = 109;
constexpr int kErrWidth = 110;
constexpr int kErrDecimals = 111;
constexpr int kErrField = 112;
constexpr int kErrCodePage = 113;
constexpr int kErrValueType = 130;
constexpr int kErrOrder = 140;
constexpr int kErrGroups = 150;
constexpr int kErrErase = 201;
constexpr int kErrCreate = 202;
constexpr int kErrClose = 203;
constexpr int kErrRename = 204;
constexpr int kErrWrite = 300;

// "ss:ExpandedRowCount=" and the quoted 9999999: 29 characters, patched at the end.
constexpr std::string_view kRowCountAttr = "ss:ExpandedRowCount=";
// Counts the attribute name (20 characters) plus seven digits and two quotes. It must match the
// text openExport writes there, since closeExport overwrites that many bytes in place.
constexpr std::size_t kPlaceholderLen = 29;
constexpr int kMemoLineWidth = 254;
constexpr int kRowHeight = 15;
// Five lines of kRowHeight; taller memo and caption rows are cut to this height.
constexpr int kMaxRowHeight = 75;
constexpr std::size_t kMaxSheetName = 31;  // what spreadsheet programs accept

// The ranges are tested in ascending order, so each code gets the first text it falls under: 112
// is a parameter error, 150 a call-order error, 201 a file error. The file name appears only from
// 200 upwards.
std::string errorText(int code, const std::string& file) {
  std::string c = "Cod:" + std::to_string(code);
  if (code < 140) return c + ".Erorare parametrii!";
  if (code < 200) return c + ".Erorare secventa de apel y_ExpXlsXml() !";
  if (code < 300) return c + ".Eroare fisier " + file + "!";
  return c + ".Eroare scriere in fisier " + file + "!";
}

// A refusal with its finished message. expXlsXml catches it and turns it into the error text and a
// false result, while other exceptions travel on to the caller.
struct Failure {
  std::string text;
};
// Being noreturn, it can end a function that returns a value, as readCodePage does.
[[noreturn]] void fail(int code, const std::string& file = {}) { throw Failure{errorText(code, file)}; }

// ---------------------------------------------------------------- text helpers
// Arguments and cell texts lose blanks, tabs and CRs at the end, blanks at
// the start.
constexpr std::string_view kTextEnd{" \t\r"};
std::string rtrim(std::string_view s) { return rt::xpr::trimRight(s, kTextEnd); }
std::string trim(std::string_view s) { return rt::xpr::trimBoth(s, rt::xpr::kBlanks, kTextEnd); }
using rt::xpr::upperAscii;

// The result has at least one line: an empty text gives one empty line, and a text ending in LF
// gives an extra empty one. CRLF needs no special case because rtrim removes the CR, so "A \r\nB"
// becomes "A" and "B".
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = text.find('\n', start);
    lines.push_back(rtrim(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start)));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}
std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string numberText(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::string points(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", value);  // digits and "." only: no locale grouping here
  std::string s(buf);
  // snprintf takes its decimal character from the locale, so a comma is turned back into the point
  // the XML needs.
  std::replace(s.begin(), s.end(), ',', '.');
  return s;
}

// ---------------------------------------------------------------- state
struct Column {
  std::string caption;
  // Number of title texts, not of LFs in the caption. Zero in all columns means that no caption
  // row is written.
  int captionLines = 0;
  char kind = 'V';
  std::string fieldName;      // F
  rt::xpr::Expression expr;   // E
  Value constant;             // V
  // One of D, C, N, L, M for V and E columns; an F column takes whatever letter its table field
  // has.
  char type = 'C';
  int width = 1;
  int decimals = 0;
  std::string format;
  bool wrap = false;
  // Width in the file's ss:Width units, worked out by readColumn or, for the filler, by
  // openExport.
  double widthPts = 10;
  bool sumTotal = false;
  std::optional<std::string> label;  // a text total: its label
};

// A default-constructed Writer means that no export is running. Assigning one forgets the stream
// and the temporary name without closing or deleting anything, so that must be done first.
struct Writer {
  bool open = false;
  // Last operation that succeeded, for allowedAfter; "_" leaves it alone.
  char lastOp = 0;
  std::string file;
  std::string temp;  // where the rows go until ">" renames it to file
  std::FILE* out = nullptr;
  long placeholderAt = 0;
  std::vector<Column> cols;
  // 1-based number of the last column held in place, 0 for none.
  int frozenCol = 0;
  int headerRows = 0;
  bool hasCaption = false;
  // Counts each row written, header and caption included; this is the number patched into the
  // Table element.
  long rowsAll = 0;
  // Counts only the rows below the caption. The SUBTOTAL ranges are reckoned from it, so each
  // function that writes a body row must raise both counters.
  long rowsBody = 0;
  // A stack with one entry per open group: the value of rowsBody just after the group's label row.
  // It is filled only when some column has a total.
  std::vector<long> groupStarts;
  tools::CodePage page = tools::CodePage::k852;
  bool anyTotal = false;
};

Writer& writer() {
  // One instance for the whole process, so only one export can be open at a time.
  static Writer w;
  return w;
}

std::string& lineEnd() {
  static std::string le = "\n";
  return le;
}

// Ends an export that did not reach its end: the temporary file goes.
void closeAndReset() {
  // Works in each state: out is null once closeExport has taken the stream, temp is empty once the
  // file is renamed, and with no export open both tests fail.
  Writer& w = writer();
  if (w.out) std::fclose(w.out);
  if (!w.temp.empty()) ::unlink(w.temp.c_str());
  w = Writer{};
}

// A new file beside `file` for the rows, named after it and this process;
// created with the permissions an ordinary create would give the target.
std::FILE* createTemp(const std::string& file, std::string* temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temp = file + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
    // O_EXCL makes the call fail if the name exists, so a leftover or foreign file is not
    // overwritten. For target a.xml in process 123 the names tried are a.xml.123-0.tmp,
    // a.xml.123-1.tmp and so on; an error other than EEXIST ends the search.
    int fd = ::open(temp->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) break;
    std::FILE* out = ::fdopen(fd, "wb");
    if (out) return out;
    ::close(fd);
    ::unlink(temp->c_str());
    break;
  }
  // An empty name tells the caller that there is nothing to delete.
  temp->clear();
  return nullptr;
}

std::string escape(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    // Where char is signed, bytes 128-255 would compare as negative and be dropped with the
    // control bytes, so the test needs the unsigned value.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    if (u == 0x7F) continue;
    clean += c;
  }
  // The code page comes from the shared Writer, so w.page must be set before the first text is
  // escaped.
  return tools::toCharacterReferences(clean, tools::standardHtmlPairs(), writer().page);
}

// Needs an open stream. stdio buffers the data, so a full disk may show up only at a later write
// or at the fclose in closeExport, which checks for it too.
void put(std::string_view line) {
  Writer& w = writer();
  std::string s(line);
  s += lineEnd();
  if (std::fwrite(s.data(), 1, s.size(), w.out) != s.size()) fail(kErrWrite, w.file);
}

// ---------------------------------------------------------------- cells
std::string columnStyle(std::size_t i) { return "Column" + std::to_string(i + 1); }

// Inserts data as it stands: texts must already have gone through escape.
std::string cellStyled(const std::string& style, std::string_view dataType, std::string_view data) {
  return "<Cell ss:StyleID=\"" + style + "\"><Data ss:Type=\"" + std::string(dataType) + "\">" +
         std::string(data) + "</Data></Cell>";
}
std::string emptyCell(const std::string& style) { return "<Cell ss:StyleID=\"" + style + "\"/>"; }

// A label that is an expression giving a text is written as its value.
std::string labelValue(const std::string& label) {
  // The type is looked at first, so an expression of another type stays literal text, as does one
  // that fails when evaluated. This runs for each total row, so a label can change from group to
  // group.
  std::string type = rt::xpr::typeOfText(label);
  if (type == "C" || type == "M") {
    try {
      Value v = rt::xpr::evaluateText(label);
      if (v.isText()) return v.str();
    } catch (const rt::xpr::Error&) {
    }
  }
  return label;
}

// The cells of a group's label row or total row (formula k > 0 for totals).
void writeTotalRow(long k) {
  Writer& w = writer();
  std::string row = "<Row ss:Height=\"" + std::to_string(kRowHeight) + "\">";
  for (std::size_t i = 0; i < w.cols.size(); ++i) {
    const Column& c = w.cols[i];
    // A label wins over a sum in the same column and is written in group label rows and total rows
    // alike.
    if (c.label) {
      row += cellStyled("TotalS", "String", escape(labelValue(*c.label)));
    } else if (k > 0 && c.sumTotal) {
      // The range is relative: from k rows above this one down to the row just above. SUBTOTAL
      // leaves out other SUBTOTAL cells inside its range, so the grand total does not count the
      // group totals twice.
      row += "<Cell ss:StyleID=\"" + columnStyle(i) + "\" ss:Formula=\"=SUBTOTAL(9,R[-" + std::to_string(k) +
             "]C:R[-1]C)\"/>";
    } else {
      row += emptyCell(columnStyle(i));
    }
  }
  row += "</Row>";
  put(row);
  ++w.rowsAll;
  ++w.rowsBody;
}

// F and E columns are read anew for each row, F from the work area current at that moment, so the
// caller must have the right area selected and stand on the right record at each "-".
Value columnValue(const Column& c) {
  switch (c.kind) {
    case 'F': {
      rt::xpr::WorkAreas* areas = rt::xpr::workAreas();
      int area = areas ? areas->currentArea() : 0;
      // Having no work areas, no current area or no such field gives 0, which fails with 112.
      int fieldNo = area ? areas->fieldIndex(area, c.fieldName) : 0;
      if (!fieldNo) fail(kErrField);
      return areas->readField(area, fieldNo);
    }
    case 'E':
      return c.expr.eval();
    default:
      return c.constant;
  }
}

void writeDataRow() {
  Writer& w = writer();
  // The cells are gathered first because the row's height, which stands in the opening tag,
  // depends on the tallest memo. A column that fails therefore leaves no partial row in the
  // stream.
  std::string cells;
  std::size_t maxLines = 1;
  for (std::size_t i = 0; i < w.cols.size(); ++i) {
    const Column& c = w.cols[i];
    Value v = columnValue(c);
    char vt = v.typeLetter();
    // C and M stand for each other, so a memo value fits a C column and the reverse. The column's
    // type, not the value's, decides below how it is written.
    bool sameType = vt == c.type || (c.type == 'M' && vt == 'C') || (c.type == 'C' && vt == 'M');
    if (!sameType) fail(kErrValueType);
    std::string style = columnStyle(i);
    // Tested after the type, so an empty value of the wrong type still fails. The cell keeps its
    // style but carries no Data element.
    if (v.isEmpty()) {
      cells += emptyCell(style);
      continue;
    }
    switch (c.type) {
      case 'C':
        cells += cellStyled(style, "String", escape(rtrim(v.str())));
        break;
      case 'M': {
        std::vector<std::string> lines;
        // Memos are broken again into lines of at most kMemoLineWidth; each line is then cut out
        // of the original text by offset and length.
        rt::xpr::MemoLineSplitter split(v.str(), {kMemoLineWidth, rt::xpr::kDefaultMemoTabSize, true});
        rt::xpr::MemoLine line;
        while (split.next(line)) {
          std::string l = rtrim(std::string_view(v.str()).substr(line.byteOffset, line.byteLength));
          // Skips blank lines only at the top: "", "a", "", "b" becomes "a", "", "b".
          if (lines.empty() && l.empty()) continue;
          lines.push_back(std::move(l));
        }
        maxLines = std::max(maxLines, lines.size());
        cells += cellStyled(style, "String", escape(joinLines(lines)));
        break;
      }
      case 'N':
        cells += cellStyled(style, "Number", numberText(v.num()));
        break;
      case 'D': {
        rt::xpr::CivilDate d = rt::xpr::civilFromJulian(v.julian());
        char buf[48];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT00:00:00.000", d.year, d.month, d.day);
        cells += cellStyled(style, "DateTime", buf);
        break;
      }
      case 'L':
        cells += cellStyled(style, "Boolean", v.logical() ? "1" : "0");
        break;
      // Reached by an F column whose field type is none of those above; the row keeps its full
      // number of cells.
      default:
        cells += emptyCell(style);
    }
  }
  // Three memo lines give 45; eight would give 120 and are cut to 75.
  int height = static_cast<int>(std::min<std::size_t>(kRowHeight * maxLines, kMaxRowHeight));
  put("<Row ss:Height=\"" + std::to_string(height) + "\">" + cells + "</Row>");
  ++w.rowsAll;
  ++w.rowsBody;
}

// The row counts in rowsBody as well, so a blank row inside a group stays within the SUBTOTAL
// range.
void writeEmptyRow() {
  Writer& w = writer();
  put("<Row ss:Height=\"" + std::to_string(kRowHeight) + "\"/>");
  ++w.rowsAll;
  ++w.rowsBody;
}

// ---------------------------------------------------------------- open
struct HeaderRow {
  std::vector<std::string> lines;
  std::string align;
};

// Nil or an empty array means no header rows. A text element that is not a text gives one empty
// line, and an alignment other than C or R becomes L.
std::vector<HeaderRow> readHeader(const Value& header) {
  std::vector<HeaderRow> rows;
  if (header.isNil()) return rows;
  if (!header.isArray()) fail(kErrHeaderNotArray);
  for (const Value& r : *header.arr()) {
    if (!r.isArray() || r.arr()->size() < 2) fail(kErrHeaderRow);
    const Value& text = (*r.arr())[kXlsHdrText - 1];
    const Value& align = (*r.arr())[kXlsHdrAlign - 1];
    HeaderRow row;
    row.lines = splitLines(text.isText() ? std::string_view(text.str()) : std::string_view());
    std::string a = align.isText() ? upperAscii(trim(align.str())) : "";
    // This letter completes the style name "Antet" + align in openExport, so it must stay one of
    // the three styles defined there.
    row.align = (a == "C" || a == "R") ? a : "L";
    rows.push_back(std::move(row));
  }
  return rows;
}

// Counts from 1, like the kXlsCol constants. An element past the end reads as Nil, which makes the
// trailing ones optional; the Nil is static so that the returned reference stays valid.
const Value& element(const rt::xpr::ValueVector& desc, int elementNo) {
  static const Value kNil;
  return elementNo <= static_cast<int>(desc.size()) ? desc[static_cast<std::size_t>(elementNo - 1)] : kNil;
}

// Checks one column description and fills in the defaults; the first fault ends the export. table
// may be null, and then an F column fails with 112.
Column readColumn(const Value& specValue, rt::dbf::Table* table, bool& freezeHere) {
  if (!specValue.isArray() || specValue.arr()->size() < kXlsColumnMinElements) fail(kErrColumnShort);
  const rt::xpr::ValueVector& desc = *specValue.arr();
  Column c;
  const Value& titles = element(desc, kXlsColTitles);
  if (!titles.isArray()) fail(kErrTitles);
  std::vector<std::string> captionLines;
  std::size_t longestTitle = 0;
  for (const Value& t : *titles.arr()) {
    // Title elements that are not texts are skipped and add no line.
    if (!t.isText()) continue;
    captionLines.push_back(t.str());
    longestTitle = std::max(longestTitle, t.str().size());
  }
  c.caption = joinLines(captionLines);
  c.captionLines = static_cast<int>(captionLines.size());

  const Value& kind = element(desc, kXlsColKind);
  std::string k = kind.isText() ? upperAscii(trim(kind.str())) : "";
  if (k != "F" && k != "E" && k != "V") fail(kErrKind);
  c.kind = k[0];

  const Value& value = element(desc, kXlsColValue);
  // Logicals and numbers pass even when they count as empty, so false and 0 can be constants; an
  // empty text is refused.
  if (value.isEmpty() && !value.isLogical() && !value.isNumber()) fail(kErrValue);
  if (c.kind != 'V' && !value.isText()) fail(kErrValue);

  const Value& type = element(desc, kXlsColType);
  const Value& width = element(desc, kXlsColWidth);
  const Value& decimals = element(desc, kXlsColDecimals);
  // V and E columns must state type, width and decimals, since there is no field to take them
  // from.
  if (c.kind != 'F') {
    std::string t = type.isText() ? upperAscii(trim(type.str())) : "";
    if (t.size() != 1 || std::string_view("DCNLM").find(t[0]) == std::string_view::npos) fail(kErrType);
    c.type = t[0];
    if (!width.isNumber() || width.num() <= 0) fail(kErrWidth);
    c.width = rt::xpr::toInt(width.num());
    if (!decimals.isNumber() || decimals.num() < 0 || decimals.num() > width.num()) fail(kErrDecimals);
    c.decimals = rt::xpr::toInt(decimals.num());
    if (c.kind == 'E') {
      try {
        // Compiled once here, so each row only evaluates it. A compile error becomes code 108,
        // whereas an error during evaluation later leaves expXlsXml as an exception.
        c.expr = rt::xpr::Expression::compile(value.str());
      } catch (const rt::xpr::Error&) {
        fail(kErrValue);
      }
    } else {
      // The constant is not checked against the declared type here; writeDataRow does that at the
      // first row.
      c.constant = value;
    }
  } else {
    c.fieldName = trim(value.str());
    int pos = table ? table->fieldPos(c.fieldName) : 0;
    if (pos == 0) fail(kErrField);
    const rt::dbf::FieldInfo& f = table->field(pos);
    c.type = f.type;
    int own = f.type == 'M' ? 50 : f.len;
    // Without a given width, the larger of field length and longest title counts: a field of 8
    // under a title of 12 gets 12. A memo field counts as 50.
    c.width = width.isNumber() && width.num() > 0 ? rt::xpr::toInt(width.num())
                                                   : std::max<int>(own, static_cast<int>(longestTitle));
    // Zero or out-of-range decimals are no error for a field; its own number of decimals is used
    // instead.
    c.decimals = decimals.isNumber() && decimals.num() > 0 && decimals.num() <= c.width
                     ? rt::xpr::toInt(decimals.num())
                     : f.dec;
  }

  const Value& format = element(desc, kXlsColFormat);
  c.format = format.isText() ? trim(format.str()) : "";
  if (c.format.empty()) {
    if (c.type == 'D') {
      c.format = "Short Date";
    } else if (c.type == 'N') {
      c.format = "#,##0";
      // Two decimals give "#,##0.00", none leaves "#,##0".
      if (c.decimals > 0) c.format += "." + std::string(static_cast<std::size_t>(c.decimals), '0');
    } else {
      c.format = "@";
    }
  }
  const Value& wrap = element(desc, kXlsColWrap);
  c.wrap = c.type == 'M' || (wrap.isLogical() && wrap.logical());
  const Value& total = element(desc, kXlsColTotal);
  // Asking for a sum on a column that is not numeric is ignored without an error.
  if (total.isLogical() && total.logical() && c.type == 'N') c.sumTotal = true;
  if (total.isText() && !trim(total.str()).empty()) c.label = total.str();
  const Value& freeze = element(desc, kXlsColFreeze);
  freezeHere = freeze.isLogical() && freeze.logical();
  // The widest of three: 10, 8 per title character and 6.5 per position. A title of 12 over a
  // width of 10 gives max(96, 65) = 96.
  c.widthPts = std::max(10.0, std::max(static_cast<double>(longestTitle) * 8, c.width * 6.5));
  return c;
}

// Cuts at the last dot, so a.b.xml gives a.b. A name with nothing left, such as .xml, becomes
// Sheet1.
std::string sheetName(const std::string& path) {
  std::string base = std::filesystem::path(path).filename().string();
  std::size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.resize(dot);
  std::string name;
  for (char c : base)
    if (c != ' ' && std::string_view("[]:*?/\\").find(c) == std::string_view::npos) name += c;
  if (name.size() > kMaxSheetName) name.resize(kMaxSheetName);
  if (name.empty()) name = "Sheet1";
  return name;
}

tools::CodePage readCodePage(const Value& cp) {
  if (cp.isNil() || (cp.isText() && trim(cp.str()).empty())) return tools::CodePage::k852;
  // A number such as 852 is not accepted: only a text is read, and anything else but Nil ends in
  // code 113.
  std::string p = cp.isText() ? trim(cp.str()) : "";
  if (p == "852") return tools::CodePage::k852;
  if (p == "437") return tools::CodePage::k437;
  if (p == "1250") return tools::CodePage::k1250;
  fail(kErrCodePage);
}

// A null numberFormat or interior leaves that element out. The strings go in unescaped, so callers
// must pass plain literals; put adds the last line end.
std::string styleBlock(const char* id, const char* horizontal, bool wrap, bool bold, const char* numberFormat,
                       const char* interior) {
  std::string s = "<Style ss:ID=\"" + std::string(id) + "\">" + lineEnd();
  s += "<Alignment ss:Horizontal=\"" + std::string(horizontal) + "\" ss:Vertical=\"Center\" ss:WrapText=\"" +
       (wrap ? "1" : "0") + "\"/>" + lineEnd();
  s += "<Font ss:FontName=\"Courier New\" x:CharSet=\"238\" x:Family=\"Modern\" ss:Color=\"#000000\"" +
       std::string(bold ? " ss:Bold=\"1\"" : "") + "/>" + lineEnd();
  if (interior) s += "<Interior ss:Color=\"" + std::string(interior) + "\" ss:Pattern=\"Solid\"/>" + lineEnd();
  if (numberFormat) s += "<NumberFormat ss:Format=\"" + std::string(numberFormat) + "\"/>" + lineEnd();
  s += "</Style>";
  return s;
}

void openExport(const Value& header, const Value& columns, const Value& fileArg, const Value& codePage) {
  Writer& w = writer();
  // The arguments are checked before the target or a temporary file is touched, so a bad column
  // description changes nothing on disk.
  tools::CodePage page = readCodePage(codePage);
  if (!fileArg.isText() || trim(fileArg.str()).empty() || !tools::pathLevels(trim(fileArg.str()), false))
    throw Failure{"Erorare Parametrii y_ExpXlsXml(): Nume fisier eronat !"};
  std::string file = trim(fileArg.str());
  std::error_code ec;
  // Made absolute first because a bare file name has no parent path to check.
  std::filesystem::path dir = std::filesystem::absolute(std::filesystem::path(file), ec).parent_path();
  if (!std::filesystem::is_directory(dir, ec)) throw Failure{"Nu exista catalogul: " + dir.string()};

  std::vector<HeaderRow> headerRows = readHeader(header);
  if (!columns.isArray() || columns.arr()->empty()) fail(kErrColumnsEmpty);
  rt::dbf::Table* table = startup::areas().table();
  std::vector<Column> cols;
  int frozen = 0;
  for (const Value& desc : *columns.arr()) {
    bool freezeHere = false;
    cols.push_back(readColumn(desc, table, freezeHere));
    // The first column marked for freezing wins. Its 1-based number equals the count of columns
    // kept in place, itself included.
    if (freezeHere && frozen == 0) frozen = static_cast<int>(cols.size());
  }

  // A filler column keeps a wide header readable over narrow columns.
  std::size_t longestHeader = 0;
  for (const HeaderRow& r : headerRows)
    for (const std::string& l : r.lines) longestHeader = std::max(longestHeader, l.size());
  double sum = 0;
  for (const Column& c : cols) sum += c.widthPts;
  // At 6.5 per character, a header line of 100 needs 650; columns adding up to 400 get a filler of
  // 250.
  if (sum < static_cast<double>(longestHeader) * 6.5) {
    Column filler;
    filler.kind = 'V';
    filler.constant = Value::text("");
    filler.type = 'C';
    filler.format = "@";
    filler.widthPts = static_cast<double>(longestHeader) * 6.5 - sum;
    cols.push_back(std::move(filler));
  }

  // If Y_SAFEERASE refuses an existing target, the export stops with 201 before a temporary file
  // is made.
  if (std::filesystem::exists(file, ec) && !startup::Y_SAFEERASE(file)) fail(kErrErase, file);
  std::string temp;
  std::FILE* out = createTemp(file, &temp);
  if (!out) fail(kErrCreate, file);

  // From here on a failure has something to clean up, and closeAndReset finds it through these
  // fields. They must be set before the first put, which takes its stream from the Writer.
  w.open = true;
  w.file = file;
  w.temp = temp;
  w.out = out;
  w.page = page;
  w.cols = std::move(cols);
  w.frozenCol = frozen;
  w.headerRows = static_cast<int>(headerRows.size());
  w.hasCaption = std::any_of(w.cols.begin(), w.cols.end(), [](const Column& c) { return c.captionLines > 0; });
  // Decides whether "[" and "]" write rows at all and whether closeExport adds a grand total.
  w.anyTotal = std::any_of(w.cols.begin(), w.cols.end(), [](const Column& c) { return c.sumTotal || c.label; });

  put("<?xml version=\"1.0\"?>");
  put("<?mso-application progid=\"Excel.Sheet\" ?>");
  put("<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"");
  put(" xmlns:o=\"urn:schemas-microsoft-com:office:office\"");
  put(" xmlns:x=\"urn:schemas-microsoft-com:office:excel\"");
  put(" xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"");
  put(" xmlns:html=\"http://www.w3.org/TR/REC-html40\">");
  put("<DocumentProperties xmlns=\"urn:schemas-microsoft-com:office:office\"/>");
  put("<OfficeDocumentSettings xmlns=\"urn:schemas-microsoft-com:office:office\"/>");
  put("<ExcelWorkbook xmlns=\"urn:schemas-microsoft-com:office:excel\"/>");
  put("<Styles>");
  put("<Style ss:ID=\"Default\" ss:Name=\"Normal\">");
  put("<Alignment ss:Horizontal=\"Center\" ss:Vertical=\"Center\" ss:WrapText=\"0\"/>");
  put("<Font ss:FontName=\"Courier New\" x:CharSet=\"238\" x:Family=\"Modern\" ss:Color=\"#000000\"/>");
  put("</Style>");
  put(styleBlock("captabel", "Center", true, true, nullptr, "#9999FF"));
  put(styleBlock("TotalS", "Left", false, true, "@", nullptr));
  // These three styles are defined only when header rows will refer to them.
  if (!headerRows.empty()) {
    put(styleBlock("AntetR", "Right", true, true, "@", nullptr));
    put(styleBlock("AntetL", "Left", true, true, "@", nullptr));
    put(styleBlock("AntetC", "Center", true, true, "@", nullptr));
  }
  for (std::size_t i = 0; i < w.cols.size(); ++i) {
    const Column& c = w.cols[i];
    const char* horizontal = (c.type == 'D' || c.type == 'N') ? "Right" : c.type == 'L' ? "Center" : "Left";
    put("<Style ss:ID=\"" + columnStyle(i) + "\">");
    put("<Alignment ss:Horizontal=\"" + std::string(horizontal) + "\" ss:Vertical=\"Top\" ss:WrapText=\"" +
        (c.wrap ? "1" : "0") + "\"/>");
    put("<NumberFormat ss:Format=\"" + escape(c.format) + "\"/>");
    put("</Style>");
  }
  put("</Styles>");
  put("<Worksheet ss:Name=\"" + escape(sheetName(file)) + "\">");
  std::string tableStart = "<Table ss:ExpandedColumnCount=\"" + std::to_string(w.cols.size()) + "\" ";
  // Written without put because no line end may come between this text and the offset taken next.
  if (std::fwrite(tableStart.data(), 1, tableStart.size(), out) != tableStart.size()) fail(kErrWrite, file);
  w.placeholderAt = std::ftell(out);
  put(std::string(kRowCountAttr) + "\"9999999\" x:FullColumns=\"1\" x:FullRows=\"1\" "
      "ss:DefaultColumnWidth=\"50\" ss:DefaultRowHeight=\"15\">");
  for (const Column& c : w.cols) put("<Column ss:Width=\"" + points(c.widthPts) + "\"/>");

  // MergeAcross counts the additional cells, so one column gives 0.
  int mergeAcross = static_cast<int>(w.cols.size()) - 1;
  for (const HeaderRow& r : headerRows) {
    // Unlike the caption and data rows, header rows are not limited to kMaxRowHeight.
    int height = kRowHeight * std::max<int>(1, static_cast<int>(r.lines.size()));
    put("<Row ss:Height=\"" + std::to_string(height) + "\"><Cell ss:MergeAcross=\"" + std::to_string(mergeAcross) +
        "\" ss:StyleID=\"Antet" + r.align + "\"><Data ss:Type=\"String\">" + escape(joinLines(r.lines)) +
        "</Data></Cell></Row>");
    ++w.rowsAll;
  }
  if (w.hasCaption) {
    int lines = 1;
    for (const Column& c : w.cols) lines = std::max(lines, c.captionLines);
    std::string row = "<Row ss:Height=\"" + std::to_string(std::min(kRowHeight * lines, kMaxRowHeight)) + "\">";
    for (const Column& c : w.cols) row += cellStyled("captabel", "String", escape(c.caption));
    put(row + "</Row>");
    ++w.rowsAll;
  }
}

void closeExport() {
  Writer& w = writer();
  if (w.anyTotal) {
    // Groups still open cannot be totalled, so a missing "]" fails with 150 and the export is
    // dropped.
    if (!w.groupStarts.empty()) fail(kErrGroups);
    // Taken before the blank row. With 5 body rows k is 6, the blank row is the sixth and the
    // total the seventh, so R[-6] reaches the first body row.
    long k = w.rowsBody + 1;
    writeEmptyRow();
    writeTotalRow(k);
  }
  put("</Table>");
  // Header and caption rows stay in view when the sheet is scrolled.
  int topRows = w.headerRows + (w.hasCaption ? 1 : 0);
  put("<WorksheetOptions xmlns=\"urn:schemas-microsoft-com:office:excel\">");
  // Splits both ways, giving four panes: 3 top left, 1 top right, 2 bottom left, 0 bottom right,
  // the last one active.
  if (w.frozenCol > 0) {
    put("<FreezePanes/>");
    put("<FrozenNoSplit/>");
    put("<SplitHorizontal>" + std::to_string(topRows) + "</SplitHorizontal>");
    put("<TopRowBottomPane>" + std::to_string(topRows) + "</TopRowBottomPane>");
    put("<SplitVertical>" + std::to_string(w.frozenCol) + "</SplitVertical>");
    put("<LeftColumnRightPane>" + std::to_string(w.frozenCol) + "</LeftColumnRightPane>");
    put("<ActivePane>0</ActivePane>");
    put("<Panes>");
    for (int p : {3, 1, 2, 0}) put("<Pane><Number>" + std::to_string(p) + "</Number></Pane>");
    put("</Panes>");
  } else if (topRows > 0) {
    // With no frozen column there are only the top pane 3 and the bottom pane 2.
    put("<FreezePanes/>");
    put("<FrozenNoSplit/>");
    put("<SplitHorizontal>" + std::to_string(topRows) + "</SplitHorizontal>");
    put("<TopRowBottomPane>" + std::to_string(topRows) + "</TopRowBottomPane>");
    put("<ActivePane>2</ActivePane>");
    put("<Panes>");
    for (int p : {3, 2}) put("<Pane><Number>" + std::to_string(p) + "</Number></Pane>");
    put("</Panes>");
  }
  put("</WorksheetOptions>");
  put("</Worksheet>");
  put("</Workbook>");

  std::string count = std::string(kRowCountAttr) + "\"" + std::to_string(w.rowsAll) + "\"";
  // A count of 1234 makes 26 characters, so three blanks follow; blanks between attributes mean
  // nothing in XML, and no old digit stays behind.
  count.resize(std::max(count.size(), kPlaceholderLen), ' ');
  if (std::fseek(w.out, w.placeholderAt, SEEK_SET) != 0 ||
      std::fwrite(count.data(), 1, count.size(), w.out) != count.size())
    fail(kErrWrite, w.file);
  std::FILE* out = w.out;
  // Cleared before fclose because the stream is gone even when fclose fails; closeAndReset must
  // not close it a second time.
  w.out = nullptr;
  // fclose writes out what is still buffered, so it is checked before the rename puts the file
  // under its final name.
  if (std::fclose(out) != 0) fail(kErrClose, w.file);
  if (::rename(w.temp.c_str(), w.file.c_str()) != 0) fail(kErrRename, w.file);
  // The temporary name no longer exists, so later cleanup has nothing to unlink.
  w.temp.clear();
}

// Rows belong to the innermost group: after "]" a new "[" must come before the next "-", and after
// "-" no "[" may open until a "]". So < [ [ - - ] [ - ] ] > passes, while < - [ fails.
bool allowedAfter(char op, char last) {
  switch (op) {
    case '[': return last == '<' || last == '[' || last == ']';
    case '-': return last == '<' || last == '[' || last == '-';
    case ']': return last == '[' || last == '-' || last == ']';
    default: return true;  // ">" and "_" whenever an export is open
  }
}

void runOperation(char op, const Value& header, const Value& columns, const Value& file, const Value& codePage) {
  Writer& w = writer();
  if (op == '<') {
    // A second "<" does more than fail: expXlsXml then drops the export that was open as well.
    if (w.open) fail(kErrOrder);
    openExport(header, columns, file, codePage);
    w.lastOp = '<';
    return;
  }
  if (!w.open || !allowedAfter(op, w.lastOp)) fail(kErrOrder);
  switch (op) {
    case '-':
      writeDataRow();
      break;
    case '_':
      writeEmptyRow();
      return;  // leaves the last operation as it was
    case '[':
      // Without totals a group writes nothing, and only the order of calls is checked.
      if (w.anyTotal) {
        writeTotalRow(0);
        // Pushed after the label row is written, so the saved count includes that row.
        w.groupStarts.push_back(w.rowsBody);
      }
      break;
    case ']':
      if (w.anyTotal) {
        if (w.groupStarts.empty()) fail(kErrGroups);
        // With a label row as body row 1 and three data rows, k is 4 + 1 - 1 = 4: the total in row
        // 5 sums rows 1 to 4, and the label row holds no number.
        long k = w.rowsBody + 1 - w.groupStarts.back();
        writeTotalRow(k);
        w.groupStarts.pop_back();
      }
      break;
    case '>':
      closeExport();
      // closeExport has already closed and renamed the file, so a plain reset is enough here.
      w = Writer{};
      return;
  }
  // Reached only when the operation succeeded.
  w.lastOp = op;
}

// The whole current table: "<", a row for each visible record from the
// first one, ">"; the record the caller stood on is current again after.
void exportWholeTable(const Value& header, const Value& columns, const Value& file, const Value& codePage) {
  runOperation('<', header, columns, file, codePage);
  rt::dbf::Table* table = startup::areas().table();
  // With no table in use the file still gets its header, its caption and any total row.
  if (table) {
    std::uint32_t saved = table->recNo();
    table->goTop();
    while (!table->eof()) {
      runOperation('-', header, columns, file, codePage);
      table->skip(1);
    }
    table->goTo(saved);
  }
  runOperation('>', header, columns, file, codePage);
}

// ---------------------------------------------------------------- registered
Value fnExpXlsXml(rt::xpr::Args& args) {
  std::string error;
  bool ok = false;
  if (args.count() < 5) {
    error = "Erorare Parametrii!!! Cod Eroare:100";
  } else {
    // Anything but a text becomes "?", which is not an operation and is refused below. An empty
    // text passes and exports the whole table.
    std::string_view op = args[1].isText() ? std::string_view(args[1].str()) : std::string_view("?");
    if (op.size() > 1 || (op.size() == 1 && std::string_view("<-_[]>").find(op[0]) == std::string_view::npos)) {
      error = "Erorare Parametrii!!! Cod Eroare:100";
      // An unknown operation also ends an export in progress.
      closeAndReset();
    } else {
      ok = expXlsXml(op, args[2], args[3], args[4], args[6], error);
    }
  }
  // The fifth argument carries the error text back, empty on success; with fewer arguments there
  // is nowhere to put it. The code page comes after it, as the sixth.
  if (args.count() >= 5) args.assign(5, Value::text(error));
  return Value::logical(ok);
}

Value fnDbf2XlsXml(rt::xpr::Args& args) {
  std::string error;
  bool ok = false;
  if (args.count() < 4) {
    error = errorText(1, "");
  } else {
    ok = dbfToXlsXml(args[1], args[2], args[3], args[5], error);
  }
  // Here the error text goes into the fourth argument, ahead of the optional code page.
  if (args.count() >= 4) args.assign(4, Value::text(error));
  return Value::logical(ok);
}

constexpr rt::xpr::FunctionEntry kXlsFunctions[] = {
    {"Y_EXPXLSXML", fnExpXlsXml},
    {"Y_DBF2XLSXML", fnDbf2XlsXml},
};

}  // namespace

// The way into the writer for both registered functions. An unsuccessful call, whether it returns
// false or throws, leaves no export open, so the caller must start again with "<".
bool expXlsXml(std::string_view operation, const Value& header, const Value& columns, const Value& file,
               const Value& codePage, std::string& error) {
  error.clear();
  try {
    if (operation.empty()) {
      exportWholeTable(header, columns, file, codePage);
    } else {
      runOperation(operation[0], header, columns, file, codePage);
    }
    return true;
  } catch (const Failure& f) {
    error = f.text;
  } catch (...) {
    // An expression column that failed: the export cannot go on half written.
    closeAndReset();
    throw;
  }
  closeAndReset();
  return false;
}

// Checks its arguments with codes 2 to 8 of its own, describes each field as an F column and hands
// the work to expXlsXml with an empty operation.
bool dbfToXlsXml(const Value& file, const Value& area, const Value& fields, const Value& codePage,
                 std::string& error) {
  error.clear();
  rt::dbf::WorkAreas& areas = startup::areas();
  auto refuse = [&](int code) {
    error = errorText(code, "");
    return false;
  };
  if (!file.isText() || trim(file.str()).empty()) return refuse(2);
  // A Nil area means the selected one; a text is looked up by name, a number used directly.
  int areaNo = areas.selected();
  if (area.isText()) {
    areaNo = areas.areaOf(trim(area.str()));
    if (areaNo == 0) return refuse(4);
  } else if (area.isNumber()) {
    double n = area.num();
    // Written as a negated range so that NaN is refused too. A fraction is cut off: 2.7 means area
    // 2.
    if (!(n >= 1 && n <= 255) || !areas.used(static_cast<int>(n))) return refuse(4);
    areaNo = static_cast<int>(n);
  } else if (!area.isNil()) {
    return refuse(3);
  }
  rt::dbf::Table* table = areas.table(areaNo);
  if (!table) return refuse(4);
  std::vector<std::string> names;
  if (fields.isNil()) {
    for (int i = 1; i <= table->fieldCount(); ++i) names.push_back(table->field(i).name);
  } else {
    if (!fields.isArray()) return refuse(5);
    for (const Value& f : *fields.arr()) {
      if (!f.isText() || trim(f.str()).empty()) return refuse(6);
      std::string name = upperAscii(trim(f.str()));
      if (table->fieldPos(name) == 0) return refuse(7);
      names.push_back(name);
    }
  }
  // Accepts the same values as readCodePage, so a bad code page is reported as 8 here rather than
  // as 113 later.
  if (!codePage.isNil() && !(codePage.isText() && (trim(codePage.str()).empty() || trim(codePage.str()) == "852" ||
                                                   trim(codePage.str()) == "437" || trim(codePage.str()) == "1250")))
    return refuse(8);

  rt::xpr::ValueVector descs;
  for (const std::string& name : names) {
    // Type Nil and zero width and decimals let readColumn take all three from the field; the field
    // name serves as the title.
    descs.push_back(Value::array({Value::array({Value::text(name)}), Value::text("F"), Value::text(name), Value(),
                                  Value::number(0), Value::number(0), Value::text(""), Value::logical(false),
                                  Value()}));
  }
  int previous = areas.selected();
  // Both the column checks and the reading of fields use the current area, so the table must be
  // selected during the export; the previous area is restored on return and on an exception.
  areas.select(areaNo);
  bool ok = false;
  try {
    ok = expXlsXml("", Value::array(), Value::array(std::move(descs)), file, codePage, error);
  } catch (...) {
    areas.select(previous);
    throw;
  }
  areas.select(previous);
  return ok;
}

bool xlsExportOpen() { return writer().open; }

void RegisterXlsXml() { rt::xpr::registerFunctions(kXlsFunctions); }

}  // namespace print
