// The printed statement: the layout of each title row's table, the boxes
// drawn around titles and rows, the page breaks that close a table and open
// it again under its titles on the next page, and the signature blocks.
#include "app/compute/rndbprint.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <span>

#include "app/compute/compute_int.hpp"
#include "app/shell/cfrec.hpp"
#include "app/shell/drdblib.hpp"
#include "tables/xaccesb.hpp"
#include "print/print.hpp"
#include "runtime/term/printer.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/netlib.hpp"
#include "startup/xsales.hpp"
#include "startup/yvrmbeg.hpp"
#include "tools/bugs.hpp"
#include "app/formula/varnames.hpp"

namespace app {

using namespace compute;
namespace dbf = rt::dbf;
namespace term = rt::term;

namespace {

// Box characters of code page 852.
constexpr char kTopLeft = '\xDA', kTopJoin = '\xC2', kHoriz = '\xC4', kTopRight = '\xBF', kLeftJoin = '\xC3',
               kRightJoin = '\xB4', kCross = '\xC5', kBottomJoin = '\xC1', kBottomLeft = '\xC0',
               kBottomRight = '\xD9', kVert = '\xB3';

// The row title and the row code come first; the XML attribute follows
// them on the detailed statement.
constexpr int kRowTitleWidth = 50, kRowCodeStart = 52, kRowCodeWidth = 4, kXmlStart = 57, kXmlWidth = 10;
constexpr int kPlainBase = 57, kDetailedBase = 68;

int rowCount() { return static_cast<int>(loadedSitStr()->rows.size()); }
// A copy: the print runs the job's blocks, which may load another situation.
SitRow sitRow(int index) { return loadedSitStr()->row(index); }
std::string sitCode() { return pad(loadedSitStr()->code, 4); }
bool hiddenTitle(const std::string& title) { return !title.empty() && title[0] == '<'; }

}  // namespace

// A cell whose computation failed holds a placeholder, not a figure: it
// prints with the "?" the data window shows beside it, at the cell's left
// edge, the text right-aligned after it when it fits, else the mark alone.
std::string printedCell(const std::string& text, char flag, int width) {
  if (flag != '?') return text;
  const std::string body = trimBoth(text);
  const size_t room = static_cast<size_t>(std::max(width - 1, 0));
  if (body.size() > room) return "?";
  return "?" + std::string(room - body.size(), ' ') + body;
}

namespace {

// A table's record and order, given back at the end of a stretch that moves it.
class PositionKeeper {
 public:
  explicit PositionKeeper(dbf::Table* t) : t_(t) {
    if (!t_) return;
    recNo_ = t_->recNo();
    order_ = t_->order();
  }
  ~PositionKeeper() {
    if (!t_) return;
    t_->setOrder(order_);
    t_->clearStatus();
    t_->goTo(recNo_);
  }
  PositionKeeper(const PositionKeeper&) = delete;
  PositionKeeper& operator=(const PositionKeeper&) = delete;

 private:
  dbf::Table* t_;
  std::uint32_t recNo_ = 0;
  int order_ = 0;
};

// Seeks key on order 1 of the table of alias; null when it is not there.
dbf::Table* seekRow(const char* alias, const std::string& key) {
  dbf::Table* t = table(alias);
  if (!t) return nullptr;
  t->setOrder(1);
  t->clearStatus();
  t->seek(key, false);
  return t->found() && !t->eof() ? t : nullptr;
}

struct Described {
  std::string title;  // TITLU as stored: four lines of 50
  std::string atrt;
};
Described describedRow(const std::string& codr, const std::string& tip) {
  dbf::Table* drdb = table("drdb");
  PositionKeeper keep(drdb);
  Described d;
  if (dbf::Table* t = seekRow("drdb", sitCode() + pad(codr, 4) + tip)) {
    d.title = t->fieldText("TITLU");
    d.atrt = t->fieldText("ATRT");
  }
  return d;
}

// The value columns of a title row that the statement prints: {column, title, width}.
struct ValueColumn {
  int field;
  std::string title;
  int width;
};
std::vector<ValueColumn> printedColumns(const SitRow& row, bool detailed) {
  std::vector<ValueColumn> out;
  for (int n = 1; n <= kSitColumns; ++n) {
    const TitleColumn& cell = row.title(n);
    const std::string& title = cell.title;
    int width = cell.width;
    if (trimBoth(title).empty() || width <= 0 || (!detailed && hiddenTitle(title))) continue;
    out.push_back({n, title, width});
  }
  return out;
}

int titleLineCount(const StatementLayout& layout) {
  size_t n = 0;
  for (const StatementColumn& c : layout) n = std::max(n, c.lines.size());
  return static_cast<int>(n);
}

// ---- Output: every line starts at the page offset of the job.
void newLine(const Value& obj) { term::devPos(term::printerRow() + 1, print::pageOffset(obj)); }
void put(const std::string& text) { print::devOut(Value::text(text)); }
void line(const Value& obj, const std::string& text) {
  newLine(obj);
  put(text);
}
int linesLeft(const Value& obj) {
  return elInt(obj, print::kPPageLen) - elInt(obj, print::kPBottomMargin) - 1 - term::printerRow();
}

// The line between two tables: the boundaries of both, walked from left
// to right, meet the horizontal line from above, from below or both.
std::string mergedLine(const StatementLayout& old, const StatementLayout& now) {
  std::set<int> above, below;
  for (const StatementColumn& c : old) above.insert(c.start + c.width);
  for (const StatementColumn& c : now) below.insert(c.start + c.width);
  int end = std::max(above.empty() ? 0 : *above.rbegin(), below.empty() ? 0 : *below.rbegin());
  std::string s(static_cast<size_t>(end + 1), kHoriz);
  s[0] = kLeftJoin;
  for (int p = 1; p <= end; ++p) {
    bool up = above.count(p) > 0, down = below.count(p) > 0;
    // Only the far end of the line turns a corner; a boundary past the end
    // of the other table still has the line running on beyond it.
    bool last = p == end;
    if (up && down) s[static_cast<size_t>(p)] = last ? kRightJoin : kCross;
    else if (down) s[static_cast<size_t>(p)] = last ? kTopRight : kTopJoin;
    else if (up) s[static_cast<size_t>(p)] = last ? kBottomRight : kBottomJoin;
  }
  return s;
}

std::string ruleLine(const StatementLayout& layout, char first, char between, char last) {
  std::string s(1, first);
  for (size_t i = 0; i < layout.size(); ++i) {
    s += std::string(static_cast<size_t>(layout[i].width), kHoriz);
    s += i + 1 < layout.size() ? between : last;
  }
  return s;
}

std::string asText(const Value& v) {
  if (v.isText()) return trimBoth(v.str());
  if (v.isNumber()) return trimBoth(rt::xpr::formatNumberValue(v));
  return "";
}
// A constant's value as text; a missing constant gives "" and its error
// goes to a variable, not to the screen in the middle of the printing.
std::string constantText(const std::string& code) {
  std::string error;
  return asText(constantValue(Value::text(code), {}, {}, &error));
}
// The term of a dictionary constant and its name.
std::string dictionaryTerm(const std::string& code, std::string* name) {
  Value nameValue = Value::text("");
  std::string error;
  std::string term = asText(dictionaryConstant(Value::text(code), &nameValue, &error));
  *name = asText(nameValue);
  return term;
}
std::string companyText(const char* field) { return asText(startup::companyField(field)); }

// The official signature block, its lines laid out in the statement width.
std::vector<std::string> signatureBlock(int width) {
  std::string title = companyText("TIT1");
  if (!title.empty() && title.back() != ',') title += ",";
  std::string dictName;
  std::string quality = dictionaryTerm("INTOCM-CALIT", &dictName);
  quality += "-" + dictName;
  std::string firstPart = print::strLine(&quality, 32, Value::text(", "));
  std::string rest = trimBoth(quality);
  std::vector<std::pair<std::string, std::string>> pairs = {
      {title, "Intocmit,"},
      {companyText("NAME1"), constantText("INTOCM-NUME") + " " + constantText("INTOCM-PREN")},
      {"", "Calitatea: " + firstPart}};
  if (!rest.empty()) pairs.push_back({"", std::string(11, ' ') + rest});
  pairs.insert(pairs.end(), {{"", ""},
                             {"Semnatura ....................", "Semnatura ..."},
                             {"", ""},
                             {"Stampila unitatii", "Nr.inreg.in organismul prof:" + constantText("INTOCM-NRINR")}});
  size_t left = 0, right = 0;
  for (const auto& [l, r] : pairs) {
    left = std::max(left, l.size());
    right = std::max(right, r.size());
  }
  auto padded = [](const std::string& s, size_t n) {
    return tools::padRight(s, static_cast<int>(n), s.find("...") != std::string::npos ? '.' : ' ');
  };
  int spare = width - static_cast<int>(left + right);
  int margin = spare <= 3 ? 0 : spare / 3;
  int gap = spare <= 3 ? std::max(spare, 0) : spare / 3;
  std::vector<std::string> lines;
  for (const auto& [l, r] : pairs)
    lines.push_back(std::string(static_cast<size_t>(margin), ' ') + padded(l, left) +
                    std::string(static_cast<size_t>(gap), ' ') + padded(r, right));
  return lines;
}

struct Situation {
  std::string name, unit, exports;
};
Situation situationRecord() {
  dbf::Table* sitb = table("sitb");
  PositionKeeper keep(sitb);
  Situation s;
  if (dbf::Table* t = seekRow("sitb", sitCode())) {
    s.name = trimBoth(t->fieldText("DENUM"));
    s.unit = trimBoth(t->fieldText("UM_DEN"));
    s.exports = t->fieldText("VEXP");
  }
  return s;
}

// The period text of the situation's group.
std::string groupPeriod() {
  Value current = variable(vars::kDatacurenta);
  if (current.isText()) return trimBoth(current.str());
  dbf::Table* grsi = table("grsi");
  if (grsi && !grsi->eof() && grsi->fieldText("COD") == sitCode().substr(0, 1)) return trimBoth(grsi->fieldText("CP_S"));
  return "";
}

}  // namespace

// ===================================================================== layout

std::vector<std::string> BLD_ATITLE(std::string text, int width) {
  std::vector<std::string> lines;
  if (width <= 0) return lines;
  const size_t w = static_cast<size_t>(width);
  while (!text.empty()) {
    if (text.compare(0, 2, "//") == 0) {
      lines.emplace_back(w, kHoriz);
      text.erase(0, 2);
      continue;
    }
    size_t semi = text.find(';');
    if (semi != std::string::npos && semi <= w) {
      lines.push_back(text.substr(0, semi));
      text.erase(0, semi + 1);
      continue;
    }
    size_t rule = text.find("//");
    if (rule != std::string::npos && rule < w) {
      lines.push_back(text.substr(0, rule));
      text.erase(0, rule);
      continue;
    }
    lines.push_back(print::strLine(&text, width, Value::text(" ,-:")));
  }
  return lines;
}

StatementLayout BLDTRTIT(int rowIndex, bool detailed) {
  const SitRow row = sitRow(rowIndex);
  std::string own = trimRight(describedRow(row.codr, " ").title);
  StatementLayout layout;
  layout.push_back({0, own.empty() ? std::vector<std::string>{std::string(kRowTitleWidth, ' ')}
                                   : BLD_ATITLE(own, kRowTitleWidth),
                    kRowTitleWidth, 1});
  layout.push_back({0, BLD_ATITLE("Nr.;rd.", kRowCodeWidth), kRowCodeWidth, kRowCodeStart});
  if (detailed) layout.push_back({0, BLD_ATITLE("Atr.XML", kXmlWidth), kXmlWidth, kXmlStart});
  for (const ValueColumn& c : printedColumns(row, detailed)) {
    const StatementColumn& before = layout.back();
    layout.push_back({c.field, BLD_ATITLE(c.title, c.width), c.width, before.start + before.width + 1});
  }
  return layout;
}

int LST_WIDTH(bool detailed) {
  int widest = 0;
  for (int i = 1; i <= rowCount(); ++i) {
    const SitRow row = sitRow(i);
    if (!row.isTitle()) continue;
    int w = detailed ? kDetailedBase : kPlainBase;
    for (const ValueColumn& c : printedColumns(row, detailed)) w += c.width + 1;
    widest = std::max(widest, w);
  }
  return widest;
}

// ===================================================================== boxes

void Y_TEXTATTR(const std::string& kind) {
  std::string code;
  switch (kind.empty() ? ' ' : kind[0]) {
    case 'B': code = "\x0F"; break;
    case 'I': code = "\x0E"; break;
    case 'U': code = "\x11"; break;
    case 'F': code = "\x15" + kind.substr(1, 1); break;
    default: return;
  }
  int row = term::printerRow(), col = term::printerCol();
  print::devOut(Value::text(code));
  term::setPrinterPos(row, col);
}

void ATRT(char side, const std::string& attributes, int lineNo) {
  if (lineNo < 1 || lineNo > 4) return;
  size_t at = static_cast<size_t>(lineNo - 1) * 2;
  std::string pair = at < attributes.size() ? attributes.substr(at, 2) : "";
  for (char c : pair) {
    if (c == 'B' || c == 'I' || c == 'U') Y_TEXTATTR(std::string(1, c));
    else if (c >= '1' && c <= '4') Y_TEXTATTR(side == '<' ? std::string("F") + c : "F");
  }
}

void PRTITLE(const Value& obj, const StatementLayout& layout, const StatementLayout* previous, bool closed) {
  newLine(obj);
  if (previous) {
    put(mergedLine(*previous, layout));
  } else {
    put(std::string(1, kTopLeft));
    for (size_t i = 0; i < layout.size(); ++i) {
      Y_TEXTATTR("B");
      put(std::string(static_cast<size_t>(layout[i].width), kHoriz));
      Y_TEXTATTR("B");
      put(std::string(1, i + 1 < layout.size() ? kTopJoin : kTopRight));
    }
  }
  const int lines = titleLineCount(layout);
  for (int k = 0; k < lines; ++k) {
    newLine(obj);
    put(std::string(1, kVert));
    for (size_t i = 0; i < layout.size(); ++i) {
      const StatementColumn& c = layout[i];
      if (static_cast<size_t>(k) < c.lines.size()) {
        const std::string& text = c.lines[static_cast<size_t>(k)];
        Y_TEXTATTR("B");
        put(i < 2 ? tools::padRight(text, c.width) : tools::padCentre(trimBoth(text), c.width));
        Y_TEXTATTR("B");
      } else {
        put(std::string(static_cast<size_t>(c.width), ' '));
      }
      put(std::string(1, kVert));
    }
  }
  newLine(obj);
  put(closed ? ruleLine(layout, kBottomLeft, kBottomJoin, kBottomRight) : ruleLine(layout, kLeftJoin, kCross, kRightJoin));
}

void PRSFTAB(const Value& obj, const StatementLayout& layout) {
  line(obj, ruleLine(layout, kBottomLeft, kBottomJoin, kBottomRight));
}

// ===================================================================== the statement

void RNDB_SPRINT(const Value& obj, bool detailed, bool official) {
  AreaKeeper keepArea;
  PositionKeeper keepRows(table("rndb")), keepDescriptions(table("drdb"));
  const Value letters = official ? Value::text("CPH") : Value();
  print::newPage(obj, {}, Value::logical(true), letters);
  const int width = elInt(obj, print::kPWidth);
  std::vector<std::string> block;
  int reserve = 4;
  if (official) {
    block = signatureBlock(width);
    reserve = static_cast<int>(block.size()) + 2;
  } else if (!startup::companyInUseIsProgram()) {
    line(obj, startup::signatureLine("I", width, 0));
  }
  const Situation sit = situationRecord();
  std::string code = trimRight(sitCode());
  if (official && !code.empty()) code.erase(0, 1);
  const std::string form = "Formular [" + code + "]";
  line(obj, sit.unit.empty() ? form : tools::padBetween(form, sit.unit, width));

  std::optional<StatementLayout> current, openTable;
  bool pending = false;
  // Makes room for `need` lines: when they do not fit, the open table is
  // closed and a new page begun. True when a page was begun.
  auto room = [&](int need) {
    if (linesLeft(obj) < need && openTable) PRSFTAB(obj, *openTable);
    bool began = print::newPage(obj, Value::number(need), Value::logical(false), letters);
    if (began) openTable.reset();
    return began;
  };
  auto titleBox = [&](bool closed) {
    PRTITLE(obj, *current, openTable ? &*openTable : nullptr, closed);
    openTable = closed ? std::nullopt : current;
    pending = false;
  };

  // Which data rows print: those with a computed record, not hidden, under
  // a title row that shows. The last of them keeps room for what ends the
  // statement, even when hidden rows follow it.
  const int rows = rowCount();
  std::vector<char> prints(static_cast<size_t>(rows) + 1, 0);
  int lastPrinted = 0;
  bool shown = false;
  for (int i = 1; i <= rows; ++i) {
    const SitRow row = sitRow(i);
    const std::string codr = row.codr;
    if (row.isTitle()) {
      shown = detailed || !hiddenTitle(describedRow(codr, " ").title);
      continue;
    }
    if (!shown || (!detailed && hiddenTitle(describedRow(codr, "D").title))) continue;
    PositionKeeper keep(table("rndb"));
    if (!seekRow("rndb", sitCode() + pad(codr, 4))) continue;
    prints[static_cast<size_t>(i)] = 1;
    lastPrinted = i;
  }

  for (int i = 1; i <= rows; ++i) {
    const SitRow row = sitRow(i);
    const std::string codr = row.codr;
    if (row.isTitle()) {
      if (pending) {
        room(titleLineCount(*current) + 2 + reserve);
        titleBox(false);
      }
      // The plain statement skips a hidden title row and everything under
      // it, up to the next title row that shows.
      while (!detailed && i <= rows &&
             !(sitRow(i).isTitle() && !hiddenTitle(describedRow(sitRow(i).codr, " ").title)))
        ++i;
      if (i > rows) break;
      current = BLDTRTIT(i, detailed);
      pending = true;
      continue;
    }
    if (!current || !prints[static_cast<size_t>(i)]) continue;
    std::vector<std::string> cells;
    std::string flags;
    {
      PositionKeeper keep(table("rndb"));
      dbf::Table* t = seekRow("rndb", sitCode() + pad(codr, 4));
      if (!t) continue;
      for (int n = 1; n <= kSitColumns; ++n) cells.push_back(t->fieldText("C" + DRDB_FLDNAME(n)));
      flags = pad(t->fieldText("TR"), kSitColumns);
    }
    const Described d = describedRow(codr, "D");
    const size_t titleLen = trimRight(d.title).size();
    int need = (pending ? titleLineCount(*current) + 1 : 0) + static_cast<int>(titleLen / 50) + 1 +
               (i == lastPrinted ? reserve : 0) + 1;
    bool began = room(need);
    if (began) {
      pending = true;
      openTable.reset();
    }
    if (pending) titleBox(false);
    for (size_t k = 0; k == 0 || (k * kRowTitleWidth < titleLen && k < 4); ++k) {
      const int lineNo = static_cast<int>(k) + 1;
      newLine(obj);
      put(std::string(1, kVert));
      ATRT('<', d.atrt, lineNo);
      put(tools::padRight(k * kRowTitleWidth < d.title.size() ? d.title.substr(k * kRowTitleWidth, kRowTitleWidth) : "",
                          kRowTitleWidth));
      ATRT('>', d.atrt, lineNo);
      for (size_t c = 1; c < current->size(); ++c) {
        const StatementColumn& col = (*current)[c];
        std::string text;
        if (k == 0) {
          if (c == 1) text = codr;
          else if (detailed && c == 2) text = row.coda;
          else if (col.field >= 1 && col.field <= kSitColumns)
            text = printedCell(cells[static_cast<size_t>(col.field - 1)], flags[static_cast<size_t>(col.field - 1)],
                               col.width);
        }
        put(std::string(1, kVert) + tools::padRight(text, col.width));
      }
      put(std::string(1, kVert));
    }
  }
  if (pending) {
    room(titleLineCount(*current) + 2 + reserve);
    titleBox(true);
  } else if (openTable) {
    PRSFTAB(obj, *openTable);
  }

  term::devPos(term::printerRow() + 1, print::pageOffset(obj));
  if (official) {
    for (size_t k = 0; k < block.size(); ++k) {
      newLine(obj);
      if (k == 0) Y_TEXTATTR("B");
      put(block[k]);
      if (k == 0) Y_TEXTATTR("B");
    }
  } else {
    line(obj, startup::signatureLine("13I", width, 1));
    line(obj, startup::signatureLine("13I", width, 2));
  }
}

Value statementJob(bool detailed, bool* official) {
  const Situation sit = situationRecord();
  *official = sit.exports.find('L') != std::string::npos;
  const std::string code = trimRight(sitCode());
  const int width = LST_WIDTH(detailed);
  const std::string company = companyText("LG_NAME"), fiscal = companyText("COD_FISCAL");
  Value header = static_cast<int>(company.size() + fiscal.size()) > width - 25
                     ? Value::array({Value::text(company + ","), Value::text("CIF:" + fiscal)})
                     : Value::text(company + ", CIF:" + fiscal);
  const std::string period = groupPeriod();
  const std::string withPeriod = period.empty() ? "" : " - " + period;
  std::vector<Value> titles;
  titles.reserve(4);
  titles.push_back(Value::text(""));
  if (static_cast<int>(sit.name.size() + withPeriod.size()) <= width) {
    titles.push_back(Value::text(sit.name + withPeriod));
  } else {
    std::string rest = sit.name;
    titles.push_back(Value::text(print::strLine(&rest, width, Value::text(" ,;/"))));
    // A name that fits alone leaves no rest: the period is not led by " - ".
    rest = trimBoth(rest);
    titles.push_back(Value::text(rest.empty() ? period : rest + withPeriod));
  }
  titles.push_back(Value::text(""));
  print::PrintDesign design;
  design.code = *official && !code.empty() ? "F" + code.substr(1) : code;
  design.name = sit.name;
  design.header = header;
  design.titles = Value::array(std::move(titles));
  Value obj = print::newPrint(design);
  print::el(obj, print::kPWidth) = Value::number(width);
  return obj;
}

bool RNDB_PRINT(bool detailed) {
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kXOper, Value::text("P"));
  if (rowCount() == 0) return false;
  AreaKeeper keepArea;
  Value save = Value::array();
  bool printed = false;
  if (startup::Y_USEALIAS({"rndb", "sitb", "drdb"}, save.arr()) && startup::areas().select("rndb") &&
      tables::accessTest("P", "")) {
    bool hasData = false;
    {
      PositionKeeper keep(table("rndb"));
      hasData = seekRow("rndb", sitCode()) != nullptr;
    }
    if (!hasData) {
      errorMessage(trimRight(sitCode()) + " -situatia nu contine date. Executati Extragere!");
    } else {
      // The constants and the dictionary feed the signature block; a
      // catalogue without them prints the block with empty values.
      std::vector<std::string> catalogues;
      for (const char* alias : {"cf", "funi", "dict"})
        if (startup::slotOf(alias) > 0) catalogues.push_back(alias);
      Value saveCatalogues = Value::array();
      if (catalogues.empty() || startup::Y_USEALIAS(catalogues, saveCatalogues.arr())) {
        bool official = false;
        Value obj = statementJob(detailed, &official);
        scope.declare(vars::kXOprint, obj);
        Value body = Value::block(rt::xpr::makeNativeBlock([detailed, official](std::span<const Value> a) -> Value {
          if (!a.empty()) RNDB_SPRINT(a[0], detailed, official);
          return {};
        }));
        startup::areas().select("rndb");
        printed = print::printList(obj, {}, body, {});
      }
      startup::Y_CLOSEALIAS({}, saveCatalogues.arr());
    }
  }
  startup::Y_CLOSEALIAS({}, save.arr());
  return printed;
}

// ===================================================================== by name

namespace {

using rt::xpr::Args;

bool truthy(const Value& v) { return v.isLogical() && v.logical(); }

Value fnPrint(Args& a) { return Value::logical(RNDB_PRINT(truthy(a[1]))); }
Value fnSprint(Args& a) {
  if (a[1].isArray()) RNDB_SPRINT(a[1], truthy(a[2]), truthy(a[3]));
  return {};
}
Value fnTextAttr(Args& a) {
  Y_TEXTATTR(a[1].isText() ? a[1].str() : "");
  return {};
}
Value fnAtrt(Args& a) {
  std::string side = a[1].isText() ? a[1].str() : "";
  ATRT(side.empty() ? ' ' : side[0], a[2].isText() ? a[2].str() : "", a[3].isNumber() ? rt::xpr::toInt(a[3].num()) : 0);
  return {};
}

constexpr rt::xpr::FunctionEntry kRndbPrint[] = {
    {"RNDB_PRINT", fnPrint}, {"RNDB_SPRINT", fnSprint}, {"Y_TEXTATTR", fnTextAttr}, {"ATRT", fnAtrt}};

}  // namespace

void RegisterRndbPrint() { rt::xpr::registerFunctions(kRndbPrint); }

}  // namespace app
