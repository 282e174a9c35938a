// The official balance-sheet files: UNITATE.DBF (the declaring company) and
// DATE.DBF (the declared amounts) of the declaration program, in the
// directory of catalogue entry bfin. OP_EXPDGFPJ refills them from the
// company record and the computed situations of the chosen group (the
// current grsd record). Both files are the declaration program's: only the
// fields named here are touched, and a file holding another company is
// emptied only after the user agreed.
#include "app/compute/expdgfpj.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "editors/ymemo.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workareas.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/xsales.hpp"
#include "startup/yvrmbeg.hpp"
#include "tools/textio.hpp"
#include "ui/userintf.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"
#include "runtime/xpr/text.hpp"

namespace app {

using rt::xpr::trimBoth;

using rt::dbf::Table;
using rt::xpr::Value;

namespace {

// Refills the declaration program's two tables from the current group, with fnOpExpDgfpj directing
// the work. It checks that grsi holds the group, opens both tables, puts in the company's
// identification when its fiscal code is not found in both, and hands DATE.DBF to fillAmounts.
// There the name of an amount field is itself the address of a source cell, which cellAmount looks
// up in rndb. Both tables must stand on the company's record before the amounts are written,
// because the writes go to the current record. The outcome travels in AmountsFilled and is
// reported after the tables are committed and closed.
std::string pad(std::string_view s, std::size_t width) {
  std::string out(s.substr(0, width));
  out.resize(width, ' ');
  return out;
}
// Keeps the digits and drops the rest, so a fiscal code "RO 1234" becomes "1234". A sign or
// decimal point is lost too: "-1.5" gives "15".
std::string digitsOf(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c >= '0' && c <= '9') out += c;
  return out;
}
// Text that does not parse gives 0, the same as a real zero. Where the difference matters,
// numericText checks the shape of the text first.
double numberOf(std::string_view text) {
  Value v = rt::xpr::parseNumber(trimBoth(text));
  return v.isNumber() ? v.num() : 0;
}
// A cell text that is wholly a number (blanks around it allowed).
bool numericText(std::string_view text, double* value) {
  std::string t = trimBoth(text);
  if (t.empty()) return false;
  // One leading sign is stepped over; a second one, as in "+-5", meets the refusal in the loop.
  std::size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  bool digit = false, point = false;
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9') {
      digit = true;
    } else if (t[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // A lone sign or a lone point passes the loop and is refused here. On a refusal *value is left
  // as the caller set it.
  if (!digit) return false;
  *value = numberOf(t);
  return true;
}

// A company field that is not text comes back as an empty string, so callers need no type check of
// their own.
std::string companyText(const char* fieldName) {
  Value v = startup::companyField(fieldName);
  return v.isText() ? v.str() : std::string();
}


// Writes a value into a field of the declaration program's table by the
// field's own type; a field the table does not have is passed over.
bool putText(Table& t, const char* name, std::string_view text) {
  int pos = t.fieldPos(name);
  // A missing field counts as success, so the chain of identification writes goes on; false is
  // kept for a write that failed.
  if (!pos) return true;
  // A numeric field takes just the digits of the text: "RO123" is stored as 123, and a text
  // without digits as 0.
  if (t.field(pos).type == 'N') return t.putNumber(pos, numberOf(digitsOf(text))).ok();
  return t.putString(pos, trimBoth(text)).ok();
}
bool putNumber(Table& t, int pos, double value) { return t.putNumber(pos, value).ok(); }

// Walks the table from its first record, so no index is needed. On success the table stays on the
// record found, which is where fillAmounts will write; otherwise it is left at the end and the
// caller must reposition it. A table without CODI counts as not holding the company.
bool locateCodi(Table& t, double codi) {
  int pos = t.fieldPos("CODI");
  if (!pos) return false;
  for (t.goTop(); !t.eof(); t.skip(1))
    if (t.getNumber(pos) == codi) return true;
  return false;
}

// The options window before another company's files are overwritten.
bool askOverwrite(const std::string& held) {
  Value lines = Value::array({Value::text(" "), Value::text("In baza de date TAVRIN sint datele: "), Value::text(held),
                              Value::text(" "), Value::text("Suprascrieti ?")});
  Value w = ui::newOptions(Value::text("OW"), Value(), Value(), Value(), Value::text("WARNING"),
                           Value::array({lines, Value::array({Value::text(" Da "), Value::text(" Abandon ")})}),
                           Value::array({Value::number(2)}));
  Value r = ui::popupWindow(w, {});
  // Agreement needs both a window closed with true and button 1, " Da "; " Abandon " or leaving
  // the window gives false.
  return r.isLogical() && r.logical() && ui::elNum(ui::el(w, ui::kWParams), ui::kOButton, 0) == 1;
}

// Owns the work areas it opens and closes them when it goes out of scope. If the second file
// cannot be opened, the first is therefore still released.
class OpenedHere {
 public:
  ~OpenedHere() {
    for (int area : areas_) startup::areas().closeArea(area);
  }
  // Takes a free area and selects it before opening the file there; area 0 means none is free. An
  // area is recorded only after the open succeeded, so the destructor does not touch others. The
  // selection is not put back here: fnOpExpDgfpj does that at its end.
  bool open(const std::string& path, const char* alias, const char* user) {
    int area = startup::areas().freeArea();
    if (area == 0) return false;
    startup::areas().select(area);
    if (!startup::Y_NETUSE(path, "E", std::nullopt, user, alias)) return false;
    areas_.push_back(area);
    return true;
  }

 private:
  std::vector<int> areas_;
};

// What the filling of DATE.DBF did, field by field.
struct AmountsFilled {
  int fields = 0;                       // amount fields of DATE.DBF
  int filled = 0;                       // given a cell's value
  std::vector<std::string> noRow;       // no row of their situation: 0
  std::vector<std::string> noValue;     // the cell has no value ("?"): left as they were
  std::vector<std::string> notNumeric;  // the cell is not a number: left as they were
};

// The state decides what happens to the field: kNumber is written, kNoRow writes 0, and the other
// two leave the field alone and list its name.
enum class CellState { kNoRow, kNumber, kText, kNoValue };

// The cell of one DATE.DBF field: row `row` of the situation, column c.
CellState cellAmount(Table& rndb, const std::string& situation, const std::string& row, char column, double* value) {
  rndb.setOrder(1);
  // The key is two codes of four characters, blank-filled: situation "A10" and row "012" are
  // sought as "A10 012 ". Without the padding the row code would start at the wrong place in the
  // key.
  rndb.seek(pad(situation, 4) + pad(row, 4), false);
  if (!rndb.found() || rndb.eof()) return CellState::kNoRow;
  // TR has one mark per column. Padding it to 15 keeps the index below inside the string even when
  // the text is shorter; column '3' reads mark 2. The caller must pass '1' to '9'.
  const std::string flags = pad(rndb.fieldText("TR"), 15);
  if (flags[static_cast<std::size_t>(column - '1')] == '?') return CellState::kNoValue;
  std::string cell = rndb.fieldText((std::string("C0") + column).c_str());
  // A blank cell without the "?" mark ends as kText, not as zero, because numericText refuses
  // empty text.
  return numericText(cell, value) ? CellState::kNumber : CellState::kText;
}

// Writes into the current record of DATE.DBF, so the caller positions it first and commits it
// afterwards. Every amount field ends in exactly one group: fields equals filled plus the sizes of
// the three lists.
AmountsFilled fillAmounts(Table& date, Table& rndb, const std::string& group) {
  AmountsFilled done;
  int first = 0;
  for (int i = 1; i <= date.fieldCount(); ++i) {
    const std::string& n = date.field(i).name;
    // The amounts begin at the first field named F, two characters and an underscore; fields
    // before it are never examined for filling.
    if (n.size() >= 4 && n[0] == 'F' && n[3] == '_') {
      first = i;
      break;
    }
  }
  // All counts stay 0, which declarationReport turns into its own line about missing amount
  // fields.
  if (first == 0) return done;
  for (int i = first; i <= date.fieldCount(); ++i) {
    const rt::dbf::FieldInfo& f = date.field(i);
    const std::string& n = f.name;
    // Fields of another shape among the amounts are not ours to fill.
    if (f.type != 'N' || n.size() < 8 || n[3] != '_' || n[7] < '1' || n[7] > '9') continue;
    ++done.fields;
    // Worked name: with group "A", F10_0123 means situation "A10", row "012", column '3', so the
    // figure is in C03 of that row.
    std::string situation = group + n.substr(1, 2);
    std::string row = n.substr(4, 3);
    double value = 0;
    CellState state = cellAmount(rndb, situation, row, n[7], &value);
    // Row codes may be stored without the leading zero: "012" is tried again as "12". One zero is
    // dropped and no more, so "001" is retried as "01", not as "1".
    if (state == CellState::kNoRow && row[0] == '0') state = cellAmount(rndb, situation, row.substr(1), n[7], &value);
    switch (state) {
      case CellState::kNumber:
        putNumber(date, i, value);
        ++done.filled;
        break;
      case CellState::kNoRow:
        // The 0 is written, not skipped, so that an amount from an earlier filling does not
        // survive for a row that no longer exists.
        putNumber(date, i, 0);
        done.noRow.push_back(n);
        break;
      case CellState::kNoValue: done.noValue.push_back(n); break;
      case CellState::kText: done.notNumeric.push_back(n); break;
    }
  }
  return done;
}

// The names joined, a line of at most `width` characters each.
void nameLines(std::vector<std::string>& out, const std::vector<std::string>& names, std::size_t width) {
  std::string line = "   ";
  for (const std::string& n : names) {
    // The added 1 is the joining blank. A line longer than its three-blank indent already holds a
    // name, so a name too long for the width still gets a line. With names of eight characters and
    // width 78, eight fit.
    if (line.size() > 3 && line.size() + 1 + n.size() > width) {
      out.push_back(line);
      line = "   ";
    }
    line += (line.size() > 3 ? " " : "") + n;
  }
  if (line.size() > 3) out.push_back(line);
}

}  // namespace

// Works from plain counts and lists, with no table or window. An empty list adds neither heading
// nor blank line.
std::vector<std::string> declarationReport(int fields, int filled, const std::vector<std::string>& noRow,
                                           const std::vector<std::string>& noValue,
                                           const std::vector<std::string>& notNumeric) {
  std::vector<std::string> out;
  out.push_back("DATE.DBF: " + std::to_string(filled) + " din " + std::to_string(fields) +
                " campuri de sume completate din situatii.");
  if (fields == 0) out.push_back("DATE.DBF nu are campuri de sume (F<ss>_<rrr><c>).");
  if (!noRow.empty()) {
    out.push_back("");
    out.push_back("Campuri fara rind in situatii (primesc 0): " + std::to_string(noRow.size()));
    nameLines(out, noRow, 78);
  }
  if (!noValue.empty()) {
    out.push_back("");
    out.push_back("Campuri cu celula fara valoare (marcata \"?\"), necompletate: " + std::to_string(noValue.size()));
    nameLines(out, noValue, 78);
  }
  if (!notNumeric.empty()) {
    out.push_back("");
    out.push_back("Campuri cu celula nenumerica, necompletate: " + std::to_string(notNumeric.size()));
    nameLines(out, notNumeric, 78);
  }
  // Zeros written for missing rows do not count as filled, so this warning also appears when every
  // field was set to 0.
  if (fields > 0 && filled == 0) {
    out.push_back("");
    out.push_back("ATENTIE ! Nicio suma nu a fost preluata: declaratia nu este completa.");
  }
  return out;
}

namespace {

// Writes the report into the station's journal TMP/EXPDGFPJ<station>.TXT
// and shows it, so the user knows what the file holds before taking it.
void showReport(const AmountsFilled& done) {
  const int slot = startup::slotOf("tmp");
  // Without a tmp entry the directory is empty and the journal is written under its bare name in
  // the current directory.
  const std::string dir = slot ? startup::slotInfo(slot).dir : std::string();
  const std::string path = dir + "EXPDGFPJ" + startup::Y_STATID() + ".TXT";
  std::string text;
  for (const std::string& l : declarationReport(done.fields, done.filled, done.noRow, done.noValue, done.notNumeric))
    text += l + "\r\n";
  // A failed journal does not undo the filling: DATE.DBF is already committed and OP_EXPDGFPJ
  // still returns true.
  if (!tools::writeWholeFile(path, text)) {
    ui::showMessage(ui::kLevelError, "Eroare la crearea fisierului " + path + " !", Value::number(0));
    return;
  }
  editors::viewFile(path, Value::text("Completare DATE.DBF:"), 80, 60, "L");
}

// Returns true only when both tables were committed. A missing set-up, missing files, a failed
// open or write and a refusal by the user all give false, with the caller's work area selected
// again.
Value fnOpExpDgfpj(rt::xpr::Args&) {
  rt::dbf::WorkAreas& areas = startup::areas();
  int callerArea = areas.selected();
  Table* grsd = areas.byAlias("grsd");
  // The group is read from the grsd record the caller stands on; if grsd is not open the group is
  // empty and ends in the refusal below.
  std::string group = grsd ? trimBoth(grsd->fieldText("COD")) : "";
  double codi = numberOf(digitsOf(companyText("COD_FISCAL")));

  rt::xpr::ArrayPtr save = std::make_shared<rt::xpr::ValueVector>();
  bool setUp = false;
  if (!group.empty() && startup::Y_USEALIAS({"grsi"}, save)) {
    Table* grsi = areas.byAlias("grsi");
    grsi->setOrder(1);
    grsi->seek(group, false);
    setUp = grsi->found() && !grsi->eof();
  }
  // Runs whether or not the opening succeeded, with the same array that Y_USEALIAS received; the
  // two calls belong together.
  startup::Y_CLOSEALIAS({}, save);
  areas.select(callerArea);
  if (!setUp) {
    ui::showMessage(ui::kLevelError, "Grupa nu este initializata !", {});
    return Value::logical(false);
  }

  int slot = startup::slotOf("bfin");
  std::string dir = slot ? startup::slotInfo(slot).dir : "";
  std::error_code ec;
  std::string unitPath = dir + "UNITATE.DBF", datePath = dir + "DATE.DBF";
  // The error_code form does not throw: a path that cannot be examined counts as absent.
  if (dir.empty() || !std::filesystem::exists(unitPath, ec) || !std::filesystem::exists(datePath, ec)) {
    ui::showMessage(ui::kLevelError, "UNITATE.DBF sau DATE.DBF absent in: " + dir, {});
    return Value::logical(false);
  }

  bool ok = false;
  AmountsFilled done;
  {
    OpenedHere opened;
    if (opened.open(unitPath, "bfinU", "Fisier: UNITATE.DBF (DGFPJ)") &&
        opened.open(datePath, "bfinD", "Fisier: DATE.DBF (DGFPJ)")) {
      Table& unit = *areas.byAlias("bfinU");
      Table& date = *areas.byAlias("bfinD");
      // Both tables must hold the company. If one lacks it, both are emptied and identified anew,
      // so they cannot end up describing different companies.
      bool known = locateCodi(unit, codi) && locateCodi(date, codi);
      bool write = true;
      if (!known) {
        // The search left a table at its end, so both go back to the top before being tested for
        // content.
        unit.goTop();
        date.goTop();
        // Either file holding anything (another company's declaration) is
        // emptied only when the user agrees.
        if (!unit.eof() || !date.eof()) {
          std::string heldCodi = !unit.eof() ? unit.fieldText("CODI") : date.fieldText("CODI");
          std::string heldName = !unit.eof() ? unit.fieldText("DENI") : "";
          write = askOverwrite(trimBoth(heldCodi) + " - " + trimBoth(heldName));
        }
        if (write) {
          ui::showMessage(ui::kLevelHelp, "Creare UNITATE.DBF, DATE.DBF cu date de identificare, asteptati !", {});
          // The chain stops at the first failure. The appended blank record becomes the current
          // one, into which the identification and then the amounts are written.
          write = unit.zap().ok() && date.zap().ok() && unit.appendBlank().ok() && date.appendBlank().ok();
          const std::pair<const char*, const char*> identification[] = {
              {"CAEN", "COD_CAEN"}, {"CODI", "COD_FISCAL"}, {"DENI", "SH_NAME"},     {"LOCAF", "LOCALITATE"},
              {"STRADAF", "STRADA"}, {"NRF", "NR"},          {"BLF", "BLOC"},        {"SCF", "SCARA"},
              {"APF", "AP"},         {"TELF", "TELEFON"},    {"REGCOMF", "COD_REGCOM"}, {"ADMINF", "NAME1"},
              {"INTOCMITF", "NAME3"}};
          for (const auto& [field, source] : identification) {
            if (!write) break;
            std::string value = companyText(source);
            // A numeric TELF takes the number parsed from the whole text, while putText would
            // first pick out the digits. A TELF of another type goes through putText.
            if (std::string_view(field) == "TELF") {
              int pos = unit.fieldPos("TELF");
              if (pos && unit.field(pos).type == 'N') {
                write = unit.putNumber(pos, numberOf(value)).ok();
                continue;
              }
            }
            write = putText(unit, field, value);
          }
          // CODI in DATE.DBF is what locateCodi compares on the next run, so without it the
          // company would not be recognised.
          write = write && putText(date, "CAEN", companyText("COD_CAEN")) &&
                  putText(date, "CODI", companyText("COD_FISCAL"));
        }
      }
      // Reached directly when the company was already known: its identification stays as it is and
      // the amounts alone are renewed.
      if (write) {
        ui::showMessage(ui::kLevelHelp, "Completare DATE.DBF cu date de tavrin, asteptati !", {});
        rt::xpr::ArrayPtr rndbSave = std::make_shared<rt::xpr::ValueVector>();
        if (startup::Y_USEALIAS({"rndb"}, rndbSave)) {
          done = fillAmounts(date, *areas.byAlias("rndb"), group);
          ok = unit.commit().ok() && date.commit().ok();
        }
        startup::Y_CLOSEALIAS({}, rndbSave);
      }
    }
  }
  areas.select(callerArea);
  if (ok) showReport(done);
  return Value::logical(ok);
}

constexpr rt::xpr::FunctionEntry kDeclarationFunctions[] = {{"OP_EXPDGFPJ", fnOpExpDgfpj}};

}  // namespace

void RegisterDeclarationFiles() { rt::xpr::registerFunctions(kDeclarationFunctions); }

}  // namespace app
