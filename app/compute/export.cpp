// The export of situations. The screen (OP_EXPDAT) browses the situations of
// one group, optionally narrowed to those whose export letters hold a given
// letter; its bar exports the current situation or every situation of the
// browse. EXPORTSIT does one situation: the columns come from the first
// title row (every later title row must give the same ones), and the
// description rows and the data rows are paired by row code, so a data row
// can never be written under another row's title; a mismatch is reported as
// an incoherent database and the half-written file is erased.
#include "app/compute/export.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "app/compute/celliter.hpp"
#include "commands/gcmd.hpp"
#include "commands/prgexec.hpp"
#include "editors/ymemo.hpp"
#include "entry/fbrowse.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "print/xlsxml.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workareas.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/netlib.hpp"
#include "startup/progmain.hpp"
#include "startup/startup.hpp"
#include "startup/xsales.hpp"
#include "startup/yvrmbeg.hpp"
#include "tools/pathval.hpp"
#include "tools/textio.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "runtime/xpr/text.hpp"
#include "app/formula/varnames.hpp"

namespace app {

using rt::xpr::trimBoth;
using rt::xpr::trimRight;

using rt::dbf::Table;
using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace key = rt::term::key;

namespace {

// Turns the situation on which sitb stands into a DBF table or an XML spreadsheet. The screen in
// opExpDat calls exportDate, which opens the tables, asks for the target, starts the journal and
// calls exportOne for one situation or for those of the browse. exportOne gathers and checks the
// description and data rows first, then writes them in pairs; a refusal is thrown as
// ExportFailure, caught inside it and put in the journal. The tables are shared by alias and their
// current records carry the state, so groupPeriod and exportOne put back the records they move.
// The browse window and the typed target travel in private variables.
constexpr std::size_t kCodeWidth = 4;
// A row title is four parts of 50, 200 characters in all. The DBF fields RND_TIT1 to RND_TIT4 and
// splitRowTitle cut it the same way, and the field width in the DBF layout is written there as 50,
// so they change together.
constexpr std::size_t kTitlePart = 50;
constexpr int kTitleParts = 4;

// ---------------------------------------------------------------- small helpers
std::string pad(std::string_view s, std::size_t width) {
  // Longer text is cut and shorter text blank-filled: for width 4, "A1" becomes "A1  ", the form
  // in which CODS is compared.
  std::string out(s.substr(0, width));
  out.resize(width, ' ');
  return out;
}
using rt::xpr::upperAscii;
// Builds the two-digit part of a cell name: column 7 gives "07", hence C07.
std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }
using rt::xpr::build::num;
using rt::xpr::build::txt;
using rt::xpr::nativeBlock;
using rt::xpr::constBlock;
Table* byAlias(const char* alias) { return startup::areas().byAlias(alias); }

std::string catalogueDir(const char* alias) {
  int slot = startup::slotOf(alias);
  return slot ? startup::slotInfo(slot).dir : std::string();
}

// The journal of the export running now; its lines are the user's record.
tools::OutFile*& journal() {
  // Not owned: it points at the OutFile local to exportDate and is null outside a running export.
  static tools::OutFile* j = nullptr;
  return j;
}
void journalLine(std::string_view line) {
  // Without a journal, as when EXPORTSIT is called on its own, the line is dropped and the caller
  // has only the false result.
  if (journal()) journal()->putLine(line);
}

// The group's period text (CP_S of its set-up); "" when it has none.
std::optional<std::string> groupPeriod(const std::string& group) {
  // nullopt means that grsi is not open or has no entry for the group; an empty string means the
  // entry exists with a blank period. Callers refuse the first and accept the second.
  Table* grsi = byAlias("grsi");
  if (!grsi || group.empty()) return std::nullopt;
  std::uint32_t rec = grsi->recNo();
  int order = grsi->order();
  grsi->setOrder(1);
  // The first character is the group, so a whole situation code can be passed: "A10" looks for
  // "A".
  grsi->seek(group.substr(0, 1), false);
  std::optional<std::string> period;
  if (grsi->found() && !grsi->eof()) period = trimRight(grsi->fieldText("CP_S"));
  // The caller may be using grsi, so both its order and its record are put back.
  grsi->setOrder(order);
  grsi->goTo(rec);
  return period;
}

// ---------------------------------------------------------------- columns
struct NamedColumn {
  ExportColumn col;
  std::string title;
  // Derived from the title for the chosen format; distinctNames may later add the column number to
  // it.
  std::string name;
};

// The columns depend on the title row where drdb stands, so exportOne positions drdb before
// calling this.
std::vector<NamedColumn> buildColumns(std::string_view format) {
  std::vector<NamedColumn> out;
  for (const ExportColumn& c : readVisibleColumns()) {
    NamedColumn n;
    n.col = c;
    n.title = trimRight(c.title);
    n.name = exportFieldName(format, n.title);
    out.push_back(std::move(n));
  }
  return out;
}

// Compares position by position, so the same columns in another order count as different. It needs
// the names as buildColumns made them, before distinctNames alters one of the lists.
bool sameColumns(const std::vector<NamedColumn>& a, const std::vector<NamedColumn>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].col.type != b[i].col.type || a[i].col.width != b[i].col.width ||
        a[i].col.decimals != b[i].col.decimals)
      return false;
  }
  return true;
}

// Equal names become distinct, repeating until none are equal.
void distinctNames(std::vector<NamedColumn>& cols, bool dbf) {
  // A changed name can meet another one, so the comparison starts again until a full pass changes
  // nothing.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < cols.size(); ++i) {
      for (std::size_t j = i + 1; j < cols.size(); ++j) {
        // Case is ignored because the DBF layout writes the names in capitals, where "Total" and
        // "TOTAL" would be the same field.
        if (upperAscii(cols[i].name) != upperAscii(cols[j].name)) continue;
        for (NamedColumn* c : {&cols[i], &cols[j]}) {
          if (dbf) {
            // Eight characters and the column number keep within the ten a DBF field name may
            // have: "Total" in columns 3 and 7 becomes "Total___03" and "Total___07".
            std::string head = c->name.substr(0, 8);
            head.resize(8, '_');
            c->name = head + twoDigits(c->col.columnNo);
          } else {
            c->name += "-" + twoDigits(c->col.columnNo);
          }
        }
        changed = true;
      }
    }
  }
}

// Expression text for the XML writer. Cells are stored as text, so numbers and dates need a
// conversion: numeric column 7 gives VAL(rndb->C07). cellValue does the same work directly for the
// DBF output, and the two must treat a type alike.
std::string cellExpression(const NamedColumn& c) {
  std::string ref = "rndb->C" + twoDigits(c.col.columnNo);
  if (c.col.type == 'N') return "VAL(" + ref + ")";
  if (c.col.type == 'D') return "CTOD(ALLTRIM(" + ref + "))";
  return ref;
}

// Reads from the current record of rndb, which the caller has moved to the row being written.
Value cellValue(const Table& rndb, const NamedColumn& c) {
  std::string text = rndb.fieldText(("C" + twoDigits(c.col.columnNo)).c_str());
  if (c.col.type == 'N') return rt::xpr::parseNumber(trimBoth(text));
  if (c.col.type == 'D') return Value::date(rt::xpr::dateFromText(trimBoth(text)));
  return txt(trimRight(text));
}

// Record numbers of one row in drdb and in rndb. Keeping numbers instead of contents lets the
// writing loops go back to the records for titles and cells.
struct RowPair {
  std::uint32_t descRecNo = 0;
  std::uint32_t dataRecNo = 0;
};

// ---------------------------------------------------------------- one situation
class ExportFailure {
 public:
  explicit ExportFailure(std::string line) : line(std::move(line)) {}
  // The finished journal line, with its stars and situation code.
  std::string line;
};

// Needs sitb, drdb and rndb open, with sitb on the situation wanted. Success and refusal both
// restore the selected area and the records of drdb and rndb, but those two tables stay in order
// 1.
bool exportOne(std::string_view format, const std::string& file) {
  Table* sitb = byAlias("sitb");
  Table* drdb = byAlias("drdb");
  Table* rndb = byAlias("rndb");
  if (!sitb || !drdb || !rndb) return false;
  const std::string code = trimRight(sitb->fieldText("COD"));
  const std::string name = trimRight(sitb->fieldText("DENUM"));
  const std::string sit = pad(code, kCodeWidth);
  const bool dbf = format == "DBF";
  rt::dbf::WorkAreas& areas = startup::areas();
  const int callerArea = areas.selected();
  const std::uint32_t drdbRec = drdb->recNo(), rndbRec = rndb->recNo();
  // Throws, so nothing after a call to it runs; the checks below rely on that and have no else
  // branches.
  auto fail = [&](const std::string& what) { throw ExportFailure("*** " + code + " -" + what); };

  try {
    // The description starts with a title row; every later title row must
    // give the same columns.
    drdb->setOrder(1);
    drdb->seek(sit, false);
    // The comparison of CODS proves that the record found belongs to this situation, since the
    // seek result itself is not examined.
    if (drdb->eof() || drdb->fieldText("CODS") != sit) fail("nu exista descriere pentru situatia selectata !");
    // TIP "D" marks a row that is not a title. Standing first, it would leave the columns without
    // a title row to come from.
    if (drdb->fieldText("TIP") == "D") fail("fisierul RINDEF.DBF este distrus !");
    std::vector<NamedColumn> cols = buildColumns(format);
    std::vector<std::pair<std::string, std::uint32_t>> descRows;
    // The rows are collected in the order of the index, as are those of rndb below, so the two
    // lists can later be compared place by place.
    for (drdb->skip(1); !drdb->eof() && drdb->fieldText("CODS") == sit; drdb->skip(1)) {
      if (drdb->fieldText("TIP") == "D") {
        descRows.emplace_back(drdb->fieldText("CODR"), drdb->recNo());
      } else if (!sameColumns(cols, buildColumns(format))) {
        fail("situatie cu rinduri de titlu diferite. Export nepermis!");
      }
    }
    std::vector<std::pair<std::string, std::uint32_t>> dataRows;
    rndb->setOrder(1);
    rndb->seek(sit, false);
    for (; !rndb->eof() && rndb->fieldText("CODS") == sit; rndb->skip(1))
      dataRows.emplace_back(rndb->fieldText("CODR"), rndb->recNo());
    // A description without data is refused here; otherwise the pairing below would call it an
    // incoherent database, which would mislead the user.
    if (dataRows.empty()) fail("situatia nu contine date. Executati Extragere!");
    // A cell flagged "?" holds no figure (its computation failed): the file
    // would pass it on as a good value, so the situation is not exported.
    int marked = 0;
    std::string first;
    for (const auto& [codr, rec] : dataRows) {
      rndb->goTo(rec);
      // Column n has its mark at position n-1. Padding to 15 makes the positions 0 to 14 readable
      // even when TR is shorter.
      const std::string tr = pad(rndb->fieldText("TR"), 15);
      for (const NamedColumn& c : cols) {
        // Columns outside 1 to 15 have no mark and are passed over. Only the visible columns are
        // looked at, so a mark in a hidden column does not stop the export.
        if (c.col.columnNo < 1 || c.col.columnNo > 15 || tr[static_cast<std::size_t>(c.col.columnNo - 1)] != '?')
          continue;
        // All marked cells are counted, but the place of the first is kept for the message.
        if (marked++ == 0) first = "rindul " + trimRight(codr) + " coloana " + std::to_string(c.col.columnNo);
      }
    }
    if (marked > 0)
      fail("situatia are " + std::to_string(marked) + (marked == 1 ? " celula" : " celule") +
           " fara valoare (marcate \"?\"), prima la " + first + ". Executati Extragere!");
    // Must follow the comparison of the title rows: a changed name would no longer equal the one
    // built from a later title row.
    distinctNames(cols, dbf);

    // Pair the rows by code; any difference makes the output worthless.
    std::vector<RowPair> pairs;
    // Equal counts are checked first, so the same index is valid in both lists. The loop stops at
    // the first differing code and leaves pairs incomplete, which does no harm because both
    // formats refuse an incoherent situation.
    bool coherent = descRows.size() == dataRows.size();
    for (std::size_t i = 0; coherent && i < descRows.size(); ++i) {
      coherent = descRows[i].first == dataRows[i].first;
      pairs.push_back({descRows[i].second, dataRows[i].second});
    }

    // A missing set-up does not stop the export at this level: the period is then written blank.
    const std::string period = groupPeriod(code).value_or("");
    if (dbf) {
      // Three fixed fields and four title parts come first, so the first cell column is field 8.
      // The numbered writes below depend on this order.
      std::vector<rt::dbf::FieldSpec> layout = {{"PER", 'C', 20, 0}, {"SIT_COD", 'C', 4, 0}, {"RND_COD", 'C', 4, 0}};
      for (int i = 1; i <= kTitleParts; ++i) layout.push_back({"RND_TIT" + std::to_string(i), 'C', 50, 0});
      for (const NamedColumn& c : cols) {
        char type = c.col.type == 'N' || c.col.type == 'D' ? c.col.type : 'C';
        // A DBF date is always 8 wide, and other columns get at least 1 because a field of width 0
        // cannot hold anything.
        int width = type == 'D' ? 8 : std::max(1, c.col.width);
        layout.push_back({upperAscii(c.name), type, width, type == 'N' ? c.col.decimals : 0});
      }
      int area = areas.freeArea();
      if (!rt::dbf::Table::Create(file, layout).ok() || area == 0 || !areas.use(area, file, "EXPD", 1, false).ok())
        fail("eroare la crearea fisierului de export!");
      Table& out = *areas.table(area);
      // Closes the output on every way out of this block, including the exceptions thrown by fail.
      struct Closer {
        rt::dbf::WorkAreas& areas;
        int area;
        ~Closer() { areas.closeArea(area); }
      } closer{areas, area};
      if (!coherent) {
        // The new file already exists at this point. It is closed before it is removed, and the
        // error_code form keeps a failed removal from hiding the reason for the refusal.
        areas.closeArea(area);
        std::error_code ec;
        std::filesystem::remove(file, ec);
        fail("baza de date este incoerenta!");
      }
      for (const RowPair& p : pairs) {
        // Both tables go to the records of the pair before anything is read, since titles and
        // cells come from the current records.
        drdb->goTo(p.descRecNo);
        rndb->goTo(p.dataRecNo);
        // Once a write fails, ok keeps the remaining writes of the row from running, and the
        // failure is reported after them.
        bool ok = out.appendBlank().ok();
        std::string title = drdb->fieldText("TITLU");
        // Filled to 200 characters so that the last part, starting at 150, lies inside the string;
        // substr throws when its start is past the end.
        title.resize(kTitlePart * kTitleParts, ' ');
        ok = ok && out.putString(1, period).ok() && out.putString(2, code).ok() &&
             out.putString(3, rndb->fieldText("CODR")).ok();
        for (int i = 0; ok && i < kTitleParts; ++i)
          ok = out.putString(4 + i, title.substr(static_cast<std::size_t>(i) * kTitlePart, kTitlePart)).ok();
        for (std::size_t k = 0; ok && k < cols.size(); ++k) {
          // 4 + 4 + k: the first cell column is written to field 8, the second to field 9.
          int pos = 4 + kTitleParts + static_cast<int>(k);
          Value v = cellValue(*rndb, cols[k]);
          // The kind of value returned by cellValue chooses the write, not the column type.
          if (v.isNumber()) ok = out.putNumber(pos, v.num()).ok();
          else if (v.isDate()) ok = out.putDate(pos, v.julian()).ok();
          else ok = out.putString(pos, v.str()).ok();
        }
        if (!ok) fail("eroare la crearea fisierului de export!");
      }
      if (!out.commit().ok()) fail("eroare la crearea fisierului de export!");
    } else {
      // Tested before the writer is started, so unlike the DBF branch there is no file to erase.
      if (!coherent) fail("baza de date este incoerenta!");
      std::string company = trimRight(startup::companyField("SH_NAME").str());
      Value fiscal = startup::companyField("COD_FISCAL");
      rt::xpr::LocalTime now = rt::xpr::localTimeNow();
      rt::xpr::CivilDate d = rt::xpr::civilFromJulian(now.julianDay);
      char stamp[48];
      // Whole minutes since midnight, seconds cut off: 45296 seconds are 754 minutes, printed as
      // 12:34.
      int minutes = static_cast<int>(now.secondsOfDay / 60);
      std::snprintf(stamp, sizeof stamp, "%02d/%02d/%04d %02d:%02d", d.day, d.month, d.year, minutes / 60,
                    minutes % 60);
      Value header = Value::array(
          {Value::array({txt(company + ", CIF:" + trimRight(fiscal.isText() ? fiscal.str() : "")), txt("L")}),
           Value::array({txt(std::string("Data:") + stamp), txt("L")}),
           Value::array({txt(code + " --> " + name + " / " + period), txt("C")})});
      ValueVector layout;
      // The title is read from drdb through the registered SPLITTITLU, so drdb must stand on the
      // row's description when a row is written.
      layout.push_back(Value::array({Value::array({txt("Titlu")}), txt("E"), txt("splitTitlu(drdb->TITLU)"), txt("M"),
                                    num(50), num(0), txt(""), Value::logical(false), Value()}));
      layout.push_back(Value::array({Value::array({txt("Nr.rd.")}), txt("F"), txt("CODR"), Value(), num(0), num(0),
                                    txt(""), Value::logical(false), Value()}));
      for (const NamedColumn& c : cols) {
        ValueVector lines;
        // Uses the name and not the title, so that the number added by distinctNames shows; it
        // lands at the end of the last line.
        for (const std::string& l : wrapColumnTitle(c.name)) lines.push_back(txt(l));
        char type = c.col.type == 'N' || c.col.type == 'D' ? c.col.type : 'C';
        layout.push_back(Value::array({Value::array(std::move(lines)), txt("E"), txt(cellExpression(c)),
                                      txt(std::string(1, type)), num(std::max(1, c.col.width)),
                                      num(type == 'N' ? c.col.decimals : 0), txt(""), Value::logical(false),
                                      Value()}));
      }
      std::string error;
      // The layout names CODR without an alias, so rndb has to be the selected area while rows are
      // written.
      areas.select(areas.areaOf("rndb"));
      // The writer is called in three phases: "<" starts the file with header and layout, "-" adds
      // a row from the current records, ">" finishes it. After a failure no further phase is
      // called, and the text left in error goes to the journal.
      bool ok = print::expXlsXml("<", header, Value::array(std::move(layout)), txt(file), txt("852"), error);
      for (std::size_t i = 0; ok && i < pairs.size(); ++i) {
        drdb->goTo(pairs[i].descRecNo);
        rndb->goTo(pairs[i].dataRecNo);
        ok = print::expXlsXml("-", {}, {}, {}, {}, error);
      }
      ok = ok && print::expXlsXml(">", {}, {}, {}, {}, error);
      if (!ok) throw ExportFailure("*** " + code + " " + error);
    }
  } catch (const ExportFailure& f) {
    journalLine(f.line);
    areas.select(callerArea);
    drdb->goTo(drdbRec);
    rndb->goTo(rndbRec);
    return false;
  }
  areas.select(callerArea);
  drdb->goTo(drdbRec);
  rndb->goTo(rndbRec);
  return true;
}

// ---------------------------------------------------------------- the dialog
std::string operationTitle(char mode, std::string_view format) {
  std::string t = mode == 'S' ? "Export selectiv" : "Export situatie";
  t += " in ";
  t += format == "XLSXML" ? "Excel/Open Office (.XML)" : format == "DBF" ? "DBF" : "Excel (.XLS)";
  return t;
}

// Every format except DBF takes XML, so "XLSXML" files end in .XML.
std::string extensionOf(std::string_view format) { return format == "DBF" ? "DBF" : "XML"; }

// Why a typed target cannot be used; "" when it can.
std::string targetRefusal(const std::string& value, char mode, std::string_view format) {
  // A selective export needs an existing directory; the other mode needs a file name in an
  // existing directory. askTarget applies this both while the user types and to the final value.
  std::string path = trimBoth(value);
  if (mode == 'S') {
    std::error_code ec;
    if (path.empty() || !tools::pathLevels(path, false)) return "Cale de acces + nume fisier incorect !";
    if (!std::filesystem::is_directory(path, ec)) return "Catalog inexistent/neaccesibil !";
    return "";
  }
  if (path.empty() || !tools::pathLevels(path, false)) return "Cale de acces + nume fisier incorect !";
  std::filesystem::path p(path);
  // A path ending in a separator has an empty file name and is refused here, as are the two
  // directory names.
  if (p.filename().empty() || p.filename() == "." || p.filename() == "..") return "Nume fisier absent !";
  std::error_code ec;
  // Made absolute first because a bare name such as "A10.DBF" has no parent of its own; it is then
  // judged against the current directory.
  std::filesystem::path dir = std::filesystem::absolute(p, ec).parent_path();
  if (!std::filesystem::is_directory(dir, ec)) return "Catalog inexistent !";
  // The case of the extension does not matter. A name without one is accepted, as exportDate adds
  // it.
  std::string ext = upperAscii(p.extension().string());
  if (!ext.empty() && ext != "." + extensionOf(format)) return "Extensie fisier incorecta !";
  return "";
}

// GET_FPATH: asks the target; nullopt when the user gave up.
std::optional<std::string> askTarget(char mode, std::string_view format, const std::string& code,
                                     const std::string& name, const std::string& period, const std::string& group,
                                     const std::string& groupName) {
  // EXP_TINTA exists for this call only; the input field edits it by name, and the scope removes
  // it on every return.
  rt::xpr::PrivateScope scope;
  std::string dir = catalogueDir("bexp");
  std::string initial;
  if (!dir.empty()) initial = mode == 'S' ? dir : dir + trimBoth(code) + "." + extensionOf(format);
  // The blanks give the user room to type: the field holds 100 characters, of which the picture
  // shows part.
  initial.resize(100, ' ');
  scope.declare("EXP_TINTA", txt(initial));
  ValueVector items;
  auto say = [&](int row, int col, const std::string& text) {
    items.push_back(entry::newSayItem(row, col, constBlock(txt(text))));
  };
  Value cargoHolder;
  // The check reads the variable, not its arguments. It captures format as a view, which is sound
  // because the block is used while this call is still running.
  auto valid = nativeBlock([mode, format](std::span<const Value>) -> Value {
    rt::xpr::VarCell v = rt::xpr::findVariable("EXP_TINTA");
    std::string refusal = targetRefusal(v && v->isText() ? v->str() : "", mode, format);
    if (!refusal.empty()) ui::showMessage(ui::kLevelError, refusal, {});
    return Value::logical(refusal.empty());
  });
  int getRow;
  int getCol;
  if (mode == 'S') {
    say(0, 1, "Datele situatiilor selectate din grupa");
    say(1, 1, pad(group + " --> " + (groupName.empty() ? "???" : groupName), 66));
    say(4, 1, "se exporta in catalogul:");
    getRow = 4;
    getCol = 26;
  } else {
    say(0, 1, "Datele situatiei");
    say(1, 1, pad(code + " --> " + name, 66));
    say(2, 1, "din perioada: " + period);
    say(5, 1, "se exporta in fisierul:");
    getRow = 5;
    getCol = 25;
  }
  int status = dir.empty() ? entry::kStatusEmpty : entry::kStatusValid;
  items.push_back(entry::newGet(getRow, getCol, "EXP_TINTA", "@S42", status,
                                txt(std::string(entry::kMesF1Esc)), valid));
  auto& con = rt::term::console();
  int height = mode == 'S' ? 10 : 11;
  int width = mode == 'S' ? 71 : 70;
  // Centres the window: 25 rows and a height of 11 give top row 7. On a smaller terminal the
  // result is held at 0.
  int top = std::max(0, (con.maxRow() + 1 - height) / 2);
  int left = std::max(0, (con.maxCol() + 1 - width) / 2);
  Value w = entry::newGetWindow(txt("O"), num(top), num(left), num(top + height - 1), num(left + width - 1),
                                txt(operationTitle(mode, format)), txt("GET"), Value::array(std::move(items)), {});
  ui::begWindow(w, {});
  Value r = entry::read(w);
  ui::endWindow(w, {});
  if (!r.isLogical() || !r.logical()) return std::nullopt;
  rt::xpr::VarCell v = rt::xpr::findVariable("EXP_TINTA");
  std::string target = trimBoth(v && v->isText() ? v->str() : "");
  // The value is checked again after the window closes, so a target that does not pass is never
  // returned.
  if (!targetRefusal(target, mode, format).empty()) return std::nullopt;
  return target;
}

// The journal's first line names the operation it records; the viewer has
// the title every export journal has.
void showJournal(const std::string& path) { editors::viewFile(path, txt("Export in Excel:"), 80, 60, "L"); }

// The browse the export screen runs on; NIL outside it.
Value exportBrowse() {
  rt::xpr::VarCell v = rt::xpr::findVariable(vars::kXWfile);
  return v ? *v : Value();
}

// Shows the target directory after a selective XML export.
void showDirectory(const std::string& target) {
  std::string os = upperAscii(startup::Y_OS());
  if (os.rfind("LINUX_TS", 0) == 0) {
    std::string scat = catalogueDir("scat");
    // This line still needs the journal, so the function has to be called before exportDate clears
    // it.
    if (scat.empty()) {
      journalLine("*** scat -Nedefinit in Catalogul fisierelor");
      return;
    }
    // The station's id in the name keeps the command files of different stations apart.
    tools::OutFile cmd(scat + "EXPLOR" + startup::Y_STATID() + ".CMD");
    if (cmd.open()) {
      for (const char* line : {"[RUN]", "MODE=/MAX", "DIRECTORY=", "EXE=explorer"}) cmd.putLine(line, "\r\n");
      cmd.putLine("PARAMETERS=" + target, "\r\n");
      cmd.close("");
    }
  }
  // On a Linux station there is no explorer to start: nothing else to do.
}

// Returns true once the export has been attempted, even if every situation was refused: the
// journal holds the results. False means it never began, for want of tables, a set-up, a target or
// a journal.
bool exportDate(char mode, std::string_view format) {
  rt::dbf::WorkAreas& areas = startup::areas();
  const int callerArea = areas.selected();
  rt::xpr::ArrayPtr save = std::make_shared<ValueVector>();
  // Set up before the tables are opened, so an opening that fails partway is also undone on
  // return.
  struct Restore {
    rt::xpr::ArrayPtr save;
    rt::dbf::WorkAreas& areas;
    int area;
    ~Restore() {
      startup::Y_CLOSEALIAS({}, save);
      areas.select(area);
    }
  } restore{save, areas, callerArea};
  if (!startup::Y_USEALIAS({"grsd", "grsi", "drdb", "rndb"}, save)) return false;
  // sitb is not among the aliases opened above: the caller must have it open on the situation
  // wanted.
  Table* sitb = byAlias("sitb");
  if (!sitb || sitb->eof()) {
    ui::showMessage(ui::kLevelError, "*** Nu este selectata nici o situatie !", {});
    return false;
  }
  std::string code = trimRight(sitb->fieldText("COD"));
  std::string name = trimRight(sitb->fieldText("DENUM"));
  std::optional<std::string> period = groupPeriod(code);
  if (!period) {
    ui::showMessage(ui::kLevelError, "Grupa situatiei nu este initializata!", {});
    return false;
  }
  std::string group = code.substr(0, 1);
  std::string groupName;
  if (Table* grsd = byAlias("grsd")) {
    grsd->seek(group, false);
    if (grsd->found()) groupName = trimRight(grsd->fieldText("DENUMIRE"));
  }
  std::optional<std::string> target = askTarget(mode, format, code, name, *period, group, groupName);
  if (!target) return false;

  const std::string journalPath = catalogueDir("tmp") + "EXPSIT" + startup::Y_STATID() + ".TXT";
  tools::OutFile out(journalPath);
  // Without a journal nothing is exported, as its lines are where exportOne leaves its reasons.
  if (!out.open()) {
    ui::showMessage(ui::kLevelError, "Nu s-a reusit crearea fisierului de jurnal", {});
    return false;
  }
  journal() = &out;
  // Declared after the OutFile, so it is destroyed first: the shared pointer is cleared before the
  // object it points to goes, even when an exception leaves the function.
  struct JournalOff {
    ~JournalOff() { journal() = nullptr; }
  } journalOff;
  journalLine(operationTitle(mode, format));
  journalLine((mode == 'S' ? "Catalog destinatie: " : "Fisier destinatie: ") + *target);
  journalLine("");

  bool shown = false;
  const std::string ext = extensionOf(format);
  if (mode != 'S') {
    std::string file = *target;
    if (std::filesystem::path(file).extension().empty()) file += "." + ext;
    std::error_code ec;
    // An existing file has to be erased before the export starts; if that is refused, the old file
    // stays and the journal says so.
    if (std::filesystem::exists(file, ec) && !startup::Y_SAFEERASE(file)) {
      journalLine("*** Fisierul: " + file);
      journalLine("    exista deja, nu poate fi sters !");
    } else {
      ui::showMessage(ui::kLevelHelp, "Asteptati", {});
      if (exportOne(format, file)) {
        journalLine("    " + code + " -situatia a fost exportata");
        if (format == "XLSXML") {
          // The general command RUND opens the file; when it cannot, the
          // journal tells the user the file was written.
          *rt::xpr::declarePublic(vars::kX1) = txt(file);
          // A true result keeps the journal from being shown at the end.
          shown = commands::gcmdExec("RUND");
        }
      }
    }
  } else {
    std::string dir = *target;
    // The target cannot be empty here, since targetRefusal turns an empty path away; back()
    // depends on that.
    if (dir.back() != '/') dir += '/';
    Value w = exportBrowse();
    // The walk through the browse moves sitb, so its record is noted and put back after the loop.
    std::uint32_t current = sitb->recNo();
    // One message window for the whole selection, a line per situation.
    commands::initMsg(txt(operationTitle(mode, format)));
    commands::newMsg();
    auto& con = rt::term::console();
    bool first = true;
    for (;;) {
      // The rows are reached through the browse and not through sitb itself, so its group and
      // letter conditions apply. The first turn goes to the top, later ones go one row on, and a
      // step other than 1 ends the loop. Without a browse nothing is exported.
      bool more = w.isArray() ? (first ? entry::yfGoTop(w, entry::Mode::kSelect) : entry::yfSkip(1, w, entry::Mode::kSelect) == 1)
                              : false;
      first = false;
      if (!more || sitb->eof()) break;
      // Esc is looked for between situations, so a file is not left half-written by it; those
      // already exported remain.
      if (con.inkey(std::nullopt) == key::kEsc) {
        journalLine("");
        journalLine("*** Operatie export intrerupta de utilizator !");
        con.clearTypeAhead();
        break;
      }
      std::string c = trimRight(sitb->fieldText("COD"));
      commands::putMsg(txt(" " + c + "-" + trimRight(sitb->fieldText("DENUM"))));
      // A refused situation does not stop the rest: exportOne has already written its reason. The
      // file is named after the code, such as A10.XML.
      if (exportOne(format, dir + trimBoth(c) + "." + ext)) journalLine("    " + c + " -situatia a fost exportata");
    }
    commands::endMsg();
    sitb->goTo(current);
    if (format == "XLSXML") showDirectory(*target);
  }
  // Cleared before the file is closed, so that no later line goes to a closed journal.
  journal() = nullptr;
  out.close("");  // a journal read back by people: no end-of-file byte
  if (!shown) showJournal(journalPath);
  return true;
}

// ---------------------------------------------------------------- the screen
void showDetails(const std::string& periodText);

// An empty letter leaves the group unnarrowed. The letter must be in capitals, as the registered
// callers pass it. False means that sitb or gcmd could not be opened; otherwise the result is
// true, whatever was done on the screen.
bool opExpDat(const std::string& group, const std::string& letter) {
  rt::xpr::PrivateScope scope;
  rt::dbf::WorkAreas& areas = startup::areas();
  const int callerArea = areas.selected();
  rt::xpr::ArrayPtr save = std::make_shared<ValueVector>();
  bool opened = startup::Y_USEALIAS({"sitb"}, save, "E") && startup::Y_USEALIAS({"gcmd"}, save, "R");
  if (!opened) {
    // sitb may already be open when gcmd fails, so the closing is needed on this path too.
    startup::Y_CLOSEALIAS({}, save);
    areas.select(callerArea);
    return false;
  }
  std::string groupName;
  if (Table* grsd = byAlias("grsd")) groupName = trimRight(grsd->fieldText("DENUMIRE"));
  areas.select(areas.areaOf("sitb"));

  Value codeEq = rt::xpr::compileBlock("{|v, t| v = t}");
  // v is the value of the column and t the text sought. Only v is put in capitals, so a small
  // letter in t would never match.
  Value contains = rt::xpr::compileBlock("{|v, t| t $ UPPER(v)}");
  ValueVector cols;
  // The group condition sits on the first column: LEFT(COD, 1) must equal the group, which keeps
  // the browse within it.
  cols.push_back(entry::newFColumn(txt("G"), rt::xpr::compileBlock("{|| LEFT(COD, 1)}"), txt(""), txt("NL"), codeEq,
                                   txt(group), {}, {}, {}));
  cols.push_back(entry::newFColumn(txt("Sit."), rt::xpr::compileBlock("{|| COD}"), txt(""), txt(""), codeEq, txt(""),
                                   num(1), rt::xpr::compileBlock("{|c| Y_HCODE(c)}"), {}));
  std::string heading = "Denumire";
  // Centres the heading over 60 characters: "Denumire" has 8, so 26 blanks go before it and the
  // rest after it.
  heading = pad(std::string((60 - heading.size()) / 2, ' ') + heading, 60);
  cols.push_back(entry::newFColumn(txt(heading), rt::xpr::compileBlock("{|| LEFT(DENUM, 60)}"), txt(""), txt(""),
                                   contains, txt(""), {}, {}, {}));
  // The narrowing by letter works on VEXP: with "B", situations whose VEXP holds B or b remain.
  cols.push_back(entry::newFColumn(txt(" Operatii "), rt::xpr::compileBlock("{|| PADR(VEXP, 10)}"), txt("@X"),
                                   txt(letter.empty() ? "" : "L"), contains, txt(letter), {}, {}, {}));
  auto& con = rt::term::console();
  // The screen spans the terminal's width as the screens it opens from do:
  // an 80-column one on a wider terminal left their frame beside it.
  Value w = entry::newFileWindow(txt("-"), num(6), num(0), num(con.maxRow() - 1), num(con.maxCol()), {}, txt("FILE"),
                                 Value::array(std::move(cols)),
                                 Value::array({num(areas.areaOf("sitb")), num(2), num(1), {}}));
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys),
                    ui::newKey(num(key::kEsc), txt("Esc        - Revenire"), constBlock(Value::logical(false))));
  // Makes the browse available to exportBrowse, through which a selective export walks the same
  // rows. It has to be declared before the bar can start an export.
  scope.declare(vars::kXWfile, w);

  // The result is true whatever exportDate returned, so a failed or cancelled export leads back to
  // the screen instead of closing it.
  auto exportItem = [](char mode, const char* format) {
    return nativeBlock([mode, format](std::span<const Value>) {
      exportDate(mode, format);
      return Value::logical(true);
    });
  };
  auto xlsRefusal = nativeBlock([](std::span<const Value>) {
    ui::showMessage(ui::kLevelWarning,
                    "Utilizati program " + startup::applIdentText(startup::kIdntProduct) + " varianta Windows", {});
    return Value::logical(true);
  });
  auto pull = [&](char mode) {
    return Value::array({ui::newPCmd(txt(" Excel/Open Office (.XML)"), exportItem(mode, "XLSXML"), {}, {}),
                         ui::newPCmd(txt(" Excel             (.XLS)"), xlsRefusal, {}, {}),
                         ui::newPCmd(txt(" DBF"), exportItem(mode, "DBF"), {}, {})});
  };
  ValueVector items;
  items.push_back(ui::newBCmd(txt(" Vizualizare "), nativeBlock([](std::span<const Value>) {
                                Table* sitb = byAlias("sitb");
                                if (sitb && !sitb->eof()) showDetails("");
                                return Value::logical(true);
                              }),
                              {}, {}));
  items.push_back(ui::newBCmd(txt(" Export o situatie "), pull('1'), {}, {}));
  items.push_back(ui::newBCmd(txt(" Export selectiv "), pull('S'), {}, {}));
  // The false result is what ends the loop below; the other entries return true to stay.
  items.push_back(ui::newBCmd(txt(" Esc - revenire "), constBlock(Value::logical(false)), {}, {}));
  Value bar = ui::newMenuBar(txt("b-"), num(1), num(0), num(con.maxCol()), txt(group + "-" + groupName), txt("MENU"),
                             Value::array(items), Value::array({num(1), num(0)}));
  // Enter ends a run of the screen with true, which lets the chosen entry be executed; Esc ends it
  // with false and leaves.
  ui::setKeyInTable(ui::el(bar, ui::kWExitKeys), ui::newKey(num(key::kEnter), {}, constBlock(Value::logical(true))));
  ui::setKeyInTable(ui::el(bar, ui::kWExitKeys),
                    ui::newKey(num(key::kEsc), txt("Esc        - Revenire"), constBlock(Value::logical(false))));
  con.clearTypeAhead();
  {
    // The inner block destroys the screen before sitb is closed, because the browse works on that
    // area.
    entry::FileMenuScreen screen(w, bar, {});
    for (bool go = screen.opened(); go;) {
      Value r = screen.run();
      if (!r.isLogical() || !r.logical()) break;
      Value result = entry::runMenuChoice(bar, Value::array(items));
      // A result that is not logical counts as staying; a plain false leaves.
      go = !result.isLogical() || result.logical();
      if (go) {
        // The entry's own windows may have covered the screen. Keys typed meanwhile are thrown
        // away so that they do not start another choice.
        screen.repaint();
        con.clearTypeAhead();
      }
    }
  }
  startup::Y_CLOSEALIAS({}, save);
  areas.select(callerArea);
  return true;
}

// VIZUALIZARE: the current situation's details; PgUp / PgDn step through
// the situations.
void showDetails(const std::string&) {
  Table* sitb = byAlias("sitb");
  if (!sitb) return;
  // One turn per situation shown. PgUp and PgDn move sitb itself, so on return the browse stands
  // on the last situation viewed.
  for (;;) {
    std::string code = trimRight(sitb->fieldText("COD"));
    std::optional<std::string> period = groupPeriod(code);
    if (!period) {
      ui::showMessage(ui::kLevelError, "Grupa situatiei " + code.substr(0, 1) + " nu este initializata!", {});
      return;
    }
    ValueVector items;
    auto say = [&](int row, const std::string& text) {
      items.push_back(entry::newSayItem(row, 1, constBlock(txt(text))));
    };
    say(1, "Cod situatie: " + code);
    say(2, "Denumire:     " + trimRight(sitb->fieldText("DENUM")).substr(0, 30));
    say(3, "Perioada:     " + *period);
    say(4, "Operatii:     " + trimRight(sitb->fieldText("VEXP")));
    say(5, "Unitate de masura:   " + trimRight(sitb->fieldText("UM_DEN")));
    say(6, "Factor de conversie: " + trimRight(sitb->fieldText("UM_FCT")));
    Value w = entry::newGetWindow(txt("O"), num(7), num(1), num(18), num(78), txt("Vizualizare situatie"), txt("GET"),
                                  Value::array(std::move(items)), {});
    // These keys close the window with their own code as the result, which is how the tests below
    // tell them from the other ways of leaving.
    ui::setKeyInTable(ui::el(w, ui::kWExitKeys), ui::newKey(num(key::kPgUp), {}, constBlock(num(key::kPgUp))));
    ui::setKeyInTable(ui::el(w, ui::kWExitKeys), ui::newKey(num(key::kPgDn), {}, constBlock(num(key::kPgDn))));
    ui::begWindow(w, {});
    Value r = entry::read(w);
    ui::endWindow(w, {});
    if (r.isNumber() && rt::xpr::toInt(r.num()) == key::kPgUp) {
      sitb->skip(-1);
      // Stepping back from the first record returns to it, and PgDn likewise holds at the last, so
      // an end shows the same situation again.
      if (sitb->bof()) sitb->goTop();
      continue;
    }
    if (r.isNumber() && rt::xpr::toInt(r.num()) == key::kPgDn) {
      sitb->skip(1);
      if (sitb->eof()) sitb->goBottom();
      continue;
    }
    return;
  }
}

// ---------------------------------------------------------------- registered
std::string argText(const rt::xpr::Args& a, int n) { return a[n].isText() ? a[n].str() : std::string(); }

Value fnExpAlegere(rt::xpr::Args& a) {
  // The group comes from the current grsd record, and the one argument is the letter that narrows
  // the browse.
  Table* grsd = byAlias("grsd");
  std::string group = grsd && !grsd->eof() ? trimRight(grsd->fieldText("COD")) : "";
  rt::xpr::ArrayPtr save = std::make_shared<ValueVector>();
  std::optional<std::string> period;
  if (!group.empty() && startup::Y_USEALIAS({"grsi"}, save)) period = groupPeriod(group);
  // grsi was needed for the period alone and is released before the screen opens, also when
  // nothing was found.
  startup::Y_CLOSEALIAS({}, save);
  if (!period) {
    ui::showMessage(ui::kLevelError, "Grupa nu este initializata !", {});
    return Value::logical(false);
  }
  // The status line shows the group's period while the screen is open, and
  // again what it showed before once the period is released.
  struct StatusAgain {
    ~StatusAgain() { startup::drawProgramStatusLine(); }
  } statusAgain;
  // Declared after statusAgain and so destroyed before it: the period is gone when the status line
  // is drawn again. In the other order the line would keep showing it.
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kDatacurenta, txt(*period));
  startup::drawProgramStatusLine();
  bool ok = opExpDat(group, upperAscii(trimBoth(argText(a, 1))));
  return Value::logical(ok);
}
// The same screen with the group given as the first argument and the letter as the second, without
// the set-up check and the status line of EXP_ALEGERE.
Value fnOpExpDat(rt::xpr::Args& a) { return Value::logical(opExpDat(argText(a, 1), upperAscii(trimBoth(argText(a, 2))))); }
Value fnVizualizare(rt::xpr::Args&) {
  showDetails("");
  return Value();
}
Value fnExportDate(rt::xpr::Args& a) {
  std::string mode = upperAscii(trimBoth(argText(a, 1)));
  // Any mode other than "S" means the current situation alone.
  return Value::logical(exportDate(mode == "S" ? 'S' : '1', upperAscii(trimBoth(argText(a, 2)))));
}
// Exports without dialog or screen. It opens no tables, so sitb, drdb and rndb must already be
// open and sitb on its situation.
Value fnExportSit(rt::xpr::Args& a) {
  return Value::logical(exportSituation(upperAscii(trimBoth(argText(a, 1))), trimBoth(argText(a, 2))));
}
Value fnSplitTitlu(rt::xpr::Args& a) { return txt(splitRowTitle(argText(a, 1))); }
Value fnWrapTitle(rt::xpr::Args& a) {
  ValueVector lines;
  for (const std::string& l : wrapColumnTitle(argText(a, 1))) lines.push_back(txt(l));
  return Value::array(std::move(lines));
}
// Gives name, type, width, decimals and number for each column. distinctNames is not applied here,
// so equal names can occur, unlike in an exported file.
Value fnBldColTitle(rt::xpr::Args& a) {
  ValueVector out;
  for (const NamedColumn& c : buildColumns(upperAscii(trimBoth(argText(a, 1))))) {
    out.push_back(Value::array({txt(c.name), txt(std::string(1, c.col.type)), num(c.col.width), num(c.col.decimals),
                                num(c.col.columnNo)}));
  }
  return Value::array(std::move(out));
}
Value fnFldNameTran(rt::xpr::Args& a) { return txt(exportFieldName(upperAscii(trimBoth(argText(a, 1))), argText(a, 2))); }

// SPLITTITLU is also called by name from the XML layout in exportOne, so renaming it means
// changing that expression as well.
constexpr rt::xpr::FunctionEntry kExportFunctions[] = {
    {"EXP_ALEGERE", fnExpAlegere}, {"OP_EXPDAT", fnOpExpDat},     {"VIZUALIZARE", fnVizualizare},
    {"EXPORTDATE", fnExportDate},  {"EXPORTSIT", fnExportSit},    {"SPLITTITLU", fnSplitTitlu},
    {"WRAPTITLE", fnWrapTitle},    {"BLDCOLTITLE", fnBldColTitle}, {"FLDNAMETRAN", fnFldNameTran},
};

}  // namespace

// For formats other than DBF the title keeps its separators, which wrapColumnTitle needs later.
// For DBF, a run of other characters becomes one underscore: "Val. (lei)" gives "Val_lei_".
std::string exportFieldName(std::string_view format, std::string_view title) {
  if (format != "DBF") return trimRight(title);
  std::string out;
  for (char c : trimRight(title)) {
    bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (keep) out += c;
    else if (out.empty() || out.back() != '_') out += '_';
  }
  // The cut to ten characters can make different titles equal, which distinctNames resolves
  // afterwards.
  if (out.size() > 10) out.resize(10);
  return out;
}

std::string splitRowTitle(std::string_view title) {
  std::string t(title);
  // Brought to exactly 200 characters: longer text is cut, and shorter text is filled so that all
  // four parts can be taken.
  t.resize(kTitlePart * kTitleParts, ' ');
  std::string out;
  for (int i = 0; i < kTitleParts; ++i) {
    std::string part = trimRight(std::string_view(t).substr(static_cast<std::size_t>(i) * kTitlePart, kTitlePart));
    // The first blank part ends the title. One of 70 characters gives two lines, of 50 and 20.
    if (part.empty()) break;
    if (!out.empty()) out += "\r\n";
    out += part;
  }
  return out;
}

// A semicolon starts a new line, and a double slash puts a ruled line between two parts.
// "Sold;initial//lei" gives "Sold", "initial", seven underscores and "lei". An empty title gives
// no lines.
std::vector<std::string> wrapColumnTitle(std::string_view title) {
  std::vector<std::string> lines;
  // Runs parallel to lines, so every push to one needs a push to the other.
  std::vector<bool> rule;
  std::string current;
  std::string_view t = title;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == ';') {
      lines.push_back(trimRight(current));
      rule.push_back(false);
      current.clear();
    } else if (t[i] == '/' && i + 1 < t.size() && t[i + 1] == '/') {
      lines.push_back(trimRight(current));
      rule.push_back(false);
      // The ruled line is a placeholder for now, as its length is not known until all the text
      // lines are.
      lines.emplace_back();
      rule.push_back(true);
      current.clear();
      // Steps over the second slash; a single slash is ordinary text.
      ++i;
    } else {
      current += t[i];
    }
  }
  lines.push_back(trimRight(current));
  rule.push_back(false);
  // Parts left empty by a leading or doubled separator are not lines.
  std::vector<std::string> out;
  std::vector<bool> outRule;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Ruled lines are empty at this stage too, so the flag is tested first to keep them.
    if (!rule[i] && trimBoth(lines[i]).empty()) continue;
    out.push_back(lines[i]);
    outRule.push_back(rule[i]);
  }
  // Measured on the text lines that were kept, so the rule is as long as the longest of them; with
  // no text at all it is empty.
  std::size_t longest = 0;
  for (std::size_t i = 0; i < out.size(); ++i)
    if (!outRule[i]) longest = std::max(longest, out[i].size());
  for (std::size_t i = 0; i < out.size(); ++i)
    if (outRule[i]) out[i] = std::string(longest, '_');
  return out;
}

// The entry for other code, with the same needs as exportOne: the three tables open and sitb on
// the situation. The reason for a false result reaches a journal only while exportDate is running.
bool exportSituation(std::string_view format, const std::string& file) { return exportOne(format, file); }

// Must run before a command or expression calls one of these functions by name, including the XML
// layout's own use of SPLITTITLU.
void RegisterExport() { rt::xpr::registerFunctions(kExportFunctions); }

}  // namespace app
