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

#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workareas.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/xsales.hpp"
#include "startup/yvrmbeg.hpp"
#include "ui/userintf.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"
#include "runtime/xpr/text.hpp"

namespace app {

using rt::xpr::trimBoth;

using rt::dbf::Table;
using rt::xpr::Value;

namespace {

std::string pad(std::string_view s, std::size_t width) {
  std::string out(s.substr(0, width));
  out.resize(width, ' ');
  return out;
}
std::string digitsOf(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c >= '0' && c <= '9') out += c;
  return out;
}
double numberOf(std::string_view text) {
  Value v = rt::xpr::parseNumber(trimBoth(text));
  return v.isNumber() ? v.num() : 0;
}
// A cell text that is wholly a number (blanks around it allowed).
bool numericText(std::string_view text, double* value) {
  std::string t = trimBoth(text);
  if (t.empty()) return false;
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
  if (!digit) return false;
  *value = numberOf(t);
  return true;
}

std::string companyText(const char* fieldName) {
  Value v = startup::companyField(fieldName);
  return v.isText() ? v.str() : std::string();
}


// Writes a value into a field of the declaration program's table by the
// field's own type; a field the table does not have is passed over.
bool putText(Table& t, const char* name, std::string_view text) {
  int pos = t.fieldPos(name);
  if (!pos) return true;
  if (t.field(pos).type == 'N') return t.putNumber(pos, numberOf(digitsOf(text))).ok();
  return t.putString(pos, trimBoth(text)).ok();
}
bool putNumber(Table& t, int pos, double value) { return t.putNumber(pos, value).ok(); }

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
  return r.isLogical() && r.logical() && ui::elNum(ui::el(w, ui::kWParams), ui::kOButton, 0) == 1;
}

class OpenedHere {
 public:
  ~OpenedHere() {
    for (int area : areas_) startup::areas().closeArea(area);
  }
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

// The amount of one DATE.DBF field: the cell of row rrr (or, for a row
// beginning with "0", of its last two characters), column c.
bool cellAmount(Table& rndb, const std::string& situation, const std::string& row, char column, double* value,
                bool* found) {
  rndb.setOrder(1);
  rndb.seek(pad(situation, 4) + pad(row, 4), false);
  *found = rndb.found() && !rndb.eof();
  if (!*found) return false;
  std::string cell = rndb.fieldText((std::string("C0") + column).c_str());
  return numericText(cell, value);
}

void fillAmounts(Table& date, Table& rndb, const std::string& group) {
  int first = 0;
  for (int i = 1; i <= date.fieldCount(); ++i) {
    const std::string& n = date.field(i).name;
    if (n.size() >= 4 && n[0] == 'F' && n[3] == '_') {
      first = i;
      break;
    }
  }
  if (first == 0) return;
  for (int i = first; i <= date.fieldCount(); ++i) {
    const rt::dbf::FieldInfo& f = date.field(i);
    const std::string& n = f.name;
    // Fields of another shape among the amounts are not ours to fill.
    if (f.type != 'N' || n.size() < 8 || n[3] != '_' || n[7] < '1' || n[7] > '9') continue;
    std::string situation = group + n.substr(1, 2);
    std::string row = n.substr(4, 3);
    double value = 0;
    bool found = false;
    bool numeric = cellAmount(rndb, situation, row, n[7], &value, &found);
    if (!found && row[0] == '0') numeric = cellAmount(rndb, situation, row.substr(1), n[7], &value, &found);
    if (found && !numeric) continue;  // a text cell: the field keeps its value
    putNumber(date, i, found ? value : 0);
  }
}

Value fnOpExpDgfpj(rt::xpr::Args&) {
  rt::dbf::WorkAreas& areas = startup::areas();
  int callerArea = areas.selected();
  Table* grsd = areas.byAlias("grsd");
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
  if (dir.empty() || !std::filesystem::exists(unitPath, ec) || !std::filesystem::exists(datePath, ec)) {
    ui::showMessage(ui::kLevelError, "UNITATE.DBF sau DATE.DBF absent in: " + dir, {});
    return Value::logical(false);
  }

  bool ok = false;
  {
    OpenedHere opened;
    if (opened.open(unitPath, "bfinU", "Fisier: UNITATE.DBF (DGFPJ)") &&
        opened.open(datePath, "bfinD", "Fisier: DATE.DBF (DGFPJ)")) {
      Table& unit = *areas.byAlias("bfinU");
      Table& date = *areas.byAlias("bfinD");
      bool known = locateCodi(unit, codi) && locateCodi(date, codi);
      bool write = true;
      if (!known) {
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
          write = unit.zap().ok() && date.zap().ok() && unit.appendBlank().ok() && date.appendBlank().ok();
          const std::pair<const char*, const char*> identification[] = {
              {"CAEN", "COD_CAEN"}, {"CODI", "COD_FISCAL"}, {"DENI", "SH_NAME"},     {"LOCAF", "LOCALITATE"},
              {"STRADAF", "STRADA"}, {"NRF", "NR"},          {"BLF", "BLOC"},        {"SCF", "SCARA"},
              {"APF", "AP"},         {"TELF", "TELEFON"},    {"REGCOMF", "COD_REGCOM"}, {"ADMINF", "NAME1"},
              {"INTOCMITF", "NAME3"}};
          for (const auto& [field, source] : identification) {
            if (!write) break;
            std::string value = companyText(source);
            if (std::string_view(field) == "TELF") {
              int pos = unit.fieldPos("TELF");
              if (pos && unit.field(pos).type == 'N') {
                write = unit.putNumber(pos, numberOf(value)).ok();
                continue;
              }
            }
            write = putText(unit, field, value);
          }
          write = write && putText(date, "CAEN", companyText("COD_CAEN")) &&
                  putText(date, "CODI", companyText("COD_FISCAL"));
        }
      }
      if (write) {
        ui::showMessage(ui::kLevelHelp, "Completare DATE.DBF cu date de tavrin, asteptati !", {});
        rt::xpr::ArrayPtr rndbSave = std::make_shared<rt::xpr::ValueVector>();
        if (startup::Y_USEALIAS({"rndb"}, rndbSave)) {
          fillAmounts(date, *areas.byAlias("rndb"), group);
          ok = unit.commit().ok() && date.commit().ok();
        }
        startup::Y_CLOSEALIAS({}, rndbSave);
      }
    }
  }
  areas.select(callerArea);
  return Value::logical(ok);
}

constexpr rt::xpr::FunctionEntry kDeclarationFunctions[] = {{"OP_EXPDGFPJ", fnOpExpDgfpj}};

}  // namespace

void RegisterDeclarationFiles() { rt::xpr::registerFunctions(kDeclarationFunctions); }

}  // namespace app
