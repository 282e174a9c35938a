// Parameter text: parser, readers and the view window.
#include "startup/xparam.hpp"

#include "ui/listw.hpp"
#include "ui/userintf.hpp"

#include <cctype>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "editors/ysubmemo.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memoline.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/rec_int.hpp"
#include "ui/listw.hpp"
#include "ui/userintf.hpp"

namespace startup {

using rt::xpr::Args;
using rt::xpr::Value;
using rt::xpr::ValueVector;

namespace {

std::string_view trimBoth(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool isKeyChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Replaces the pair of the same key (exact, case-sensitive) or appends.
void putEntry(const ArrayPtr& list, const std::string& key, Value value) {
  for (Value& item : *list) {
    if (item.isArray() && !item.arr()->empty() && (*item.arr())[0].isText() && (*item.arr())[0].str() == key) {
      if (item.arr()->size() < 2) item.arr()->resize(2);
      (*item.arr())[1] = std::move(value);
      return;
    }
  }
  list->push_back(Value::array(ValueVector{Value::text(key), std::move(value)}));
}

const Value* findEntry(const ArrayPtr& list, std::string_view key) {
  for (const Value& item : *list)
    if (item.isArray() && item.arr()->size() >= 2 && (*item.arr())[0].isText() && (*item.arr())[0].str() == key)
      return &(*item.arr())[1];
  return nullptr;
}

}  // namespace

bool parseEntryLine(std::string_view line, std::string* key, Value* value) {
  // The comment goes first, so a value that must hold "//" (an address)
  // needs a "//" comment of its own after it.
  if (std::size_t c = line.rfind("//"); c != std::string_view::npos) line = line.substr(0, c);
  line = trimBoth(line);
  std::size_t i = 0;
  while (i < line.size() && isKeyChar(line[i])) ++i;
  if (i == 0) return false;
  std::string k(line.substr(0, i));
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (line.substr(i).starts_with(":=")) {
    i += 2;
  } else if (line.substr(i).starts_with("=")) {
    i += 1;
  } else {
    return false;
  }
  std::string_view expr = trimBoth(line.substr(i));
  Value v = Value::text("");
  if (!expr.empty()) {
    rt::xpr::Expression compiled;
    bool ok = true;
    try {
      compiled = rt::xpr::Expression::compile(expr);
    } catch (const rt::xpr::Error&) {
      ok = false;  // a value that does not compile reads as ""
    }
    if (ok) v = compiled.eval();  // an evaluation fault goes to the error handler
  }
  *key = std::move(k);
  *value = std::move(v);
  return true;
}

void parseSection(std::string_view text, std::optional<std::string_view> section, const ArrayPtr& list) {
  std::string_view rest = text;
  if (section) {
    std::string header = "[" + std::string(*section) + "]";
    std::size_t at = text.find(header);
    if (at == std::string_view::npos) return;
    std::size_t eol = text.find('\n', at + header.size());
    rest = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
  }
  rt::xpr::MemoLineSplitter lines(rest, rt::xpr::MemoLayout{kParamLineWidth, rt::xpr::kDefaultMemoTabSize, true});
  rt::xpr::MemoLine l;
  while (lines.next(l)) {
    std::string_view line = trimBoth(rest.substr(l.byteOffset, l.byteLength));
    if (line.starts_with("[")) break;
    if (line.empty() || line.starts_with("//")) continue;
    std::string key;
    Value value;
    if (parseEntryLine(line, &key, &value)) putEntry(list, key, std::move(value));
  }
}

std::optional<std::string> readStateSubmemo(std::string_view name) {
  rec::AliasUse stat("stat");
  if (!stat.ok()) return std::nullopt;
  Value descr = rec::fieldValue(*stat.table(), "DESCR");
  std::string text;
  if (editors::getSubMemo(descr.isText() ? descr.str() : std::string(), name, &text) != editors::SubMemoStatus::kOk)
    rec::fatal(editors::kSubMemoDamaged);
  return text;
}

bool readParamSection(std::string_view section, const ArrayPtr& list, std::string_view submemo) {
  auto text = readStateSubmemo(submemo);
  if (!text) return false;
  parseSection(*text, section, list);
  return true;
}

Value paramValue(std::string_view section, std::string_view key, const Value& fallback) {
  auto list = std::make_shared<ValueVector>();
  if (!readParamSection(section, list))
    rec::fatal("parametru " + std::string(section) + "/" + std::string(key));
  const Value* v = findEntry(list, key);
  return v ? *v : fallback;
}

bool paramYesNo(std::string_view section, std::string_view key, std::string_view fallback) {
  std::string def = rec::trimRight(fallback);
  for (char& c : def) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto list = std::make_shared<ValueVector>();
  list->push_back(Value::array(ValueVector{Value::text(key), Value::text(def == "NU" ? "NU" : "DA")}));
  if (!readParamSection(section, list)) return true;
  const Value* v = findEntry(list, key);
  // A value of another type than text cannot say yes or no: the default holds.
  std::string s = v && v->isText() ? v->str() : (def == "NU" ? "NU" : "DA");
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  return s.size() >= 2 && std::tolower(static_cast<unsigned char>(s[0])) == 'd' &&
         std::tolower(static_cast<unsigned char>(s[1])) == 'a';
}

namespace {

ArrayPtr listArg(Args& args, int argNo) {
  if (args[argNo].isArray()) return args[argNo].arr();
  auto list = std::make_shared<ValueVector>();
  args.assign(argNo, Value::array(list));
  return list;
}

std::optional<std::string_view> sectionArg(Args& args, int argNo) {
  if (args[argNo].isNil()) return std::nullopt;
  return std::string_view(args.text(argNo));
}

Value fnSct(Args& args) {
  std::string submemo = args[1].isText() ? args[1].str() : std::string(kParamSubmemo);
  ArrayPtr list = listArg(args, 3);
  return Value::logical(readParamSection(args.text(2), list, submemo));
}

Value fnIsct(Args& args) {
  if (!args[4].isText()) rec::fatal("parametru in xparam_Isct()");
  std::string name = rec::trimRight(args[4].str());
  if (std::filesystem::path(name).extension().empty()) name += ".INI";
  std::ifstream in(name, std::ios::binary);
  if (!in) return Value::logical(false);
  std::ostringstream text;
  text << in.rdbuf();
  parseSection(text.str(), sectionArg(args, 2), listArg(args, 3));
  return Value::logical(true);
}

Value fnSsct(Args& args) {
  if (!args[4].isText()) rec::fatal("parametru in xparam_Ssct()");
  parseSection(args[4].str(), sectionArg(args, 2), listArg(args, 3));
  return Value::logical(true);
}

Value fnGetAtomVal(Args& args) {
  std::string key;
  Value value;
  if (!parseEntryLine(args.text(1), &key, &value)) return Value::logical(false);
  args.assign(2, Value::text(key));
  args.assign(3, value);
  return Value::logical(true);
}

Value fnGv(Args& args) {
  const Value* v = args[1].isArray() ? findEntry(args[1].arr(), args.text(2)) : nullptr;
  if (!v) return Value::logical(false);
  args.assign(3, *v);
  return Value::logical(true);
}

Value fnV(Args& args) { return paramValue(args.text(1), args.text(2), args[3]); }

Value fnGdanu(Args& args) {
  return Value::logical(paramYesNo(args.text(1), args.text(2), args[3].isText() ? args[3].str() : "DA"));
}

ValueVector pairsWithPrefix(std::string_view section, std::string_view prefix) {
  auto list = std::make_shared<ValueVector>();
  readParamSection(section, list);
  ValueVector out;
  for (const Value& item : *list)
    if ((*item.arr())[0].str().starts_with(prefix)) out.push_back(item);
  return out;
}

Value fnList(Args& args) {
  return Value::array(pairsWithPrefix(args.text(1), args[2].isText() ? args[2].str() : std::string()));
}

Value fnEv(Args& args) {
  std::string key = args.text(2);
  std::string suffix = args[3].isText() ? rec::trimRight(args[3].str()) : std::string();
  ValueVector pairs = pairsWithPrefix(args.text(1), key);
  if (!suffix.empty())
    for (const Value& p : pairs)
      if ((*p.arr())[0].str().starts_with(key + "_" + suffix)) return (*p.arr())[1];
  if (!pairs.empty()) return (*pairs.front().arr())[1];
  return args[4];
}

Value fnSgm(Args& args) {
  auto text = readStateSubmemo(args.text(1));
  return text ? Value::text(*text) : Value::logical(false);
}

bool accessAllowed(std::string_view oper, std::string_view submemo) {
  Value r = rt::xpr::callFunctionOr("X_ACCESTEST", std::vector<Value>{Value::text(oper), Value::text(submemo)},
                                    Value::logical(true));
  return r.isLogical() && r.logical();
}

Value fnOpXparam(Args& args) {
  rt::xpr::PrivateScope scope;
  scope.declare("Y_DOCUTIL", Value::text("xparam"));
  std::string op = args[1].isText() ? args[1].str() : "V";
  std::string submemo = args[2].isText() ? args[2].str() : std::string(kParamSubmemo);
  std::string title = args[3].isText() ? args[3].str() : "Parametri";
  rec::AliasUse stat("stat");
  if (!stat.ok()) return Value::logical(true);
  if (!accessAllowed(op, submemo)) return Value::logical(true);
  scope.declare("X_OPER", Value::text("V"));
  if (!accessAllowed("V", submemo)) return Value::logical(true);
  // Editing needs the memo editor; until it is built both modes only view.
  Value descr = rec::fieldValue(*stat.table(), "DESCR");
  std::string text;
  if (editors::getSubMemo(descr.isText() ? descr.str() : std::string(), submemo, &text) != editors::SubMemoStatus::kOk)
    rec::fatal(editors::kSubMemoDamaged);
  viewText(title, text);
  return Value::logical(true);
}

constexpr rt::xpr::FunctionEntry kParamFunctions[] = {
    {"XPARAM_SCT", fnSct},   {"XPARAM_ISCT", fnIsct},   {"XPARAM_SSCT", fnSsct}, {"GETATOMVAL", fnGetAtomVal},
    {"XPARAM_GV", fnGv},     {"XPARAM_V", fnV},         {"XPARAM_GDANU", fnGdanu}, {"XPARAM_LIST", fnList},
    {"XPARAM_EV", fnEv},     {"XPARAM_SGM", fnSgm},     {"OP_XPARAM", fnOpXparam},
};

}  // namespace

// Read-only view of a text from row 1 to the last row but one, in a list
// window of the text's lines (254 characters each, cut to the screen width):
// the arrow and page keys scroll, Enter or Esc leave. The memo editor window
// replaces it when that module arrives.
void viewText(const std::string& title, const std::string& text) {
  auto& con = rt::term::console();
  auto lines = std::make_shared<std::vector<std::string>>();
  rt::xpr::MemoLineSplitter split(text, rt::xpr::MemoLayout{kParamLineWidth, rt::xpr::kDefaultMemoTabSize, true});
  rt::xpr::MemoLine l;
  while (split.next(l)) lines->push_back(text.substr(l.byteOffset, l.byteLength));
  int widthCols = con.maxCol() - 2;  // between the frame and the column gap
  Value lineOf = Value::block(rt::xpr::makeNativeBlock([lines](std::span<const Value> a) -> Value {
    std::size_t n = !a.empty() && a[0].isNumber() ? static_cast<std::size_t>(a[0].num()) : 0;
    return Value::text(n >= 1 && n <= lines->size() ? (*lines)[n - 1] : std::string());
  }));
  Value column = ui::newLColumn(Value::number(widthCols), lineOf, Value());
  Value w = ui::newListWindow(Value::text(""), Value::number(1), Value::number(0), Value::number(con.maxRow() - 1),
                              title.empty() ? Value() : Value::text(title), Value::text("FILE"),
                              Value::array(ValueVector{column}),
                              Value::array(ValueVector{Value::number(1), Value::number(1),
                                                       Value::number(static_cast<double>(lines->size()))}));
  ui::popupWindow(w, Value());
}


void RegisterParam() { rt::xpr::registerFunctions(kParamFunctions); }

}  // namespace startup
