// Parameter text: parser, readers and the view window.
#include "startup/xparam.hpp"
#include "startup/startup.hpp"

#include "ui/listw.hpp"
#include "ui/userintf.hpp"

#include <cctype>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "startup/ysubmemo.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/workareas.hpp"
#include "startup/netlib.hpp"
#include "startup/ylogop.hpp"
#include "ui/records.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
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
#include "runtime/xpr/text.hpp"

namespace startup {

using rt::xpr::Args;
using rt::xpr::Value;
using rt::xpr::ValueVector;

namespace {

// A parameter line without the blanks and tabs around it (and its CR).
std::string trimLine(std::string_view s) { return rt::xpr::trimBoth(s, " \t", " \t\r"); }

// The cast matters: isalnum is undefined for negative values, which a plain char above 127 can
// have.
bool isKeyChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Replaces the pair of the same key (exact, case-sensitive) or appends.
void putEntry(const ArrayPtr& list, const std::string& key, Value value) {
  for (Value& item : *list) {
    if (item.isArray() && !item.arr()->empty() && (*item.arr())[kEntryKey - 1].isText() &&
        (*item.arr())[kEntryKey - 1].str() == key) {
      // A caller may seed a bare {key} without a value, so the pair is widened before its value
      // slot is written.
      if (item.arr()->size() < kParamEntrySize) item.arr()->resize(kParamEntrySize);
      (*item.arr())[kEntryValue - 1] = std::move(value);
      return;
    }
  }
  list->push_back(Value::array(ValueVector{Value::text(key), std::move(value)}));
}

}  // namespace

// The pointer leads into the list's own storage, so it holds only until the list or that pair
// changes. Pairs that are too short or have a key that is not text are passed over.
const Value* findEntry(const ArrayPtr& list, std::string_view key) {
  for (const Value& item : *list)
    if (item.isArray() && item.arr()->size() >= kParamEntrySize && (*item.arr())[kEntryKey - 1].isText() &&
        (*item.arr())[kEntryKey - 1].str() == key)
      return &(*item.arr())[kEntryValue - 1];
  return nullptr;
}

bool parseEntryLine(std::string_view line, std::string* key, Value* value) {
  // The comment goes first, so a value that must hold "//" (an address)
  // needs a "//" comment of its own after it.
  if (std::size_t c = line.rfind("//"); c != std::string_view::npos) line = line.substr(0, c);
  // The view is pointed at this owned copy, so the copy must live as long as the line is being
  // read.
  std::string trimmed = trimLine(line);
  line = trimmed;
  std::size_t i = 0;
  while (i < line.size() && isKeyChar(line[i])) ++i;
  // An entry must start with a letter, digit or underscore. For "AB := 5" the scan stops at i = 2,
  // the blank is skipped, and the text after ":=" becomes the expression.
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
  std::string expr = trimLine(line.substr(i));
  Value v = Value::text("");
  if (!expr.empty()) {
    rt::xpr::Expression compiled;
    bool ok = true;
    try {
      compiled = rt::xpr::Expression::compile(expr);
    } catch (const rt::xpr::Error&) {
      ok = false;  // a value that does not compile reads as ""
    }
    // Evaluated outside the try, so only compile errors turn into "". The outputs are set
    // afterwards, and an evaluation that throws leaves the caller's key and value as they were.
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
    // A plain search for the first "[section]" in the text, case-sensitive. Whatever follows it on
    // the same line is skipped, and a header on the last line gives an empty section.
    std::size_t at = text.find(header);
    if (at == std::string_view::npos) return;
    std::size_t eol = text.find('\n', at + header.size());
    rest = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
  }
  rt::xpr::MemoLineSplitter lines(rest, rt::xpr::MemoLayout{kParamLineWidth, rt::xpr::kDefaultMemoTabSize, true});
  rt::xpr::MemoLine l;
  while (lines.next(l)) {
    // The splitter's offsets count from the start of rest, not of text, so the line has to be cut
    // out of rest.
    std::string line = trimLine(rest.substr(l.byteOffset, l.byteLength));
    // The next section header ends the reading. With no section asked for, this is what limits it
    // to the lines before the first header.
    if (line.starts_with("[")) break;
    if (line.empty() || line.starts_with("//")) continue;
    std::string key;
    Value value;
    // Lines that are not entries are ignored. When a key occurs twice the later line wins, because
    // putEntry replaces the earlier value in its place.
    if (parseEntryLine(line, &key, &value)) putEntry(list, key, std::move(value));
  }
}

std::optional<std::string> readStateSubmemo(std::string_view name) {
  rec::AliasUse stat("stat");
  if (!stat.ok()) return std::nullopt;
  // A DESCR that is not text is treated as an empty memo. Any status other than kOk from the
  // lookup is fatal rather than being read as missing settings.
  Value descr = rec::fieldValue(*stat.table(), "DESCR");
  std::string text;
  if (getSubMemo(descr.isText() ? descr.str() : std::string(), name, &text) != SubMemoStatus::kOk)
    rec::fatal(kSubMemoDamaged);
  return text;
}

bool readParamSection(std::string_view section, const ArrayPtr& list, std::string_view submemo) {
  auto text = readStateSubmemo(submemo);
  // False means only that the state table did not open; a section that is not there still gives
  // true and leaves the list as it was.
  if (!text) return false;
  parseSection(*text, section, list);
  return true;
}

Value paramValue(std::string_view section, std::string_view key, const Value& fallback) {
  // The list starts empty rather than seeded, so an absent key can be told apart and the fallback
  // returned with its own type.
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
  // The default is seeded under the key, so a line read from the text replaces it. Every fallback
  // other than "NU" counts as "DA".
  list->push_back(Value::array(ValueVector{Value::text(key), Value::text(def == "NU" ? "NU" : "DA")}));
  // Without a state table the answer is true, whatever the fallback says.
  if (!readParamSection(section, list)) return true;
  const Value* v = findEntry(list, key);
  // A value of another type than text cannot say yes or no: the default holds.
  std::string s = v && v->isText() ? v->str() : (def == "NU" ? "NU" : "DA");
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  // Only the first two letters after leading blanks count: "Da, zilnic" is true, while "D" alone
  // is false.
  return s.size() >= 2 && std::tolower(static_cast<unsigned char>(s[0])) == 'd' &&
         std::tolower(static_cast<unsigned char>(s[1])) == 'a';
}

namespace {

// An argument that is not an array is replaced by a new one, and the parser fills that same array,
// so the script sees the entries in its own variable.
ArrayPtr listArg(Args& args, int argNo) {
  if (args[argNo].isArray()) return args[argNo].arr();
  auto list = std::make_shared<ValueVector>();
  args.assign(argNo, Value::array(list));
  return list;
}

std::optional<std::string_view> sectionArg(Args& args, int argNo) {
  // NIL and "" differ: NIL reads the lines before the first header, while "" looks for a header
  // "[]".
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
  // A name without an extension gets one, so "SETARI" opens "SETARI.INI". The file is read in
  // binary mode, and the carriage returns this leaves are removed when the lines are trimmed.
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
  // The by-reference arguments are written only for a real entry; otherwise they keep their
  // values.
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
  // The result is ignored on purpose of simplicity for callers: a state table that does not open
  // gives an empty list. Keys need no type check below, since the list starts empty and the parser
  // adds only text keys.
  readParamSection(section, list);
  ValueVector out;
  for (const Value& item : *list)
    if ((*item.arr())[kEntryKey - 1].str().starts_with(prefix)) out.push_back(item);
  return out;
}

Value fnList(Args& args) {
  return Value::array(pairsWithPrefix(args.text(1), args[2].isText() ? args[2].str() : std::string()));
}

// Looks for the most specific setting first. With key "PRN" and suffix "HP", the first key
// starting with "PRN_HP" wins, then the first one starting with "PRN", then the fourth argument.
Value fnEv(Args& args) {
  std::string key = args.text(2);
  std::string suffix = args[3].isText() ? rec::trimRight(args[3].str()) : std::string();
  ValueVector pairs = pairsWithPrefix(args.text(1), key);
  if (!suffix.empty())
    for (const Value& p : pairs)
      if ((*p.arr())[kEntryKey - 1].str().starts_with(key + "_" + suffix)) return (*p.arr())[kEntryValue - 1];
  if (!pairs.empty()) return (*pairs.front().arr())[kEntryValue - 1];
  return args[4];
}

Value fnSgm(Args& args) {
  auto text = readStateSubmemo(args.text(1));
  return text ? Value::text(*text) : Value::logical(false);
}

constexpr rt::xpr::FunctionEntry kParamFunctions[] = {
    {"XPARAM_SCT", fnSct},   {"XPARAM_ISCT", fnIsct},   {"XPARAM_SSCT", fnSsct}, {"GETATOMVAL", fnGetAtomVal},
    {"XPARAM_GV", fnGv},     {"XPARAM_V", fnV},         {"XPARAM_GDANU", fnGdanu}, {"XPARAM_LIST", fnList},
    {"XPARAM_EV", fnEv},     {"XPARAM_SGM", fnSgm},
};

}  // namespace

void RegisterParam() { rt::xpr::registerFunctions(kParamFunctions); }

}  // namespace startup
