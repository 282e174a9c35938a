// Operation access control.
#include "tables/xaccesb.hpp"

#include <cctype>
#include <memory>
#include <optional>
#include <vector>

#include "runtime/dbf/binding.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/state_reset.hpp"
#include "startup/apllib.hpp"
#include "startup/netlib.hpp"
#include "startup/rec_int.hpp"
#include "tools/ytools.hpp"
#include "entry/getsys.hpp"
#include "ui/records.hpp"
#include "ui/ui_int.hpp"
#include "ui/userintf.hpp"
#include "ui/yopt.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace tables {

using rt::xpr::Args;
using rt::xpr::Value;
namespace rec = startup::rec;

namespace {

constexpr std::size_t kAnswerChars = 10;
constexpr int kMaxAttempts = 3;
// The utility's import/export of descriptions: asks the special password.
constexpr std::string_view kDescriptionsOper = "IEDESCR";

struct PasswordState {
  std::string password;
  std::string answer = std::string(kAnswerChars, ' ');
  int attempts = 0;
};

struct AccessState {
  bool loaded = false;  // the first test tried to read the passwords
  bool known = false;   // they were read
  PasswordState application, special;
  PasswordPrompt prompt;
};

AccessState& state() {
  static AccessState s;
  return s;
}

std::string pad10(std::string_view s) {
  std::string out(s.substr(0, std::min(s.size(), kAnswerChars)));
  out.resize(kAnswerChars, ' ');
  return out;
}

std::string upperText(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

void loadPasswords() {
  AccessState& s = state();
  s.loaded = true;
  rec::AliasUse apl("apl");
  if (!apl.ok()) return;
  auto code = rt::xpr::findVariable(vars::kYApplcode);
  if (!startup::findApplication(code && code->isText() ? code->str() : std::string()).found) return;
  // A field never set holds blanks, which do not decode to blanks: it means
  // no password, not the password the scrambler would make of it.
  auto decode = [&](const char* field) {
    Value raw = rec::fieldValue(*apl.table(), field);
    std::string bytes = raw.isText() ? raw.str() : std::string();
    return bytes.find_first_not_of(' ') == std::string::npos ? std::string() : tools::unscramble(bytes);
  };
  s.application.password = decode("PW1");
  s.special.password = decode("PW2");
  s.known = true;
}

// ---- The password prompt: a get window (flags "OW", palette WARNING) of
// 5 rows and 35 columns about the screen's centre, the text at row 1 and
// the blind answer field at column 21: "@!", 10 characters, required, in
// the palette's blind colour and hidden, so what is typed never reaches the
// screen. Its valid is X_VALPAROLA's: a wrong answer empties the field and
// shows "Parola eronata !"; the third abandons the prompt.
// A wrong answer on a password field: the field is emptied (Ctrl Y pushed
// into the keyboard), its error text becomes "Parola eronata !", and the
// third attempt pushes Esc, which abandons the prompt.
void wrongAnswer(entry::GetObject* g, int attempts) {
  auto& c = rt::term::console();
  c.stuffKey(rt::term::key::kCtrlY);
  if (g && g->cargo.isArray()) ui::el(g->cargo, entry::kCargoError) = Value::text("Parola eronata !");
  if (attempts >= kMaxAttempts) c.stuffKey(rt::term::key::kEsc);
}

bool windowPrompt(const std::string& text, const std::string& getName, const std::string& password, int* attempts,
                  std::string* answer) {
  auto& con = rt::term::console();
  int top = con.maxRow() / 2 - 2, left = con.maxCol() / 2 - 17;
  auto cell = std::make_shared<Value>(Value::text(std::string(kAnswerChars, ' ')));
  Value getSet = Value::block(rt::xpr::makeNativeBlock([cell](std::span<const Value> a) -> Value {
    if (!a.empty()) *cell = a[0];
    return *cell;
  }));
  auto get = std::make_shared<entry::GetObject>(1, 21, getSet, getName, "@!");
  get->field.setHidden(true);
  entry::GetObject* g = get.get();
  Value valid = Value::block(rt::xpr::makeNativeBlock([g, password, attempts](std::span<const Value> a) -> Value {
    std::string typed = !a.empty() && a[0].isText() ? a[0].str() : std::string();
    if (checkPassword(typed, password, attempts)) return Value::logical(true);
    wrongAnswer(g, *attempts);
    return Value::logical(false);
  }));
  get->postBlock = valid;
  get->cargo = entry::newCargo(Value::text(std::string(entry::kMesEsc)), {}, entry::kStatusEmpty, true);
  Value getValue = Value::object(get);
  entry::setGetStatus(getValue, entry::kStatusEmpty, true, true);
  Value items = Value::array({entry::newSayItem(1, 1, ui::constBlock(Value::text(text))), getValue});
  Value w = entry::newGetWindow(Value::text("OW"), Value::number(top), Value::number(left), Value::number(top + 4),
                                Value::number(left + 34), {}, Value::text("WARNING"), items, {});
  Value result = ui::popupWindow(w, {});
  *answer = pad10(cell->isText() ? cell->str() : std::string());
  *cell = Value();
  return result.isLogical() && result.logical() && *answer == pad10(password);
}

bool runPrompt(const std::string& text, const std::string& getName, PasswordState& p) {
  const PasswordPrompt& prompt = state().prompt;
  return prompt ? prompt(text, p.password, &p.attempts, &p.answer)
                : windowPrompt(text, getName, p.password, &p.attempts, &p.answer);
}

bool isBlank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// The alias of the selected table ("" when none), upper case.
std::string selectedAlias() {
  rt::dbf::WorkAreas* areas = rt::dbf::boundWorkAreas();
  if (!areas || !areas->used()) return {};
  return upperText(areas->alias());
}

// The catalogue slot held by "fil_" + alias, 0 when none.
int slotOf(const std::string& alias) {
  if (alias.empty()) return 0;
  auto v = rt::xpr::findVariable(vars::kFilPrefix + alias);
  return v && v->isNumber() ? rt::xpr::toInt(v->num()) : 0;
}

// Element `slot` of a catalogue array variable; nullptr when out of range.
const Value* catalogueEntry(std::string_view arrayName, int slot) {
  auto v = rt::xpr::findVariable(arrayName);
  if (!v || !v->isArray() || slot < 1 || static_cast<std::size_t>(slot) > v->arr()->size()) return nullptr;
  return &(*v->arr())[static_cast<std::size_t>(slot - 1)];
}

bool oneOf(std::string_view oper, std::initializer_list<std::string_view> codes) {
  for (std::string_view c : codes)
    if (oper == c) return true;
  return false;
}

// The refusal box: a message window "ACCES INTERZIS" (flags "OW") shown
// until Enter or Esc.
void showRefusal(const std::string& table, const std::string& operation) {
  Value lines = Value::array({Value::text(""), Value::text(" Fisierul: " + table + " "),
                              Value::text(" Operatia: " + operation + " "), Value::text("")});
  Value w = ui::newMessage(Value::text("OW"), {}, {}, Value::text("ACCES INTERZIS"), {}, lines);
  ui::popupWindow(w, {});
}

}  // namespace

bool checkPassword(std::string_view answer, std::string_view password, int* attempts) {
  ++*attempts;
  return pad10(answer) == pad10(password);
}

void setPasswordPrompt(PasswordPrompt prompt) { state().prompt = std::move(prompt); }

namespace {
[[maybe_unused]] const bool kStateResetRegistered =
    rt::xpr::registerStateReset(rt::xpr::StateLayer::kTables, "tables/xaccesb", resetAccess);
}  // namespace

void resetAccess() {
  PasswordPrompt keep = std::move(state().prompt);
  state() = AccessState{};
  state().prompt = std::move(keep);
}

std::string operationName(std::string_view oper) {
  struct Name {
    std::string_view code, name;
  };
  static constexpr Name kNames[] = {{"", "Toate"},          {"V", "Vizualizare"}, {"E", "Modificare"},
                                    {"A", "Adaugare"},      {"D", "Stergere"},    {"P", "Listare"},
                                    {"O", "Operatie"},      {"EXTRAG", "Extragere"}, {"CALCUL", "Calcul"},
                                    {"GOLIRE", "Golire"},   {"INIT", "Initializare"},
                                    {"IEDESCR", "Import/export descriere"}};
  for (const Name& n : kNames)
    if (n.code == oper) return std::string(n.name);
  return std::string(oper);
}

void refuseOperation(std::string_view oper) {
  std::string table = "Toate";
  std::string alias = selectedAlias();
  if (!alias.empty()) {
    const Value* name = catalogueEntry(vars::kYUsernames, slotOf(alias));
    table = name && name->isText() ? rec::trimRight(name->str()) : alias;
  }
  showRefusal(table, operationName(oper));
}

bool accessTest(std::string_view oper, std::string_view param) {
  AccessState& s = state();
  if (!s.loaded) loadPasswords();
  if (!s.known) return false;
  const std::string mode = startup::Y_SETACCESMODE();
  // The import and export of descriptions writes the situation tables: a
  // station that may only read them may not start it either.
  bool descriptions = oper.starts_with(kDescriptionsOper);
  if (mode == "R" &&
      (descriptions || oneOf(oper, {"E", "A", "D", "EXTRAG", "CALCUL", "GOLIRE", "INIT"}))) {
    refuseOperation(oper);
    return false;
  }
  std::string alias = selectedAlias();
  if (const Value* m = catalogueEntry(vars::kYAccesmode, slotOf(alias));
      m && m->isText() && m->str() == "R" && oneOf(oper, {"E", "A", "D", "O"})) {
    refuseOperation(oper);
    return false;
  }
  if (descriptions || (alias == "STAT" && oper == "E" && param == "S_PARAM")) {
    PasswordState& p = s.special;
    if (!isBlank(p.password) && p.attempts == 0) return runPrompt(" Parola speciala : ", "x_ReadPW2", p);
    if (p.answer == pad10(p.password)) return true;
    refuseOperation(oper);
    return false;
  }
  PasswordState& p = s.application;
  if (!isBlank(p.password) && p.attempts == 0) return runPrompt("Introduceti parola:", "x_ReadPW1", p);
  return p.answer == pad10(p.password);
}

namespace {

Value fnAccesTest(Args& args) {
  return Value::logical(accessTest(args[1].isText() ? args[1].str() : std::string(),
                                   args[2].isText() ? args[2].str() : std::string()));
}

// X_VALPAROLA as the valid of a password field of a get window: counts the
// attempt; a wrong answer empties the active field, sets its error text and
// abandons the prompt at the third.
Value fnValParola(Args& args) {
  int attempts = args[3].isNumber() ? rt::xpr::toInt(args[3].num()) : 0;
  bool ok = checkPassword(args[1].isText() ? args[1].str() : std::string(),
                          args[2].isText() ? args[2].str() : std::string(), &attempts);
  args.assign(3, Value::number(attempts));
  if (!ok) wrongAnswer(entry::asGet(entry::activeGet()), attempts);
  return Value::logical(ok);
}

Value fnNoOperation(Args& args) {
  refuseOperation(args[1].isText() ? args[1].str() : std::string());
  return Value();
}

constexpr rt::xpr::FunctionEntry kAccessFunctions[] = {
    {"X_ACCESTEST", fnAccesTest}, {"X_VALPAROLA", fnValParola}, {"NOOPERATION", fnNoOperation}};

}  // namespace

void RegisterAccess() { rt::xpr::registerFunctions(kAccessFunctions); }

}  // namespace tables
