// Module BUGS: pad functions that never widen a value, list fitting, the
// memo line position and TYPE over alias expressions.
#include "tools/bugs.hpp"

#include <cctype>

#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/stdlib.hpp"
#include "tools/tools_int.hpp"

namespace tools {

using rt::xpr::Args;
using rt::xpr::Value;

// Text longer than the width loses its tail, so the result is exactly width bytes long, or empty
// when the width is zero or negative.
std::string padRight(std::string_view text, int width, char fill) {
  if (width <= 0) return "";
  // The cast must follow the test for zero or less, since a negative width would turn into a huge
  // unsigned length.
  auto w = static_cast<std::size_t>(width);
  if (text.size() >= w) return std::string(text.substr(0, w));
  return std::string(text) + std::string(w - text.size(), fill);
}

// An odd spare fill character goes to the right: "abc" over 6 gets (6 - 3) / 2 = 1 on the left and
// 2 on the right. Text that is too long keeps its beginning, not its middle.
std::string padCentre(std::string_view text, int width, char fill) {
  if (width <= 0) return "";
  auto w = static_cast<std::size_t>(width);
  if (text.size() >= w) return std::string(text.substr(0, w));
  std::size_t left = (w - text.size()) / 2;
  return std::string(left, fill) + std::string(text) + std::string(w - text.size() - left, fill);
}

// Overlong text is cut at its end even though the padding goes on the left: "12345" over 3 gives
// "123".
std::string padLeft(std::string_view text, int width, char fill) {
  if (width <= 0) return "";
  auto w = static_cast<std::size_t>(width);
  if (text.size() >= w) return std::string(text.substr(0, w));
  return std::string(w - text.size(), fill) + std::string(text);
}

// Pushes the two texts to opposite edges with blanks between. When they don't fit together the
// right one is cut first; an exact fit leaves no blank between them.
std::string padBetween(std::string_view left, std::string_view right, int width) {
  if (width <= 0) return "";
  auto w = static_cast<std::size_t>(width);
  if (left.size() + right.size() > w) return padRight(std::string(left) + std::string(right), width);
  return std::string(left) + std::string(w - left.size() - right.size(), ' ') + std::string(right);
}

// Joins the trimmed items and, if the line is too long, cuts it after the last break character
// within the width. With blanks as separator and break, "ab", "cd", "ef" over 7 join to 8
// characters, are cut after the second blank and give "ab cd" padded to 7.
std::string fitList(const std::vector<std::string>& items, int width, std::string_view separator,
                    std::string_view breakChars) {
  std::string joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) joined += separator;
    joined += trimBoth(items[i]);
  }
  if (width <= 0) return "";
  auto w = static_cast<std::size_t>(width);
  std::string line = joined;
  if (joined.size() > w) {
    std::size_t cut = w;
    // Searches backwards from the width; i counts the characters kept, so the break character
    // itself stays in the line. With none found, cut remains at the full width and a word may be
    // split.
    for (std::size_t i = w; i > 0; --i) {
      if (breakChars.find(joined[i - 1]) != std::string_view::npos) {
        cut = i;
        break;
      }
    }
    line = joined.substr(0, cut);
  }
  return padRight(trimBoth(line), width);
}

// Wraps each word that stands before "->" in parentheses: "cust->name" becomes "(cust)->name". An
// alias already in parentheses is followed by ")" and stays as it is.
std::string parenthesiseAliases(std::string_view expr) {
  std::string out;
  std::size_t i = 0;
  while (i < expr.size()) {
    char c = expr[i];
    // Quoted literals are copied whole, so an arrow inside one is not rewritten; an unclosed quote
    // runs to the end of the text.
    if (c == '"' || c == '\'') {
      std::size_t close = expr.find(c, i + 1);
      std::size_t end = close == std::string_view::npos ? expr.size() : close + 1;
      out.append(expr.substr(i, end - i));
      i = end;
      continue;
    }
    bool startsWord = (std::isalpha(static_cast<unsigned char>(c)) || c == '_') &&
                      (i == 0 || !(std::isalnum(static_cast<unsigned char>(expr[i - 1])) || expr[i - 1] == '_'));
    if (!startsWord) {
      out += c;
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < expr.size() && (std::isalnum(static_cast<unsigned char>(expr[end])) || expr[end] == '_')) ++end;
    // Looks past blanks only to find the arrow. Scanning resumes at the end of the word, so those
    // blanks are still copied.
    std::size_t after = end;
    while (after < expr.size() && expr[after] == ' ') ++after;
    std::string_view word = expr.substr(i, end - i);
    if (expr.substr(after).starts_with("->")) out += "(" + std::string(word) + ")";
    else out += word;
    i = end;
  }
  return out;
}

namespace {

char fillArg(const Value& v) { return v.isText() && !v.str().empty() ? v.str()[0] : ' '; }

// The text a pad function works on: texts as they are, numbers as STR shows
// them without leading blanks, dates as DTOC, anything else empty.
std::string padSource(const Value& v) {
  if (v.isText()) return v.str();
  if (v.isNumber()) return numberText(v);
  if (v.isDate()) return standardDateText(v.julian());
  return "";
}

int widthArg(Args& args) { return static_cast<int>(args.number(2)); }

Value fnPadr(Args& args) {
  int width = widthArg(args);
  // For an array the third argument is the separator, not the fill character, and the fourth lists
  // the break characters.
  if (args[1].isArray()) {
    std::vector<std::string> items;
    for (const Value& v : *args[1].arr()) items.push_back(padSource(v));
    std::string separator = args[3].isText() ? args[3].str() : std::string(" ");
    std::string breaks = args[4].isText() ? args[4].str() : std::string(" ,.;:-");
    return Value::text(fitList(items, width, separator, breaks));
  }
  return Value::text(padRight(padSource(args[1]), width, fillArg(args[3])));
}

Value fnPadc(Args& args) { return Value::text(padCentre(padSource(args[1]), widthArg(args), fillArg(args[3]))); }
Value fnPadl(Args& args) { return Value::text(padLeft(padSource(args[1]), widthArg(args), fillArg(args[3]))); }

// Unlike the other pad functions, a number or date here counts as empty text, and the width is the
// third argument.
Value fnPadm(Args& args) {
  std::string left = args[1].isText() ? args[1].str() : std::string();
  std::string right = args[2].isText() ? args[2].str() : std::string();
  return Value::text(padBetween(left, right, static_cast<int>(args.number(3))));
}

// One memo line splitter serves every caller: the runtime's MLPOS.
Value fnMlpos(Args& args) { return rt::xpr::mlpos(args); }

Value fnType(Args& args) {
  return Value::text(rt::xpr::typeOfText(parenthesiseAliases(args.text(1))));
}

constexpr rt::xpr::FunctionEntry kBugsFunctions[] = {
    {"Y_PADR", fnPadr}, {"Y_PADC", fnPadc},   {"Y_PADL", fnPadl},
    {"Y_PADM", fnPadm}, {"Y_MLPOS", fnMlpos}, {"Y_TYPE", fnType},
};

}  // namespace

// Y_TYPE evaluates a text: it may reach a function that changes things.
constexpr std::string_view kBugsSideEffectFree[] = {"Y_PADR", "Y_PADC", "Y_PADL", "Y_PADM", "Y_MLPOS"};

// The functions are registered before they are marked; a new one counts as free of side effects
// only if its name is also added to the second list.
void registerBugsFunctions() {
  rt::xpr::registerFunctions(kBugsFunctions, rt::xpr::FunctionKind::kBuiltin);
  rt::xpr::markSideEffectFree(kBugsSideEffectFree);
}

}  // namespace tools
