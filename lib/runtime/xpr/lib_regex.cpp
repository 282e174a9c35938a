// Regular expressions for scripts and formulas, on PCRE2 (8-bit: texts are
// code page 852 bytes, not UTF-8). A pattern argument is either a compiled
// REGEXCOMP() object or a pattern text; texts are compiled once and kept in
// a small cache, since formulas call these functions once per record.
// Positions count bytes from 1; a group that did not take part is "" at 0.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/xpr/error.hpp"
#include "runtime/xpr/lib_int.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/stdlib.hpp"

namespace rt::xpr {

namespace {

// A compiled pattern. Visible to scripts as an object of class "REGEX" with
// the read-only members PATTERN, CASESENSITIVE and MULTILINE.
class Regex final : public Object {
 public:
  Regex(std::string pattern, bool caseSensitive, bool multiLine, pcre2_code* code)
      : pattern_(std::move(pattern)), caseSensitive_(caseSensitive), multiLine_(multiLine), code_(code) {}
  ~Regex() override { pcre2_code_free(code_); }
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  std::string_view className() const override { return "REGEX"; }
  bool getMember(std::string_view name, Value& out) const override {
    std::string upper(name);
    for (char& c : upper) c = lib::upperAscii(c);
    if (upper == "PATTERN") {
      out = Value::text(pattern_);
    } else if (upper == "CASESENSITIVE") {
      out = Value::logical(caseSensitive_);
    } else if (upper == "MULTILINE") {
      out = Value::logical(multiLine_);
    } else {
      return false;
    }
    return true;
  }
  bool setMember(std::string_view, const Value&) override { return false; }

  const std::string& pattern() const { return pattern_; }
  bool caseSensitive() const { return caseSensitive_; }
  bool multiLine() const { return multiLine_; }
  const pcre2_code* code() const { return code_; }

 private:
  std::string pattern_;
  bool caseSensitive_;
  bool multiLine_;
  pcre2_code* code_;
};
using RegexPtr = std::shared_ptr<Regex>;

[[noreturn]] void throwRegexError(Args& args, std::string description) {
  ValueVector values;
  for (int i = 1; i <= args.count(); ++i) values.push_back(args[i]);
  throw Error(makeError(kGenArgument, std::move(description), std::string(args.functionName()), std::move(values)));
}

RegexPtr compileRegex(Args& args, const std::string& pattern, bool caseSensitive, bool multiLine) {
  // Recently used patterns, newest last.
  static std::vector<RegexPtr> cache;
  constexpr std::size_t kCacheSize = 16;
  for (std::size_t i = 0; i < cache.size(); ++i) {
    const RegexPtr& r = cache[i];
    if (r->pattern() == pattern && r->caseSensitive() == caseSensitive && r->multiLine() == multiLine) return r;
  }
  std::uint32_t options = (caseSensitive ? 0 : PCRE2_CASELESS) | (multiLine ? PCRE2_MULTILINE : 0);
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                   &errorCode, &errorOffset, nullptr);
  if (!code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(errorCode, message, sizeof message);
    throwRegexError(args, "Expresie regulata eronata: " + std::string(reinterpret_cast<char*>(message)) +
                              " la pozitia " + std::to_string(errorOffset + 1));
  }
  auto regex = std::make_shared<Regex>(pattern, caseSensitive, multiLine, code);
  if (cache.size() == kCacheSize) cache.erase(cache.begin());
  cache.push_back(regex);
  return regex;
}

// Argument 1: a REGEX object or a pattern text compiled with the flags of
// arguments caseArg and multiArg.
RegexPtr regexArg(Args& args, int caseArg, int multiArg) {
  const Value& v = args[1];
  if (v.isObject()) {
    if (auto r = std::dynamic_pointer_cast<Regex>(v.obj())) return r;
    args.throwArgError(1);
  }
  return compileRegex(args, args.text(1), args.logicalOr(caseArg, true), args.logicalOr(multiArg, false));
}

// Runs the pattern from byte `start`. Returns the number of groups set
// (>= 1) or 0 for no match; other outcomes (match limit) are errors.
class Matcher {
 public:
  Matcher(Args& args, const RegexPtr& regex) : args_(args), regex_(regex) {
    data_ = pcre2_match_data_create_from_pattern(regex->code(), nullptr);
  }
  ~Matcher() { pcre2_match_data_free(data_); }
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  int run(const std::string& text, std::size_t start) {
    int rc = pcre2_match(regex_->code(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, 0, data_,
                         nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) return 0;
    if (rc < 0) {
      PCRE2_UCHAR message[256];
      pcre2_get_error_message(rc, message, sizeof message);
      throwRegexError(args_, "Expresie regulata: " + std::string(reinterpret_cast<char*>(message)));
    }
    return rc == 0 ? static_cast<int>(pcre2_get_ovector_count(data_)) : rc;
  }
  // Group g (0 = whole match) as {begin, end} byte offsets; unset groups
  // give PCRE2_UNSET.
  std::pair<PCRE2_SIZE, PCRE2_SIZE> group(int g) const {
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
    return {ov[2 * g], ov[2 * g + 1]};
  }
  int groupCount() const {
    std::uint32_t n = 0;
    pcre2_pattern_info(regex_->code(), PCRE2_INFO_CAPTURECOUNT, &n);
    return static_cast<int>(n) + 1;
  }

 private:
  Args& args_;
  RegexPtr regex_;
  pcre2_match_data* data_;
};

Value groupsOf(const Matcher& m, const std::string& text, bool withPositions) {
  ValueVector groups;
  for (int g = 0; g < m.groupCount(); ++g) {
    auto [b, e] = m.group(g);
    bool set = b != PCRE2_UNSET;
    Value matched = Value::text(set ? std::string_view(text).substr(b, e - b) : std::string_view());
    if (withPositions) {
      groups.push_back(Value::array({matched, Value::number(set ? static_cast<double>(b + 1) : 0.0),
                                     Value::number(set ? static_cast<double>(e) : 0.0)}));
    } else {
      groups.push_back(matched);
    }
  }
  return Value::array(std::move(groups));
}

// REGEXCOMP(cPattern, [lCaseSensitive], [lMultiLine]) -> REGEX object
Value fnRegexcomp(Args& args) {
  return Value::object(compileRegex(args, args.text(1), args.logicalOr(2, true), args.logicalOr(3, false)));
}

// REGEXMATCH(xPattern, cText, [lCaseSensitive], [lMultiLine]) -> .T. when
// the pattern matches anywhere in the text.
Value fnRegexmatch(Args& args) {
  RegexPtr re = regexArg(args, 3, 4);
  Matcher m(args, re);
  return Value::logical(m.run(args.text(2), 0) > 0);
}

// REGEX(xPattern, cText, ...) -> {whole match, group 1, ...}; {} when none.
Value fnRegex(Args& args) {
  RegexPtr re = regexArg(args, 3, 4);
  Matcher m(args, re);
  const std::string& text = args.text(2);
  if (m.run(text, 0) == 0) return Value::array();
  return groupsOf(m, text, false);
}

// REGEXATX(xPattern, cText, ...) -> {{text, start, end}, ...} for the whole
// first match and each group; {} when none.
Value fnRegexatx(Args& args) {
  RegexPtr re = regexArg(args, 3, 4);
  Matcher m(args, re);
  const std::string& text = args.text(2);
  if (m.run(text, 0) == 0) return Value::array();
  return groupsOf(m, text, true);
}

// Calls `each` for every non-overlapping match; an empty match moves on one
// byte so the walk always ends.
template <class Each>
void forEachMatch(Matcher& m, const std::string& text, Each each) {
  std::size_t start = 0;
  while (start <= text.size() && m.run(text, start) > 0) {
    auto [b, e] = m.group(0);
    each();
    start = e > b ? e : e + 1;
  }
}

// REGEXALL(xPattern, cText, ...) -> one {whole, groups...} array per match.
Value fnRegexall(Args& args) {
  RegexPtr re = regexArg(args, 3, 4);
  Matcher m(args, re);
  const std::string& text = args.text(2);
  ValueVector all;
  forEachMatch(m, text, [&] { all.push_back(groupsOf(m, text, false)); });
  return Value::array(std::move(all));
}

// REGEXSPLIT(xPattern, cText, [lCase], [lMultiLine], [nMaxParts]) -> the
// pieces between matches (empty matches do not split).
Value fnRegexsplit(Args& args) {
  RegexPtr re = regexArg(args, 3, 4);
  Matcher m(args, re);
  const std::string& text = args.text(2);
  long long maxParts = lib::wholeArg(args, 5, 0);
  ValueVector parts;
  std::size_t pieceStart = 0;
  forEachMatch(m, text, [&] {
    auto [b, e] = m.group(0);
    if (e == b) return;
    if (maxParts > 0 && static_cast<long long>(parts.size()) + 1 >= maxParts) return;
    parts.push_back(Value::text(std::string_view(text).substr(pieceStart, b - pieceStart)));
    pieceStart = e;
  });
  parts.push_back(Value::text(std::string_view(text).substr(pieceStart)));
  return Value::array(std::move(parts));
}

// REGEXREPLACE(xPattern, cText, cReplacement, [lCaseSensitive],
// [lMultiLine], [lAll]) -> the text with matches replaced; the replacement
// may use $1, ${name} and $$.
Value fnRegexreplace(Args& args) {
  RegexPtr re = regexArg(args, 4, 5);
  const std::string& text = args.text(2);
  const std::string& replacement = args.text(3);
  std::uint32_t options = PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | (args.logicalOr(6, true) ? PCRE2_SUBSTITUTE_GLOBAL : 0);
  std::string out(text.size() + replacement.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE outLength = out.size();
    int rc = pcre2_substitute(re->code(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, options,
                              nullptr, nullptr, reinterpret_cast<PCRE2_SPTR>(replacement.data()),
                              replacement.size(), reinterpret_cast<PCRE2_UCHAR*>(out.data()), &outLength);
    if (rc == PCRE2_ERROR_NOMEMORY && attempt == 0) {
      lib::checkTextSize(args, static_cast<long double>(outLength));
      out.assign(outLength, '\0');
      continue;
    }
    if (rc < 0) {
      PCRE2_UCHAR message[256];
      pcre2_get_error_message(rc, message, sizeof message);
      throwRegexError(args, "Expresie regulata: " + std::string(reinterpret_cast<char*>(message)));
    }
    out.resize(outLength);
    return Value::text(std::move(out));
  }
  throwRegexError(args, "Expresie regulata: rezultat prea lung");
}

constexpr FunctionEntry kRegexFunctions[] = {
    {"REGEXCOMP", fnRegexcomp}, {"REGEXMATCH", fnRegexmatch},     {"REGEX", fnRegex},
    {"REGEXATX", fnRegexatx},   {"REGEXALL", fnRegexall},         {"REGEXSPLIT", fnRegexsplit},
    {"REGEXREPLACE", fnRegexreplace},
};

}  // namespace

void registerRegexFunctions() { registerFunctions(kRegexFunctions, FunctionKind::kBuiltin); }

}  // namespace rt::xpr
