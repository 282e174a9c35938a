// The cell iterator. The walk keeps drdb on the current data row and rndb
// on its record; a title row met on the way replaces the list of visible
// columns. Rows whose title begins with "<" are hidden from the reader, like
// columns whose title does. Each delivered cell is typed by its column: the
// stored text read back as a number for N and as a date for D.
#include "app/compute/celliter.hpp"

#include <optional>
#include <string_view>

#include "app/shell/drdblib.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workareas.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "runtime/xpr/text.hpp"

namespace app {

using rt::xpr::trimBoth;

using rt::dbf::Table;
using rt::xpr::Value;

namespace {

constexpr std::size_t kCodeWidth = 4;
constexpr std::size_t kTitleChars = 160;
constexpr int kMaxColumns = 15;
constexpr int kMaxStartColumn = 12;

std::string pad(std::string_view s, std::size_t width) {
  std::string out(s.substr(0, width));
  out.resize(width, ' ');
  return out;
}
bool hiddenTitle(std::string_view title) {
  std::size_t b = title.find_first_not_of(' ');
  return b != std::string_view::npos && title[b] == '<';
}
std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

[[noreturn]] void stop(const std::string& message) { startup::Y_END(1, Value::text(message)); }

Table& table(const char* alias) {
  Table* t = startup::areas().byAlias(alias);
  if (!t) stop(std::string("Fisierul ") + (alias[0] == 'd' ? "RINDEF" : "RINDAT") + ".DBF nu este deschis !");
  return *t;
}

std::string rowKey(const Table& t) { return pad(t.fieldText("CODS"), kCodeWidth) + pad(t.fieldText("CODR"), kCodeWidth); }
bool isTitleRow(const Table& drdb) { return drdb.fieldText("TIP") != "D"; }
bool inPrefix(const Table& t, const std::string& prefix) {
  return !t.eof() && rowKey(t).compare(0, prefix.size(), prefix) == 0;
}

// Seeks order 1 for a key prefix (never exact) and says whether a record
// beginning with it was found.
bool seekPrefix(Table& t, const std::string& prefix) {
  t.setOrder(1);
  t.seek(prefix, false);
  return !t.eof() && inPrefix(t, prefix);
}

struct Walk {
  bool started = false;
  std::string prefix;
  std::string situation;
  std::vector<ExportColumn> columns;
  std::size_t position = 0;  // 0-based index into columns
  std::string lastDataKey;   // rndb key of the last data row reached
};
Walk& walk() {
  static Walk w;
  return w;
}

// What a delivery fills: the by-reference outputs of the two functions.
struct Cell {
  Value value;
  std::string situation, row, column, attribute;
};

Cell deliver(const Table& drdb, const Table& rndb) {
  const Walk& w = walk();
  const ExportColumn& c = w.columns[w.position];
  Cell cell;
  std::string text = rndb.fieldText(("C" + twoDigits(c.columnNo)).c_str());
  if (c.type == 'N') {
    cell.value = rt::xpr::parseNumber(trimBoth(text));
  } else if (c.type == 'D') {
    cell.value = Value::date(rt::xpr::dateFromText(trimBoth(text)));
  } else {
    cell.value = Value::text(text);
  }
  cell.situation = rndb.fieldText("CODS");
  cell.row = rndb.fieldText("CODR");
  cell.column = twoDigits(c.columnNo);
  cell.attribute = drdb.fieldText("CODA");
  return cell;
}

bool situationHasRows(Table& rndb, const std::string& situation) {
  return seekPrefix(rndb, pad(situation, kCodeWidth));
}

// From drdb on a data row of the walk: rndb must hold the same row.
void alignData(const Table& drdb, Table& rndb) {
  std::string key = rowKey(drdb);
  rndb.setOrder(1);
  rndb.seek(key, false);
  if (rndb.eof() || !rndb.found() || rowKey(rndb) != key) stop("Fisierul RINDAT.DBF este distrus !");
  walk().lastDataKey = key;
}

// Moves drdb from where it stands to the next visible data row of the walk,
// passing title rows (each replacing the column list) and hidden rows, and
// puts rndb on its record. Nothing when the walk is over; `message` gets a
// text when it ends on a situation that was never extracted.
std::optional<Cell> nextRow(Table& drdb, Table& rndb, bool first, std::string& message) {
  Walk& w = walk();
  for (;;) {
    if (!first) drdb.skip(1);
    first = false;
    if (!inPrefix(drdb, w.prefix)) {
      // The data of the walk must end where its descriptions end.
      if (!w.lastDataKey.empty()) {
        rndb.setOrder(1);
        rndb.seek(w.lastDataKey, false);
        if (!rndb.eof()) rndb.skip(1);
        if (inPrefix(rndb, w.prefix)) stop("Fisierul RINDAT.DBF este distrus !");
      }
      return std::nullopt;
    }
    std::string situation = drdb.fieldText("CODS");
    if (situation != w.situation) {
      if (!w.situation.empty() && !isTitleRow(drdb)) stop("Fisierul RINDEF.DBF este distrus !");
      if (!situationHasRows(rndb, situation)) {
        message = "Situatia " + trimBoth(situation) + " nu a fost extrasa !";
        return std::nullopt;
      }
      w.situation = situation;
    }
    if (isTitleRow(drdb)) {
      w.columns = readVisibleColumns();
      w.position = 0;
      continue;
    }
    alignData(drdb, rndb);
    if (hiddenTitle(drdb.fieldText("TITLU")) || w.position >= w.columns.size()) {
      w.position = 0;
      continue;
    }
    return deliver(drdb, rndb);
  }
}

void clearWalk() { walk() = Walk{}; }

void assignOutputs(rt::xpr::Args& args, int firstArg, const Cell& cell) {
  args.assign(firstArg, Value::text(cell.situation));
  args.assign(firstArg + 1, Value::text(cell.row));
  args.assign(firstArg + 2, Value::text(cell.column));
  args.assign(firstArg + 4, Value::text(cell.attribute));
}

Value fnCitPrimul(rt::xpr::Args& args) {
  args.assign(5, Value::text(""));
  clearWalk();
  std::string position = args[1].isText() ? args[1].str() : std::string();
  std::string prefix;
  std::size_t startColumn = 0;
  if (position.size() == 1) {
    prefix = position;
  } else if (position.size() >= 2 && position.size() <= 4) {
    prefix = pad(position, kCodeWidth);
  } else if (position.size() > 4 && position.size() <= 8) {
    prefix = pad(position, 2 * kCodeWidth);
  } else if (position.size() > 8 && position.size() <= 10) {
    std::string digits = trimBoth(position.substr(8));
    int n = 0;
    bool ok = !digits.empty();
    for (char c : digits) ok = ok && c >= '0' && c <= '9';
    if (ok) n = std::stoi(digits);
    if (!ok || n < 1 || n > kMaxStartColumn) stop("parametru eronat CitPrimul() !");
    prefix = position.substr(0, 8);
    startColumn = static_cast<std::size_t>(n - 1);
  } else {
    stop("parametru eronat CitPrimul() !");
  }

  Table& drdb = table("drdb");
  Table& rndb = table("rndb");
  if (!seekPrefix(drdb, prefix)) stop("parametru eronat CitPrimul(), pozitie inexistenta:" + prefix + " !");
  std::uint32_t start = drdb.recNo();
  if (!SR_TDRDB(drdb.fieldText("CODS"), drdb.fieldText("CODR"))) stop("Fisierul RINDEF.DBF este distrus !");
  Walk& w = walk();
  w.prefix = prefix;
  w.columns = readVisibleColumns();
  drdb.goTo(start);
  // The walk starts inside the situation of its first row: that situation
  // must have been extracted, like every other one it enters.
  std::string situation = drdb.fieldText("CODS");
  if (!situationHasRows(rndb, situation)) {
    args.assign(5, Value::text("Situatia " + trimBoth(situation) + " nu a fost extrasa !"));
    clearWalk();
    return Value();
  }
  w.situation = situation;
  w.started = true;
  w.position = startColumn;
  std::string message;
  std::optional<Cell> cell;
  // The first row: a title row is read as a title, a data row delivers the
  // starting column.
  if (isTitleRow(drdb)) {
    cell = nextRow(drdb, rndb, false, message);
  } else {
    alignData(drdb, rndb);
    if (hiddenTitle(drdb.fieldText("TITLU")) || w.position >= w.columns.size()) {
      w.position = 0;
      cell = nextRow(drdb, rndb, false, message);
    } else {
      cell = deliver(drdb, rndb);
    }
  }
  if (!cell) {
    args.assign(5, Value::text(message));
    clearWalk();
    return Value();
  }
  assignOutputs(args, 2, *cell);
  return cell->value;
}

Value fnCitUrmatorul(rt::xpr::Args& args) {
  args.assign(4, Value::text(""));
  Walk& w = walk();
  if (!w.started) stop("CitPrimul() nu a fost apelat !");
  Table& drdb = table("drdb");
  Table& rndb = table("rndb");
  std::optional<Cell> cell;
  std::string message;
  if (w.position + 1 < w.columns.size()) {
    ++w.position;
    cell = deliver(drdb, rndb);
  } else {
    w.position = 0;
    cell = nextRow(drdb, rndb, false, message);
  }
  if (!cell) {
    args.assign(4, Value::text(message));
    clearWalk();
    return Value();
  }
  assignOutputs(args, 1, *cell);
  return cell->value;
}

Value fnReadXVcol1(rt::xpr::Args&) {
  rt::xpr::ValueVector out;
  for (const ExportColumn& c : readVisibleColumns()) {
    out.push_back(Value::array({Value::text(std::string(1, c.type)), Value::number(c.width), Value::number(c.decimals),
                                Value::number(c.columnNo)}));
  }
  return Value::array(std::move(out));
}

constexpr rt::xpr::FunctionEntry kCellIteratorFunctions[] = {
    {"CITPRIMUL", fnCitPrimul},
    {"CITURMATORUL", fnCitUrmatorul},
    {"READ_X_VCOL1", fnReadXVcol1},
};

}  // namespace

std::vector<ExportColumn> readVisibleColumns() {
  std::vector<ExportColumn> out;
  Table* drdb = startup::areas().byAlias("drdb");
  if (!drdb) return out;
  for (int n = 1; n <= kMaxColumns; ++n) {
    int pos = drdb->fieldPos("C" + twoDigits(n));
    if (!pos) continue;
    std::string cell(drdb->getString(pos));
    cell.resize(200, ' ');
    std::string_view title = std::string_view(cell).substr(0, kTitleChars);
    if (trimBoth(title).empty() || hiddenTitle(title)) continue;
    ExportColumn c;
    c.type = cell[160] == 'T' ? 'C' : cell[160];
    c.width = rt::xpr::toInt(rt::xpr::parseNumber(trimBoth(cell.substr(161, 3))).num());
    c.decimals = rt::xpr::toInt(rt::xpr::parseNumber(trimBoth(cell.substr(164, 1))).num());
    c.columnNo = n;
    c.title = std::string(title);
    out.push_back(c);
  }
  return out;
}

void RegisterCellIterator() { rt::xpr::registerFunctions(kCellIteratorFunctions); }

}  // namespace app
