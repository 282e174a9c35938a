// The three listings of the field editor: the complete description, the
// calculation formulas and the export formulas of one export file.
#include "definitions/cmpsedit_int.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "definitions/cmpfrec.hpp"
#include "definitions/datafilereg.hpp"
#include "definitions/defrec.hpp"
#include "print/print.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/xsales.hpp"
#include "startup/ylogop.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/dictrec.hpp"
#include "tables/tablemod.hpp"
#include "tables/xaccesb.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace vars = rt::xpr::vars;

namespace definitions {

using namespace tables::kit;
using namespace cmpsedit_parts;
using rt::xpr::Args;
using rt::xpr::padRight;
using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace dbf = rt::dbf;
namespace key = rt::term::key;

namespace {

// A listing column under three caption lines of box characters; the first
// one opens the box. wrap: the text breaks at blanks.
Value boxColumn(const std::string& heading, std::function<std::string()> value, bool first, bool last, bool wrap) {
  // Each column draws only its right edge, so neighbouring columns share one vertical bar; the
  // first column adds the left edge of the box as well.
  constexpr char kV = '\xB3', kTL = '\xDA', kTR = '\xBF', kBL = '\xC0', kBR = '\xD9', kTT = '\xC2', kBT = '\xC1';
  // The rule is as long as the heading, so the blanks inside a heading count towards the width of
  // the box. A heading that carries its own \xB3 gets an unbroken rule above and below that inner
  // bar.
  const std::string rule(heading.size(), kBoxH);
  std::string top = rule + (last ? kTR : kTT), mid = heading + kV, bottom = rule + (last ? kBR : kBT);
  if (first) {
    top = kTL + top;
    mid = kV + mid;
    bottom = kBL + bottom;
  }
  // The text is fetched each time the block runs, so it follows the record being printed. The
  // first column puts a blank before its text to make up for the left edge its captions carry.
  Value block = nativeFn([value, first](std::span<const Value>) { return Value::text((first ? " " : "") + value()); });
  return print::newColumn(Value::array({Value::text(top), Value::text(mid), Value::text(bottom)}), block, {},
                          wrap ? Value::text(" ") : Value());
}

// Reads the record cmps stands on at the time of the call, so whoever moves cmps decides what the
// columns show. Gives "" when the table cannot be opened.
std::string field(const char* name) {
  dbf::Table* t = openTable("cmps");
  return t ? t->fieldText(name) : "";
}
// A table that does not open and a field that is absent both give 0, the same as a stored zero.
int fieldNumber(const char* name) {
  dbf::Table* t = openTable("cmps");
  const int p = t ? t->fieldPos(name) : 0;
  return p > 0 ? rt::xpr::toInt(t->getNumber(p)) : 0;
}
bool fieldFlag(const char* name) {
  dbf::Table* t = openTable("cmps");
  const int p = t ? t->fieldPos(name) : 0;
  return p > 0 && t->getLogical(p);
}
// Right-aligns to at least width characters: str(8, 3) gives "  8", while a longer number is kept
// whole and widens the result.
std::string str(int v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*d", width, v);
  return buf;
}
// The test on from is needed because substr throws when the start lies past the end; short texts
// give "" instead.
std::string slice(const std::string& s, size_t from, size_t n) { return from < s.size() ? s.substr(from, n) : ""; }

// The two halves of a formula as the full description prints them.
std::string formulaHalves(const std::string& label, const std::string& text) {
  // Labels are 10 characters, so label and half make 60, exactly the width of the formula heading.
  // The blank after them is where the column breaks to the next line.
  std::string out = label + padRight(slice(text, 0, 50), 50) + " ";
  const std::string rest = padRight(slice(text, 50, 50), 50);
  // The second half, characters 51 to 100, takes a line only when it is not blank. Its 10 leading
  // blanks stand in for the label, so both halves line up.
  if (!trimRight(rest).empty()) out += std::string(10, ' ') + rest + " ";
  return out;
}

// Builds one long text that the wrapping column cuts into lines: each piece is padded to 31, the
// 30 characters of the heading and a blank to break at. Changing the heading's width means
// changing these numbers too.
std::string description() {
  const std::string t = field("TIP");
  const std::string type = t == "C"   ? "Cod"
                           : t == "T" ? "Text"
                           : t == "F" ? "Cimp"
                           : t == "N" ? "Numeric"
                           : t == "D" ? "Data calendaristica"
                                      : "?";
  std::string out = field("DENUM") + " " + padRight(type, 31);
  // A numeric field with LGE 8 and LGZ 2 prints "Latime.zecimale:  8.2"; other types print the
  // width alone.
  std::string width = std::string("Latime") + (t == "N" ? ".zecimale" : "") + ":" + str(fieldNumber("LGE"), 3);
  if (t == "N") width += "." + str(fieldNumber("LGZ"), 1);
  out += padRight(width, 31) + padRight("Cimp conditie:  " + field("COND"), 31);
  if (!trimRight(field("RUBR")).empty()) out += padRight("Rubrica:         " + field("RUBR"), 31);
  if (!trimRight(field("FISN")).empty()) out += padRight("Fis.nomenclator: " + field("FISN"), 31);
  out += fieldFlag("DESCH") ? "Deschis" : "Inchis";
  return out;
}

// A listing printed through the print dialog over what the browse shows.
void printListing(const std::string& title, ValueVector columns, ValueVector groups, int offset,
                  const std::function<void(print::PrintDesign&)>& more = {}) {
  // X_OPER and X_OPRINT are declared inside this scope, so the early return below also drops them
  // and leaves the caller's values alone. X_OPER is set to "P" before the access test runs.
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kXOper, Value::text("P"));
  scope.declare(vars::kXOprint);
  if (!tables::accessTest("P", "")) return;
  print::PrintDesign design;
  design.titles = Value::array({Value::text(title)});
  design.columns = Value::array(std::move(columns));
  design.groups = Value::array(std::move(groups));
  design.offsetOdd = offset;
  design.offsetEven = offset;
  // Only the current file's fields: a browse restricts the walk to what it
  // shows; without one the walk starts on the file's first field.
  const std::string code = currentFileCode();
  // The walk goes on while COMP begins with the current file's code and ends at the first other
  // record or at the end of cmps.
  design.whileBlock = nativeFn([code](std::span<const Value>) {
    dbf::Table* t = openTable("cmps");
    return Value::logical(t && !t->eof() && t->fieldText("COMP").rfind(code, 0) == 0);
  });
  design.beforeBlock = nativeFn([code](std::span<const Value>) {
    dbf::Table* t = openTable("cmps");
    // With a browse the position is left as it is. Without one, a file that has no fields sends
    // cmps past its last record, so the while block is false at once and no field is printed.
    if (t && !recordVar(vars::kXWfile).isArray() && !seekPrefix(*t, code, "COMP")) t->goTo(t->recCount() + 1);
    return Value{};
  });
  // Runs after the default blocks are in place, so a listing can wrap them, and before the print
  // object is built from the design.
  if (more) more(design);
  Value obj = print::newPrint(design);
  // Has to come before printing: the dotted rule of the complete listing reads the page width from
  // X_OPRINT.
  rt::xpr::assignVariable(vars::kXOprint, obj);
  AreaKeeper keep;
  // The group expressions "!EOF()" and "COMP" name no table, so they are resolved in the selected
  // area, which must be cmps.
  startup::areas().select("cmps");
  print::printList(obj, {}, {}, recordVar(vars::kXWfile));
}

// The expression stays true on every record printed, so its value never changes and the whole
// listing forms a single group.
Value wholeListing() { return print::newGroup({}, {}, rt::xpr::compileAsBlock("!EOF()"), Value::logical(false)); }

std::string listingTitle(const std::string& what) { return "Lista de cimpuri / " + fileName() + " / " + what; }

}  // namespace

bool cmpsedit_parts::completeListing() {
  auto width = std::make_shared<int>(0);
  ValueVector cols{boxColumn(
                       " Cimp ", [] { return field("COMP"); }, true, false, false),
                   boxColumn("   Denumire/caracteristici    ", description, false, false, true),
                   boxColumn(
                       "       Ferestre/liste       ",
                       [] {
                         // Each label of 8 and text of 20 fills the 28 characters of the heading,
                         // with one blank to break at. The last line is a ruler numbering the 20
                         // text positions above it.
                         return "Fisier :" + padRight(field("FF"), 21) + "Articol:" + padRight(field("FG"), 21) +
                                "Liste  :" + padRight(field("LL"), 21) + "        12345678901234567890";
                       },
                       false, false, true),
                   boxColumn(
                       "      Titluri       ",
                       [] {
                         std::string out = padRight(slice(field("TF"), 0, 20), 20) + " " + padRight(field("TG"), 20);
                         for (const char* f : {"TL1", "TL2", "TL3", "TL4"})
                           out += " " + padRight(slice(field(f), 0, 20), 20);
                         // Trimming drops the blank titles at the end, so they add no empty lines;
                         // a blank title between two filled ones keeps its line.
                         return trimRight(out);
                       },
                       false, false, true),
                   boxColumn(
                       "                          Formule                           ",
                       [] {
                         return formulaHalves("FORM:INI: ", field("FINI")) +
                                formulaHalves("     VAL: ", field("FVAL")) + calculationListing(field("COMP"));
                       },
                       false, true, true)};
  // Each field closes with a dotted rule as wide as the listing.
  Value rule = nativeFn([width](std::span<const Value> a) -> Value {
    // The width is read while printing, because the print object does not exist yet when this
    // block is made. Without an object the width is 0 and the rule is empty.
    Value obj = recordVar(vars::kXOprint);
    int w = obj.isArray() ? rt::xpr::toInt(ui::elNum(obj, print::kPWidth)) : 0;
    (void)a;
    std::string line;
    // Each step adds two characters, a blank and a dash: a width of 80 gives 39 steps and a rule
    // of 78.
    for (int i = 0; i < w / 2 - 1; ++i) line += std::string(" ") + kBoxH;
    return Value::text(line);
  });
  // The outer group spans the listing; the inner one changes with COMP and so brings the rule in
  // once for each field.
  ValueVector groups{wholeListing(), print::newGroup({}, rule, rt::xpr::compileAsBlock("COMP"), Value::logical(false))};
  printListing(listingTitle("descriere completa"), std::move(cols), std::move(groups), 8);
  return true;
}

bool cmpsedit_parts::formulasListing() {
  ValueVector cols{boxColumn(
                       " Cimp ", [] { return field("COMP"); }, true, false, false),
                   boxColumn(
                       "           Denumire           ", [] { return field("DENUM"); }, false, false, false),
                   boxColumn(
                       std::string("            Conditie            ") + '\xB3' +
                           "                                Formule                                 ",
                       [] {
                         std::string out;
                         const std::string fini = field("FINI"), code = trimRight(field("COMP"));
                         const std::string f = trimBoth(fini);
                         // An initial formula counts as special only if it is not blank, not just
                         // the field's own code and does not start with 0; "0" and "0.5" are both
                         // passed over.
                         if (!f.empty() && f != code && f[0] != '0') {
                           // The caption takes 33 characters and the formula 72, together the 105
                           // of the double heading. The 33 blanks below keep the continuation
                           // under the formula.
                           out += "INITIALIZARE SPECIALA          = " + padRight(slice(fini, 0, 72), 72) + " ";
                           const std::string rest = slice(fini, 72, std::string::npos);
                           if (!trimRight(rest).empty()) out += std::string(33, ' ') + padRight(rest, 72);
                         }
                         const std::string fg = field("FG");
                         if (fg.find('M') != std::string::npos || fg.find('C') != std::string::npos)
                           out += padRight("MODIFICABIL MANUAL", 106);
                         return out + formulaListing(field("COMP"));
                       },
                       false, true, true)};
  printListing(listingTitle("formule de calcul"), std::move(cols), {wholeListing()}, 0);
  return true;
}

bool cmpsedit_parts::exportListing(const std::string& expIn) {
  // The code is compared with FEXP and joined to COMP as a key, so it must have its full two
  // characters.
  const std::string exp = padRight(expIn, 2);
  dbf::Table* cmps = openTable("cmps");
  dbf::Table* cmpf = openTable("cmpf");
  if (!cmps || !cmpf) return true;
  std::string expName;
  // For a code that is not registered the name stays empty and the listing is still printed.
  if (int n = findDataFile(exp); n > 0) expName = ui::elText(dataFileEntry(n), kDfName);
  std::vector<std::string> titles;
  { titles = exportTitles(exp, false); }
  const std::string fileCode = currentFileCode();
  // Forward from the current field to the first one with an export formula for exp.
  auto seekForward = [cmps, cmpf, exp, fileCode] {
    // The current record is tested first, so a caller that has finished with a field must skip it
    // before calling. On success cmpf is left on that field's first formula for exp.
    for (; !cmps->eof() && cmps->fieldText("COMP").rfind(fileCode, 0) == 0; cmps->skip(1)) {
      const std::string prefix = cmps->fieldText("COMP") + exp;
      if (seekFormulas(*cmpf, prefix)) return;
    }
    // With no more fields to show, cmps goes past its end, which stops the while block.
    if (!cmps->eof()) cmps->goTo(cmps->recCount() + 1);
  };
  // Both are shared by the column blocks and the before block. The " Cimp " column sets firstLine
  // and the next two read it, so it must stay ahead of them and be evaluated once a row: a second
  // call would find the same code and blank it.
  auto firstLine = std::make_shared<bool>(true);
  auto last = std::make_shared<std::string>();
  ValueVector cols{
      boxColumn(
          " Cimp ",
          [cmps, firstLine, last] {
            const std::string comp = cmps->fieldText("COMP");
            *firstLine = comp != *last;
            *last = comp;
            return *firstLine ? comp : std::string(6, ' ');
          },
          true, false, false),
      boxColumn(
          "      Denumire      ",
          [cmps, firstLine] { return *firstLine ? slice(cmps->fieldText("DENUM"), 0, 20) : std::string(); }, false,
          false, false),
      boxColumn(
          " C.cond ",
          [cmps, firstLine, exp] {
            // The field name is made from the code, "E1" giving "E1COND". Its presence is checked
            // first, so a code without a condition field leaves the column empty.
            const std::string c = cmps->fieldPos(exp + "COND") > 0 ? cmps->fieldText((exp + "COND").c_str()) : "";
            return *firstLine && !trimRight(c).empty() ? c + " =" : std::string();
          },
          false, false, false),
      boxColumn(
          " Val. conditie ", [cmpf] { return slice(cmpf->fieldText("TIPF"), 0, 15); }, false, false, false),
      boxColumn(
          std::string("        Titlu       ") + '\xB3' + "             Formula 1              " + '\xB3' +
              "             Formula 2              ",
          [cmpf, titles] { return exportOperandTable(titles, cmpf->fieldText("FCALC")); }, false, true, true)};
  auto moreArgs = [cmps, cmpf, exp, seekForward, last](print::PrintDesign& design) {
    // A printed row is one formula, not one field: cmpf advances first, and cmps moves only when
    // the formulas of its field for exp run out. A field with three formulas takes three rows.
    // This needs cmpf ordered so that they stand together.
    design.skipBlock = nativeFn([cmps, cmpf, exp, seekForward](std::span<const Value>) {
      cmpf->skip(1);
      if (cmpf->eof() || cmpf->fieldText("COMP") + cmpf->fieldText("FEXP") != cmps->fieldText("COMP") + exp) {
        cmps->skip(1);
        seekForward();
      }
      return Value{};
    });
    // The default before block is kept here before being replaced, since the new one still calls
    // it to find the file's first field.
    Value firstField = design.beforeBlock;
    // The order matters: last is cleared so that the first row shows its field code, cmps is
    // positioned, and only then does the search move on to a field that has formulas.
    design.beforeBlock = nativeFn([firstField, seekForward, last](std::span<const Value>) {
      last->clear();
      rt::xpr::evalBlock(firstField);
      seekForward();
      return Value{};
    });
  };
  AreaKeeper keep;
  // The walk moves both tables, so their records are noted here and put back below, also when the
  // access test stops the listing.
  const std::uint32_t atS = cmps->recNo(), atF = cmpf->recNo();
  printListing(listingTitle("formule de export: " + expName), std::move(cols),
               {wholeListing(), print::newGroup({}, {}, rt::xpr::compileAsBlock("COMP"), Value::logical(false))}, 0,
               moreArgs);
  cmps->goTo(atS);
  cmpf->goTo(atF);
  return true;
}

}  // namespace definitions
