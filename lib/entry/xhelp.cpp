// Help screens of the column filters (module XHELP): the F1 helps that the
// predicates' columns show, through Y_HELP by name, and the two pickers that
// fill a filter (or a get) by pushing keys: Y_HLOGIC (yes/no) and Y_HLIST.
#include <algorithm>

#include "entry/entry_int.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/registry.hpp"
#include "ui/menu.hpp"
#include "ui/screen.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"

namespace entry {
namespace {

namespace key = rt::term::key;
using rt::xpr::Args;
using rt::xpr::FunctionEntry;
using ui::arr;
using ui::con;
using ui::lgc;
using ui::num;
using ui::txt;

// Shared end of the help functions below: the caller's first two arguments go unchanged to
// ui::showHelp along with the title and lines. The answer is .T. in every case, so it tells a
// script nothing about how the help was left.
Value showHelp(Args& a, const char* title, std::vector<std::string> lines) {
  ValueVector v;
  for (auto& l : lines) v.push_back(txt(l));
  ui::showHelp(a[1], a[2], txt(title), arr(std::move(v)));
  return lgc(true);
}

// In the example lines of these helps \x1a is one character, the arrow of the DOS character set.
// Keep the space after it: a hex escape takes in every hex digit that follows, so "\x1aA19X" would
// swallow the A and the 19.
Value fnHDot(Args& a) {
  return showHelp(a, "SELECTARE DUPA MODEL",
                  {"    Selecteaza liniile in  care cimpul incepe cu", "secventa introdusa ca filtru. In pozitia in care",
                   "in filtru este punct (.), in cimp poate fi orice", "caracter.                                       ", "",
                   "Ex.  A19X  A29Y  B19Z  \x1a filtru A.9. \x1a  A19X, A29Y"});
}
// The third argument adds the lines about ~ only when it is a logical .T.; NIL or any other type
// gives the plain help.
Value fnHCar(Args& a) {
  std::vector<std::string> l = {"    Selecteaza liniile in  care cimpul incepe cu", "secventa  introdusa  ca  filtru,  tinind cont de",
                                "urmatoarele caractere speciale:", "    * - inlocuieste orice caracter din coloana ",
                                "    # - inlocuieste orice caracter din coloana ", "        in afara de spatiu (' ')"};
  if (a[3].isLogical() && a[3].logical()) l.push_back("    ~ - selecteaza cheile de ultimul nivel");
  l.push_back("");
  l.push_back("Ex.  302  3021  3028  \x1a 302* \x1a 3021, 3028; 302# \x1a 3021, 3028");
  // Same test as above, made a second time so that the rule for ~ stays with the other special
  // characters and its example comes after the blank line and the general example.
  if (a[3].isLogical() && a[3].logical()) l.push_back("     3  30  301     \x1a 3~ \x1a 301");
  return showHelp(a, "SELECTARE DUPA MODEL", l);
}
Value fnHDate(Args& a) {
  return showHelp(a, "SELECTARE DATA",
                  {"    Selecteaza liniile in care  cimpul incepe cu", "secventa introdusa ca filtru. In pozitia in care",
                   "in filtru este punct (.), in cimp poate fi orice", "caracter.                                       ", "",
                   "Ex.1.  filtre pentru:", "       Zi   - 02, 02/, 02/12, 02/12/, 02/12/90",
                   "       Luna - ../12, ../12/, ../12/90         ", "       An   - ...../90                        ", "",
                   "Ex.2.  01/12/90  05/11/90  \x1a ...12/ \x1a 01/12/90"});
}
Value fnHNum(Args& a) {
  return showHelp(a, "SELECTARE NUMAR",
                  {"    Selecteaza numai liniile in care cimpul satisface", "conditia introdusa in filtru.                        ",
                   "    Conditia incepe  cu unul din  semnele =, #, >, <.", "In functie de semn se listeaza liniile in care cimpul",
                   "este  egal ( ex. =100),  este  diferit  (ex. #100),  ", "este  mai mare ( ex. >100),  este  mai mic (ex. <100)",
                   "decit  numarul introdus ca filtru.                   ", "", "Ex.  50  100  250  \x1a >100 \x1a 250"});
}
Value fnHEqNe(Args& a) {
  return showHelp(a, "SELECTARE DUPA CONDITIE",
                  {"Daca filtrul incepe cu semnul:               ", "    = se afiseaza liniile in care cimpul este",
                   "      exact egal cu restul filtrului;        ", "    # se afiseaza liniile in care cimpul este",
                   "      diferit de restul filtrului;           ", "In caz contrar  se afiseaza  liniile  in care",
                   "      cimpul incepe cu fitrul introdus.      ", "", "Ex.  SURUB  SURUBELNITA  \x1a =SURUB \x1a SURUB"});
}
Value fnHCode(Args& a) {
  return showHelp(a, "SELECTARE COD SAU NUME",
                  {"    Selecteaza liniile in care cimpul incepe", "cu sirul de caractere introdus ca filtru.   ", "",
                   "Ex.  ALBASTRU  ALB  NEGRU  \x1a ALB \x1a ALBASTRU, ALB"});
}
Value fnHName(Args& a) {
  return showHelp(a, "SELECTARE NUME",
                  {"    Selecteaza liniile in care  cimpul contine,", "incepind cu oricare pozitie, sirul de caractere",
                   "introdus ca filtru.                            ", "", "Ex.  PRESA  RESOU  ROTOR  \x1a RES \x1a PRESA, RESOU"});
}

// The pickers are pull-downs (the system's pick list) in the HELP palette:
// Up/Down move, Enter, a click or a line's shortcut chooses, Esc abandons.
// Returns the chosen 1-based line, 0 when abandoned.
int pickLine(const Value& rowV, const Value& colV, const std::string& title, const std::vector<std::string>& labels,
             const std::vector<char>& shortcuts) {
  ValueVector lines;
  for (size_t i = 0; i < labels.size(); ++i) {
    // The shortcut list may be shorter than the labels. A missing or zero shortcut becomes NIL,
    // and the cast keeps codes above 127 from turning negative.
    char sc = i < shortcuts.size() ? shortcuts[i] : 0;
    lines.push_back(ui::newPCmd(txt(labels[i]), {}, {}, sc ? num(static_cast<unsigned char>(sc)) : Value{}));
  }
  Value pd = ui::newPullDown(txt("O"), rowV.isNumber() ? rowV : Value{}, colV.isNumber() ? colV : Value{}, {},
                             title.empty() ? Value{} : txt(title), txt("HELP"), arr(std::move(lines)), arr({num(1)}));
  // One constant .T. block serves Enter and both mouse keys, so each of them ends the pull-down
  // with the result tested below.
  Value accept = ui::constBlock(lgc(true));
  ui::setKeyInTable(el(pd, ui::kWExitKeys), ui::newKey(num(key::kEnter), txt("Enter      - Selectare optiune"), accept));
  for (int k : {key::kLeftDown, key::kLeftDouble}) ui::setKeyInTable(el(pd, ui::kWExitKeys), ui::newKey(num(k), {}, accept));
  Value r = ui::popupWindow(pd, {});
  // Anything but a logical .T., NIL included, counts as abandoned, and the line the bar stood on
  // is then ignored.
  if (!(r.isLogical() && r.logical())) return 0;
  int line = intOr(el(el(pd, ui::kWParams), 1), 0);
  // Callers index their own lists with the result minus 1, so a number outside the labels is
  // turned into 0. With no labels at all every number fails this test.
  return line >= 1 && line <= static_cast<int>(labels.size()) ? line : 0;
}

// Goes through unsigned char so that letters from 128 to 255 give positive key codes.
void pushText(const std::string& s) {
  for (unsigned char ch : s) con().stuffKey(ch);
}

Value fnHLogic(Args& a) { return lgc(pickYesNo(a[1], a[2], a[3], a[4])); }

}  // namespace

// The heading is the title, else the column's heading with " ?" ("Activ   " becomes "Activ ?"),
// else a fixed text. The keys are pushed whatever window is active, and no Enter follows them, so
// the user still confirms the field.
bool pickYesNo(const Value& row, const Value& col, const Value& column, const Value& title) {
  std::string text = title.isText()    ? title.str()
                     : column.isArray() ? ui::trim(elText(column, kCHeading)) + " ?"
                                        : "Selectare DA sau NU";
  int k = pickLine(row, col, text, {"D - da", "N - nu"}, {'d', 'n'});
  if (k == 0) return false;
  // Ctrl-Y has to be queued ahead of the letter, since the field reads the keys in this order and
  // would otherwise delete the new answer. Abandoning returns before this point and leaves the
  // field as it was.
  con().stuffKey(key::kCtrlY);
  con().stuffKey(k == 1 ? 'D' : 'N');
  return true;
}

// Each choice is an array: label in element 1, value to type in element 2, optional shortcut in
// element 4. The answer is the 1-based line picked, or 0.
int pickChoice(const Value& row, const Value& col, const Value& column, const Value& title, const Value& choices) {
  std::vector<std::string> labels;
  std::vector<char> shortcuts;
  std::vector<std::string> values;
  if (choices.isArray())
    for (const auto& ch : *choices.arr()) {
      // Skipped entries get no line, so the answer counts lines shown: with {A, NIL, B}, picking B
      // gives 2. The three lists grow together to keep the same index.
      if (!ch.isArray()) continue;
      labels.push_back(elText(ch, 1));
      const Value& v = el(ch, 2);
      // A NIL value types nothing after Ctrl-Y; a value that is not text is typed in its display
      // form.
      values.push_back(v.isText() ? v.str() : v.isNil() ? "" : rt::xpr::displayValue(v));
      std::string sc = ch.arr()->size() >= 4 ? elText(ch, 4) : "";
      // Only the first character counts, in lower case: "Da" gives 'd'. std::tolower needs the
      // unsigned cast, as a negative char is undefined there.
      shortcuts.push_back(sc.empty() ? 0 : static_cast<char>(std::tolower(static_cast<unsigned char>(sc[0]))));
    }
  std::string heading = title.isText() ? title.str() : column.isArray() ? ui::trim(elText(column, kCHeading)) : "";
  int k = pickLine(row, col, heading, labels, shortcuts);
  if (k == 0) return 0;
  // Looked up only after pickLine has returned, because the keys are meant for the window that
  // asked and not for the pull-down.
  Value active = ui::activeWindow();
  char type = ui::windowType(active);
  // A filter gets the text without Enter, so it can still be edited; a get window also gets Enter,
  // which completes the field. Other window types get no keys, yet the line number is still
  // returned for the caller to use.
  if (type == 'f' || isFileWindow(active)) {
    con().stuffKey(key::kCtrlY);
    pushText(values[static_cast<size_t>(k - 1)]);
  } else if (type == 'g') {
    con().stuffKey(key::kCtrlY);
    pushText(values[static_cast<size_t>(k - 1)]);
    con().stuffKey(key::kEnter);
  }
  return k;
}

namespace {

Value fnHList(Args& a) {
  int k = pickChoice(a[1], a[2], a[3], a[4], a[5]);
  // The sixth argument receives the line number, 0 when abandoned, which lets a script act on the
  // choice itself; the function's own result only says whether one was made.
  a.assign(6, num(k));
  return lgc(k != 0);
}

constexpr FunctionEntry kFunctions[] = {
    {"Y_HDOT", fnHDot},   {"Y_HCAR", fnHCar},   {"Y_HDATE", fnHDate},   {"Y_HNUM", fnHNum},   {"Y_HEQNE", fnHEqNe},
    {"Y_HCODE", fnHCode}, {"Y_HNAME", fnHName}, {"Y_HLOGIC", fnHLogic}, {"Y_HLIST", fnHList},
};

}  // namespace

void registerHelpFunctions() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace entry
