/*
 * Builds the entry form for one type definition as an ordered array of labels and fields whose
 * rows, checks and pickers depend on TFL_ORD. Field values live in named variables, so the checks
 * and help actions run after the form is built and read the current values by name. Some fields
 * are also stored under holder variables, which lets the check of one field switch another between
 * entry and display. typeDefinitionForm picks the frame, collects the items and returns the window
 * object. Formula, field code, heading and letter checks return a message, and an empty message
 * means the value is accepted.
 */
#include "definitions/tflform.hpp"

#include <functional>

#include "definitions/datafilereg.hpp"
#include "definitions/defcodes.hpp"
#include "definitions/deflists.hpp"
#include "definitions/defrec.hpp"
#include "entry/getsys.hpp"
#include "print/print.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"
#include "tables/tablemod.hpp"
#include "ui/menu.hpp"

namespace vars = rt::xpr::vars;

namespace definitions {

using namespace tables::kit;
using rt::xpr::Args;
using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace dbf = rt::dbf;

// A holder is a variable containing a field object. If it does not hold an object yet, the call
// does nothing, so checks may name a holder without testing it first.
void setHolderStatus(const char* holder, int status) {
  Value g = recordVar(holder);
  if (g.isObject()) entry::setGetStatus(g, status, false, true);
}
// Reads the status back from the field's cargo array. kCargoStatus counts from 1, hence the
// subtraction. The result is 0 when the holder has no object, the cargo is missing or too short,
// or the element is not a number.
int holderStatus(const char* holder) {
  Value g = recordVar(holder);
  Value cargo;
  if (!g.isObject() || !g.obj()->getMember("cargo", cargo) || !cargo.isArray() ||
      cargo.arr()->size() < entry::kCargoStatus)
    return 0;
  const Value& s = (*cargo.arr())[entry::kCargoStatus - 1];
  return s.isNumber() ? rt::xpr::toInt(s.num()) : 0;
}
// Applies the status the field already has, so its look is renewed without changing whether it can
// be entered. A status of 0 means nothing usable was found and is skipped.
void redisplayHolder(const char* holder) {
  if (int s = holderStatus(holder); s > 0) setHolderStatus(holder, s);
}

namespace {

// Gives "" for a variable that is not text, so callers that index the first character must pad the
// result first.
std::string varText(const std::string& name) {
  Value v = recordVar(name);
  return v.isText() ? v.str() : "";
}
using rt::xpr::padRight;
// Turns a message-producing check into a valid clause. The check is copied into the closure
// because it runs long after the building function has returned; for the same reason, checks must
// capture by value.
Value valid(std::function<std::string()> check) {
  return nativeFn([check](std::span<const Value>) { return Value::logical(refuse(check())); });
}
Value action(std::function<void()> fn) {
  return nativeFn([fn](std::span<const Value>) {
    fn();
    return Value{};
  });
}

std::string fileCode() { return padRight(varText(vars::kTflFis), 2); }

// ---- the shared checks
Value formulaCheck(const char* var) {
  // Copies the name into a string that the closure owns, so the later call does not depend on the
  // caller's pointer.
  const std::string v = var;
  return valid([v] { return formulaValid(varText(v)) ? "" : "Formula eronata !"; });
}
// A field of this file (by the cmps lookup), "" when it is one.
std::string fieldRefusal(const std::string& code, const char* missing, const char* foreign) {
  // A blank code is accepted because these fields are optional. Otherwise the code must exist in
  // cmps, and it must also start with the current file's code: with file code "AB", "AB0001"
  // passes if it exists, while an existing "CD0001" returns the foreign message.
  if (trimRight(code).empty()) return "";
  dbf::Table* cmps = openTable("cmps");
  bool found = false;
  if (cmps) {
    AreaKeeper keep;
    // The lookup moves the record pointer of cmps, which other code may be using, so the position
    // is noted here and restored after the comparison.
    const std::uint32_t at = cmps->recNo();
    Value name, nb;
    // The lookup result alone is not relied on: the record it stopped at must carry exactly the
    // requested code, padded to 6 characters.
    found = lookupCmps(padRight(code, 6), &name, &nb) && cmps->fieldText("COMP") == padRight(code, 6);
    cmps->goTo(at);
  }
  // This also covers the case where cmps could not be opened, since found then stays false.
  if (!found) return missing;
  return code.rfind(trimRight(fileCode()), 0) == 0 ? "" : foreign;
}
Value fieldPick(int top, int left, int bottom) {
  return action([top, left, bottom] {
    fieldPickList(Value::number(top), Value::number(left), Value::number(bottom), Value::logical(true), fileCode());
  });
}
Value filterFieldCheck() {
  return valid([] {
    const std::string code = varText(vars::kTflFilc);
    if (std::string e = fieldRefusal(code, "Cimp conditie inexistent !", "Cimp conditie inexistent !"); !e.empty())
      return e;
    // A filter value has no meaning without a filter field, so clearing the field also blanks the
    // value. The redisplay is needed because the variable changes behind the field already on
    // screen.
    if (trimRight(code).empty() && !trimRight(varText(vars::kTflFilv)).empty()) {
      setRecordVar(vars::kTflFilv, Value::text(std::string(100, ' ')));
      redisplayHolder(vars::kGetnFilv);
    }
    return std::string();
  });
}
Value groupFieldCheck(const char* var) {
  const std::string v = var;
  return valid([v] { return fieldRefusal(varText(v), "Cimp inexistent !", "Cimp eronat !"); });
}

// ---- the option pickers: each item types its letter into the field
bool optionPicker(const std::string& title, const std::vector<std::pair<std::string, char>>& items, bool centred) {
  // Each item captures this local by reference, so the items are only valid while this function is
  // running. It stays false if the menu is left without a choice.
  bool chosen = false;
  ValueVector lines;
  for (const auto& [caption, letter] : items) {
    const char c = letter;
    lines.push_back(ui::newPCmd(Value::text(caption), nativeFn([c, &chosen](std::span<const Value>) {
                                  // The letter goes into the keyboard buffer instead of the
                                  // variable, so it reaches the field as if typed and passes
                                  // through its picture and valid clause.
                                  rt::term::console().stuffKeys({static_cast<unsigned char>(c)});
                                  chosen = true;
                                  return Value::logical(true);
                                }),
                                {}, {}));
  }
  auto& con = rt::term::console();
  int top = 5, left = 10;
  Value right;
  if (centred) {
    // Centres a box 73 columns wide and 6 rows high. With maxRow 24 and maxCol 79 this gives top
    // 9, left 3 and right 75. Uncentred menus keep 5 and 10 and leave the right edge unset.
    top = (con.maxRow() + 1 - 6) / 2;
    left = (con.maxCol() + 1 - 73) / 2;
    right = Value::number(left + 72);
  }
  runPullDown(top, Value::number(left), right, title, "HELP", lines, "Enter      - Selectare optiune");
  return chosen;
}
Value picker(std::string title, std::vector<std::pair<std::string, char>> items, bool centred = false) {
  return nativeFn(
      [title, items, centred](std::span<const Value>) { return Value::logical(optionPicker(title, items, centred)); });
}

// ---- the list kinds offered
struct ListKinds {
  std::string label;
  std::string letters;
  std::string shown;  // as the refusal names them
};
// Label, accepted letters and refusal text are built side by side so they stay in step; a new kind
// must be added to all three. The letters are "LCEXP", or "LCEXDP" when TDOC_MODE is a logical
// true. The label's length also sets the entry column in list().
ListKinds listKinds() {
  ListKinds k{"Lista, Centralizator, Extras", "LCE", "L,C,E"};
  k.label += ", eXcel/openoffice";
  k.letters += "X";
  k.shown += ",X";
  Value tdoc = recordVar(vars::kTdocMode);
  if (tdoc.isLogical() && tdoc.logical()) {
    k.label += ", Document";
    k.letters += "D";
    k.shown += ",D";
  }
  k.label += " sau Programat:";
  k.letters += "P";
  k.shown += " sau P";
  return k;
}

std::string countText(bool width) {
  const std::string ord = padRight(varText(vars::kTflOrd), 1);
  // Read when called, not when the form is built, so the shown figure follows the variable. A
  // value that is not a number counts as 0.
  Value v = recordVar(width ? "TFL_LAT" : "TFL_NCOL");
  return countDisplay(ord, v.isNumber() ? rt::xpr::toInt(v.num()) : 0, width);
}

}  // namespace

// Blank text is valid, which makes formula fields optional. Otherwise only the type result "UE" is
// refused; other results pass, so this is a check of the expression's form and not of its result
// type.
bool formulaValid(const std::string& text) { return trimBoth(text).empty() || rt::xpr::typeOfText(text) != "UE"; }
Value formulaHelp(const std::string& kinds) {
  return action([kinds] {
    rt::xpr::callFunctionOr("HLP_FORMULE", ValueVector{Value::number(3), Value::number(3), Value::text(kinds)}, {});
  });
}

// Adds a scroll width when the tfl field is longer than the space left on the row. With maxCol 79
// and col 21, room is 57, so a 100-character field gets "@XS57" while a 50-character one keeps
// "@X". If tfl cannot be opened or lacks the field, the picture is returned unchanged.
std::string longFieldPicture(int col, const std::string& field, const std::string& picture) {
  std::string p = picture.empty() ? "@X" : picture;
  dbf::Table* t = openTable("tfl");
  const int pos = t ? t->fieldPos(field) : 0;
  const int room = rt::term::console().maxCol() - 1 - col;
  if (pos > 0 && t->field(pos).len > room) p += "S" + std::to_string(room);
  return p;
}

// A heading is a series of formulas separated by semicolons, each checked alone. "a;;b" is checked
// as "a", "" and "b"; the empty piece passes because blank formulas are valid. The first bad piece
// ends the scan.
std::string headingRefusal(const std::string& heading) {
  size_t from = 0;
  for (;;) {
    const size_t semi = heading.find(';', from);
    const std::string piece = heading.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
    if (!formulaValid(piece)) return "Eroare de sintaxa !";
    if (semi == std::string::npos) return "";
    from = semi + 1;
  }
}

std::string operationLettersRefusal(const std::string& value, const std::string& allowed) {
  if (!optionLettersValid(value, allowed)) return "Operatii eronate !";
  // The exclusions belong to the file and record operations, recognised by "F" among the allowed
  // letters. The record window also uses A and N, but with other meanings and without F, so they
  // may be combined freely there.
  if (allowed.find('F') != std::string::npos) {
    auto has = [&](char c) { return value.find(c) != std::string::npos; };
    if (has('F') && has('A')) return "Operatiile \"F\" si \"A\" se exclud reciproc !";
    if (has('D') && has('N')) return "Operatiile \"D\" si \"N\" se exclud reciproc !";
  }
  return "";
}

namespace {

// Where the type definition form stands and its title, by the kind of
// definition (TFL_ORD): each kind has the height its items need.
struct TypeFormFrame {
  int top = 1;
  int bottom = 0;
  std::string title;
};

// Expects ord to have at least one character. The height is centred on the screen: with maxRow 24,
// kind "7" with height 14 gets rows 5 to 18, and kind "1" with height 23 gets rows 1 to 23.
TypeFormFrame typeFormFrame(const std::string& ord) {
  auto& con = rt::term::console();
  const Value entryValue = dataFileEntry(currentDataFile());
  // kDfName counts from 1, so the array size is tested before the shifted index is used. The title
  // simply ends without a file name when the entry is missing or not text.
  const std::string fileName =
      entryValue.isArray() && entryValue.arr()->size() >= kDfName && (*entryValue.arr())[kDfName - 1].isText()
          ? trimRight((*entryValue.arr())[kDfName - 1].str())
          : "";
  struct Kind {
    char ord;
    int height;
    const char* title;
  };
  static const Kind kKinds[] = {{' ', 10, "TIP OPERATIE / "},
                                {'0', 19, "TIP OPERATIE / "},
                                {'1', 23, "TIP OPERATIE / "},
                                {'2', 16, "TIP FEREASTRA FISIER / "},
                                {'3', 18, "TIP FEREASTRA ARTICOL / "},
                                {'5', 22, "TIP LISTA / "},
                                {'7', 14, "TIP EXPORT / "}};
  TypeFormFrame frame;
  // These defaults remain for a kind absent from the table: almost the full screen height and the
  // neutral title.
  frame.bottom = con.maxRow() - 1;
  std::string title = "TIP / ";
  for (const Kind& k : kKinds) {
    if (k.ord != ord[0]) continue;
    frame.top = (con.maxRow() + 1 - k.height) / 2;
    frame.bottom = frame.top + k.height - 1;
    title = k.title;
  }
  frame.title = operationPrefix() + title + fileName;
  return frame;
}

// The items of the type definition form, in the order the form visits them:
// the common head, then the items of the definition's kind.
class TypeFormItems {
 public:
  TypeFormItems(bool changing, int status) : changing_(changing), st_(status) {}

  // Moves the items out, so call it once, after the last item has been added.
  ValueVector take() { return std::move(items_); }

  // Rows 0-2: type and number, name, and the user groups of the kinds that have them.
  void head(const std::string& ord, int nrStatus) {
    // The number has its own status, separate from the other fields, because it can be locked
    // while they are being edited.
    say(0, 2, "Tip/nr. :");
    say(0, 12, varText(vars::kTflTip));
    say(0, 21, "/");
    get(0, 23, vars::kTflNr, "!!", nrStatus,
        nativeFn([](std::span<const Value>) { return Value::logical(tflNumberValid()); }));
    say(1, 2, "Denumire:");
    get(1, 12, vars::kTflDenum, "@x", st_);
    if (ord == "1" || ord == "2" || ord == "3" || ord == "5") {
      say(2, 2, "Grupe utilizator: DA:");
      get(2, 24, "TFL_GRUT_DA", "@!", st_);
      say(2, 32, "NU:");
      get(2, 36, "TFL_GRUT_NU", "@!", st_);
    }
  }

  // Kind " ": an operation of one action.
  void operation() {
    say(4, 2, "Actiune:");
    formula(4, 12, vars::kTflOper1, "cfa");
  }

  // Kinds "0" and "1": operations on the file and on each record ("1" with
  // its operation letters and explanations).
  void recordOperation(bool withLetters) {
    say(4, 2, "Filtru tip cimp");
    say(5, 2, " cimp   : xxxxxx =");
    filterField(5, 12);
    say(6, 2, " valoare:");
    filterValue(6, 12);
    // First row of the formula block. It is 7 without letters; the letters on row 7 and
    // explanations on rows 8 to 11 push it to 12. The formulas then take rows r+1 to r+6, so 8 to
    // 13 or 13 to 18.
    int r = 7;
    if (withLetters) {
      say(7, 2, "Operatii:");
      get(7, 12, vars::kTflTipf, "XXXXX", st_,
          valid([] { return operationLettersRefusal(varText(vars::kTflTipf), "RFADN- "); }),
          picker("TIP OPERATII", {{"R  - numai citire (fara rescriere)", 'R'},
                                  {"F  - numai pe fisier", 'F'},
                                  {"A  - numai pe articol", 'A'},
                                  {"D  - implicit Da", 'D'},
                                  {"N  - implicit Nu", 'N'},
                                  {"-  - fara confirmare", '-'}}));
      say(8, 2, "Explic. :");
      const char* expl[] = {"TFL_EXPL1", "TFL_EXPL2", "TFL_EXPL3", "TFL_EXPL4"};
      for (int i = 0; i < 4; ++i) get(8 + i, 12, expl[i], "@x", st_);
      r = 12;
    }
    say(r, 2, "Formule");
    say(r + 1, 2, "-fisier :");
    formula(r + 1, 12, vars::kTflOper1, "cfa");
    say(r + 2, 2, "-articol:");
    const char* opers[] = {vars::kTflOper2, "TFL_OPER3", "TFL_OPER4", "TFL_OPER5"};
    for (int i = 0; i < 4; ++i) formula(r + 2 + i, 12, opers[i], "cfa");
    say(r + 6, 2, "-fisier :");
    formula(r + 6, 12, "TFL_OPER6", "cfa");
  }

  // Kind "2": a file window, or a help window that returns a key.
  void fileWindow() {
    filter(4, "Filtru cimp    : xxxxxx =", 2, "       valoare :");
    say(6, 2, "Tip fereastra  :");
    get(6, 19, vars::kTflTipf, "X", st_, valid([] {
          // Padding guarantees that t[0] exists even when the variable is empty.
          const std::string t = padRight(varText(vars::kTflTipf), 1);
          if (std::string("Hh ").find(t[0]) == std::string::npos) return std::string("Operatie eronata!");
          // Only a help window returns a key.
          if (t[0] == ' ') {
            // Leaving the help kinds discards the key formula as well as locking its field, so a
            // plain file window cannot keep an old key. Choosing H or h opens the field again.
            setRecordVar(vars::kTflOper1, Value::text(std::string(100, ' ')));
            setHolderStatus(vars::kGetnOper1, entry::kStatusDisplay);
          } else {
            setHolderStatus(vars::kGetnOper1, entry::kStatusValid);
          }
          return std::string();
        }),
        picker("TIP FEREASTRA", {{"   - fereastra de fisier", ' '},
                                 {"H  - fereastra de ajutor principala", 'H'},
                                 {"h  - fereastra ajutor de ajutor secundara", 'h'}}));
    say(7, 2, "Coloana inceput:");
    get(7, 19, vars::kTflNflut, "@Z 9", st_);
    say(8, 2, "Cheie returnata:");
    const char first = padRight(varText(vars::kTflTipf), 1)[0];
    // The starting status must agree with what the kind check would set, since that check has not
    // run yet when the form opens. Outside editing and adding the field stays display only,
    // whatever the kind.
    Value key = get(8, 19, vars::kTflOper1, longFieldPicture(21, "OPER1"),
                    changing_ && (first == 'H' || first == 'h') ? entry::kStatusValid : entry::kStatusDisplay,
                    formulaCheck(vars::kTflOper1), formulaHelp("cfa"));
    // Publishes the field under the name used by the kind check above; without it, setHolderStatus
    // would not reach this field.
    rt::xpr::assignVariable(vars::kGetnOper1, key);
    counts(10);
  }

  // Kind "3": a record window with its operation letters and columns.
  void recordWindow() {
    filter(4, "Filtru: cimp   :        =", 10, "valoare:");
    say(6, 2, "Cheie ciclare  :");
    formula(6, 19, "TFL_FILT", "ctfa");
    say(8, 2, "Operatii:");
    get(8, 12, vars::kTflTipf, "XXXXX", st_,
        valid([] { return operationLettersRefusal(varText(vars::kTflTipf), "VMmNAa#S "); }),
        picker("TIP OPERATII", {{"V  - Vizualizare", 'V'},
                                {"M  - Modificare", 'M'},
                                {"N  - Modificare (supervizor)", 'N'},
                                {"m  - Modificare in ciclu", 'm'},
                                {"A  - Adaugare", 'A'},
                                {"a  - Adaugare in ciclu", 'a'},
                                {"#  - Fara confirmare (adaugare, modificare)", '#'},
                                {"S  - Stergere", 'S'}}));
    say(9, 2, "Coloane :");
    get(9, 12, vars::kTflTipl, "X", st_, valid([] {
          // Only "m" or a blank passes, and the blank is a real choice, not a missing answer.
          return std::string("m ").find(padRight(varText(vars::kTflTipl), 1)[0]) == std::string::npos
                     ? "\" \"-coloane simple/duble in corespondenta cu inaltimea ferestrei, m-mixte"
                     : "";
        }),
        picker("COLOANE",
               {{"   - \" \"-coloane simple/duble in corespondenta cu inaltimea ferestrei", ' '}, {"m  - mixte", 'm'}},
               true));
    say(10, 2, "Actiune :");
    formula(10, 12, vars::kTflOper1, "ctfa");
    counts(12);
  }

  // Kind "5": a list with its heading, kind, density, filters and groups.
  void list() {
    const ListKinds kinds = listKinds();
    // Places the kind entry one column after the label, which starts at column 2. The label has 61
    // characters without the document kind, giving k = 64, and 71 with it, giving 74.
    const int k = 2 + static_cast<int>(kinds.label.size()) + 1;
    say(4, 2, "Antet:");
    get(4, 9, vars::kTflOper1, longFieldPicture(11, "OPER1", "@x"), st_,
        valid([] { return headingRefusal(varText(vars::kTflOper1)); }));
    say(5, 2, kinds.label);
    get(5, k, vars::kTflTipl, "!", st_, valid([kinds] {
          const char t = padRight(varText(vars::kTflTipl), 1)[0];
          // A definition without a name may only have a blank kind. This case returns before the
          // leaflet field is touched.
          if (trimRight(varText(vars::kTflDenum)).empty()) return std::string(t == ' ' ? "" : "Valoare eronata !");
          if (t == ' ' || kinds.letters.find(t) == std::string::npos)
            return "Valoare eronata !  Introduceti: " + kinds.shown;
          // Leaflets side by side belong to the "E" kind alone.
          if (t == 'E') {
            setHolderStatus(vars::kGetnNflut, entry::kStatusValid);
          } else {
            // Resets the count to 0 as the field is locked, so a number entered for kind "E" does
            // not survive a change of kind.
            setRecordVar(vars::kTflNflut, Value::number(0));
            setHolderStatus(vars::kGetnNflut, entry::kStatusDisplay);
          }
          return std::string();
        }));
    say(6, 2, "Numar extrase pe orizontala:");
    // Starts at k - 1 because this entry is two characters wide, so its last digit lines up under
    // the one-character kind. Its starting status follows the same "E" rule as the check above.
    Value leaflets =
        get(6, k - 1, vars::kTflNflut, "99",
            changing_ && padRight(varText(vars::kTflTipl), 1) == "E" ? entry::kStatusValid : entry::kStatusDisplay);
    rt::xpr::assignVariable(vars::kGetnNflut, leaflets);
    say(7, 2, "Densitate (8/6 Lpi, necompletat=6 Lpi):");
    get(7, k, vars::kTflOper2, "X", st_, valid([] {
          return std::string(" 68").find(padRight(varText(vars::kTflOper2), 1)[0]) == std::string::npos
                     ? "Tastati 6, 8 sau \" \" !"
                     : "";
        }),
        action([] { print::viewFormatHelp(); }));
    filter(9, "Filtru: cimp   : xxxxxx =", 2, "        valoare:");
    say(11, 2, "Filtru expresie:");
    formula(11, 19, "TFL_FILT", "cfa");
    groups();
    counts(16);
  }

  // Kind "7": an export of records or of fields.
  void exportKind() {
    say(4, 2, "Tip export ? [Articol, Cimp]:");
    get(4, 32, vars::kTflTipl, "!", st_, valid([] {
          const char t = padRight(varText(vars::kTflTipl), 1)[0];
          // As with lists, an unnamed definition accepts only a blank kind; a named one must
          // choose A or C.
          if (trimRight(varText(vars::kTflDenum)).empty()) return std::string(t == ' ' ? "" : "Valoare eronata !");
          return std::string(
              t == 'A' || t == 'C' ? "" : "Valoare eronata !  Introduceti: \"A\" - articol, sau \"C\" - cimp");
        }));
    filter(6, "Filtru: cimp   : xxxxxx =", 2, "        valoare:");
    say(8, 2, "Filtru expresie:");
    formula(8, 19, "TFL_FILT", "cfa");
  }

 private:
  void say(int r, int c, const std::string& text) { items_.push_back(formSay(r, c, text)); }

  // Returns the same field that was appended, so the caller can still attach a preBlock or publish
  // it under a holder name.
  Value get(int r, int c, const char* var, const std::string& picture, int status, const Value& v = {},
            const Value& f1 = {}) {
    Value g = formGet(r, c, var, 0, picture, status, v, f1);
    items_.push_back(g);
    return g;
  }

  Value formula(int r, int c, const char* var, const char* kinds) {
    // Dropping the first four characters turns a variable name into its tfl field name, as
    // "TFL_FILT" into "FILT", so var must have that prefix. The width is computed from c + 2: at
    // column 12 with maxCol 79, the room is 64.
    return get(r, c, var, longFieldPicture(c + 2, std::string(var).substr(4)), st_, formulaCheck(var),
               formulaHelp(kinds));
  }

  // FILV is entered only under a filter field.
  void filterValue(int r, int c) {
    Value g = formula(r, c, vars::kTflFilv, "cfa");
    if (g.isObject())
      g.obj()->setMember("preBlock", nativeFn([](std::span<const Value>) {
                           return Value::logical(!trimRight(varText(vars::kTflFilc)).empty());
                         }));
    // filterFieldCheck redisplays the value through this holder name.
    rt::xpr::assignVariable(vars::kGetnFilv, g);
  }

  void filterField(int r, int c) { get(r, c, vars::kTflFilc, "@!", st_, filterFieldCheck(), fieldPick(4, 36, 19)); }

  // The filter of the windows, lists and exports: field at row r, value below it.
  void filter(int r, const char* fieldLabel, int valueLabelCol, const char* valueLabel) {
    say(r, 2, fieldLabel);
    filterField(r, 19);
    say(r + 1, valueLabelCol, valueLabel);
    filterValue(r + 1, 19);
  }

  // A list's three grouping fields, each with its page break question.
  void groups() {
    say(13, 2, "Criteriu grupare  (cimpul)    :");
    say(14, 2, "Salt pagina dupa grupa ? [D,N]:");
    const char* groupVars[] = {"TFL_GR1", "TFL_GR2", "TFL_GR3"};
    const char* breaks[] = {"TFL_FF1", "TFL_FF2", "TFL_FF3"};
    for (int i = 0; i < 3; ++i) {
      // The three groups stand 9 columns apart, at 34, 43 and 52, with heading, field and page
      // break answer below each other.
      const int c = 34 + 9 * i;
      say(12, c, "Grupa" + std::to_string(i + 1));
      get(13, c, groupVars[i], "@!", st_, groupFieldCheck(groupVars[i]), fieldPick(4, 3, 18));
      const std::string ff = breaks[i];
      get(14, c, breaks[i], "!", st_, valid([ff] {
            const std::string v = padRight(varText(ff), 1);
            return v == "D" || v == "N" ? "" : "Valoare eronata !  Introduceti: D sau N";
          }));
    }
  }

  void counts(int r) {
    say(r, 2, "Numar cimpuri:");
    // Added as a block and not as ready text, so the count is worked out when the item is shown.
    // The width below works the same way.
    items_.push_back(formSayBlock(r, 17, [] { return countText(false); }));
    say(r, 24, "Latime:");
    items_.push_back(formSayBlock(r, 32, [] { return countText(true); }));
  }

  // Kept beside st_ because the fields that depend on a kind letter need both conditions: the form
  // is open for change and the letter allows entry.
  bool changing_;
  int st_;
  ValueVector items_;
};

}  // namespace

Value typeDefinitionForm() {
  auto& con = rt::term::console();
  // Padded so that an empty TFL_ORD becomes " ", the single-action kind, and ord[0] can be used in
  // the switch.
  const std::string ord = padRight(varText(vars::kTflOrd), 1);
  const std::string op = currentOperation();
  // Only "E" and "A" open the fields; with another operation the same form is built for display.
  const bool changing = op == "E" || op == "A";
  const TypeFormFrame frame = typeFormFrame(ord);
  TypeFormItems form(changing, changing ? entry::kStatusValid : entry::kStatusDisplay);
  // The number gets kStatusEmpty only when adding. Under "E" it stays display only, although the
  // other head fields can be changed.
  form.head(ord, op == "A" ? entry::kStatusEmpty : entry::kStatusDisplay);
  switch (ord[0]) {
    case ' ':
      form.operation();
      break;
    case '0':
    case '1':
      form.recordOperation(ord == "1");
      break;
    case '2':
      form.fileWindow();
      break;
    case '3':
      form.recordWindow();
      break;
    case '5':
      form.list();
      break;
    case '7':
      form.exportKind();
      break;
    // An unlisted kind still gets a window, with just the head items.
    default:
      break;
  }
  return entry::newGetWindow(Value::text("O"), Value::number(frame.top), Value::number(0), Value::number(frame.bottom),
                             Value::number(con.maxCol()), Value::text(frame.title), Value::text("GET"),
                             Value::array(form.take()), {});
}

namespace {

std::string argText(Args& a, int n) { return a[n].isText() ? a[n].str() : std::string(); }

Value fnTflGets(Args&) { return typeDefinitionForm(); }
Value fnSpict(Args& a) {
  // Arguments are column, field name and picture. A column that is not a number counts as 0, and a
  // missing picture becomes "@X" in longFieldPicture.
  return Value::text(longFieldPicture(a[1].isNumber() ? rt::xpr::toInt(a[1].num()) : 0, argText(a, 2), argText(a, 3)));
}
// VALLOPER1: the valid clause of a list's heading (TFL_OPER1).
Value fnValLOper1(Args&) { return Value::logical(refuse(headingRefusal(varText(vars::kTflOper1)))); }

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"TFL_GETS", fnTflGets},
    {"SPICT", fnSpict},
    {"VALLOPER1", fnValLOper1},
};

}  // namespace

// Makes the form, the picture helper and the heading check callable by name from expressions; this
// must run before such an expression is evaluated.
void RegisterTypeDefinitionForm() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace definitions
