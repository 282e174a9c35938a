// Tokens of stored expression texts. Case does not matter for names and the
// dotted words (.T., .and.); blanks separate tokens and are otherwise ignored.
#include <cctype>
#include <cstdlib>

#include "runtime/xpr/compiler_int.hpp"
#include "runtime/xpr/text.hpp"

namespace rt::xpr::detail {

namespace {

bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string upper(std::string_view s) { return upperAscii(s); }

// A token ending an operand: after it, "[" indexes instead of opening a
// [text] literal.
bool endsOperand(Tok kind) {
  switch (kind) {
    case Tok::kNumber:
    case Tok::kString:
    case Tok::kIdent:
    case Tok::kMacroIdent:
    case Tok::kTrue:
    case Tok::kFalse:
    case Tok::kRParen:
    case Tok::kRBracket:
    case Tok::kRBrace:
    case Tok::kInc:
    case Tok::kDec:
      return true;
    default:
      return false;
  }
}

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  std::vector<Token> run() {
    std::vector<Token> out;
    for (;;) {
      skipBlanks();
      Token t;
      t.offset = pos_;
      if (pos_ >= text_.size()) {
        out.push_back(std::move(t));
        return out;
      }
      scan(t, out.empty() ? Tok::kEnd : out.back().kind);
      out.push_back(std::move(t));
    }
  }

 private:
  void skipBlanks() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') ++pos_;
      else break;
    }
  }

  char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }

  // "&name", "&name.", "&name.rest", with literal text before and after.
  void scanIdentOrMacro(Token& t) {
    std::vector<MacroPart> parts;
    std::string literal;
    bool anyMacro = false;
    std::size_t start = pos_;
    for (;;) {
      char c = peek();
      if (isIdentChar(c)) {
        literal += c;
        ++pos_;
      } else if (c == '&' && isIdentStart(peek(1))) {
        anyMacro = true;
        if (!literal.empty()) parts.push_back({false, literal});
        literal.clear();
        ++pos_;
        std::string name;
        while (isIdentChar(peek())) name += text_[pos_++];
        parts.push_back({true, upper(name)});
        if (peek() == '.') ++pos_;  // the dot ends the macro name
      } else {
        break;
      }
    }
    if (!literal.empty()) parts.push_back({false, literal});
    t.raw = std::string(text_.substr(start, pos_ - start));
    if (anyMacro) {
      t.kind = Tok::kMacroIdent;
      t.macroParts = std::move(parts);
    } else {
      t.kind = Tok::kIdent;
      t.text = upper(t.raw);
    }
  }

  void scanNumber(Token& t) {
    std::size_t start = pos_;
    int intDigits = 0, decimals = 0;
    while (isDigit(peek())) {
      ++pos_;
      ++intDigits;
    }
    if (peek() == '.' && isDigit(peek(1))) {
      ++pos_;
      while (isDigit(peek())) {
        ++pos_;
        ++decimals;
      }
    }
    if (isIdentStart(peek())) throwSyntax(text_, "numar");
    std::string digits(text_.substr(start, pos_ - start));
    t.kind = Tok::kNumber;
    t.number = std::strtod(digits.c_str(), nullptr);
    t.decimals = decimals;
    // A literal shows in the classic 10 places when it fits, else as written.
    int written = (intDigits ? intDigits : 1) + (decimals ? decimals + 1 : 0);
    if (decimals == 0 && t.number >= 1e10) written = std::max(written, kWideNumberWidth);
    t.width = std::max(kDefaultNumberWidth, written);
  }

  void scanString(Token& t, char close) {
    std::size_t start = ++pos_;
    while (pos_ < text_.size() && text_[pos_] != close) ++pos_;
    if (pos_ >= text_.size()) throwSyntax(text_, "sir neterminat");
    t.kind = Tok::kString;
    t.text = std::string(text_.substr(start, pos_ - start));
    ++pos_;
  }

  // ".T.", ".F.", ".Y.", ".N.", ".AND.", ".OR.", ".NOT." in any case.
  bool scanDotted(Token& t) {
    std::size_t end = pos_ + 1;
    while (end < text_.size() && std::isalpha(static_cast<unsigned char>(text_[end]))) ++end;
    if (end >= text_.size() || text_[end] != '.' || end == pos_ + 1) return false;
    std::string word = upper(text_.substr(pos_ + 1, end - pos_ - 1));
    if (word == "T" || word == "Y") t.kind = Tok::kTrue;
    else if (word == "F" || word == "N") t.kind = Tok::kFalse;
    else if (word == "AND") t.kind = Tok::kAnd;
    else if (word == "OR") t.kind = Tok::kOr;
    else if (word == "NOT") t.kind = Tok::kNot;
    else return false;
    pos_ = end + 1;
    return true;
  }

  void scan(Token& t, Tok previous) {
    char c = peek();
    if (isIdentStart(c) || (c == '&' && isIdentStart(peek(1)))) return scanIdentOrMacro(t);
    if (isDigit(c) || (c == '.' && isDigit(peek(1)))) return scanNumber(t);
    if (c == '"' || c == '\'') return scanString(t, c);
    if (c == '[' && !endsOperand(previous)) return scanString(t, ']');
    if (c == '.' && scanDotted(t)) return;
    auto two = [&](char a, char b) { return c == a && peek(1) == b; };
    auto set = [&](Tok kind, std::size_t length) {
      t.kind = kind;
      pos_ += length;
    };
    if (c == '&' && peek(1) == '(') return set(Tok::kMacroParen, 2);
    if (c == '*' && peek(1) == '*' && peek(2) == '=') return set(Tok::kPowerAssign, 3);
    if (two('*', '*')) return set(Tok::kPower, 2);
    if (two(':', '=')) return set(Tok::kAssign, 2);
    if (two('+', '=')) return set(Tok::kPlusAssign, 2);
    if (two('-', '=')) return set(Tok::kMinusAssign, 2);
    if (two('*', '=')) return set(Tok::kStarAssign, 2);
    if (two('/', '=')) return set(Tok::kSlashAssign, 2);
    if (two('%', '=')) return set(Tok::kPercentAssign, 2);
    if (two('^', '=')) return set(Tok::kPowerAssign, 2);
    if (two('+', '+')) return set(Tok::kInc, 2);
    if (two('-', '-')) return set(Tok::kDec, 2);
    if (two('-', '>')) return set(Tok::kArrow, 2);
    if (two('=', '=')) return set(Tok::kExactEq, 2);
    if (two('!', '=') || two('<', '>')) return set(Tok::kNe, 2);
    if (two('<', '=')) return set(Tok::kLe, 2);
    if (two('>', '=')) return set(Tok::kGe, 2);
    switch (c) {
      case '+': return set(Tok::kPlus, 1);
      case '-': return set(Tok::kMinus, 1);
      case '*': return set(Tok::kStar, 1);
      case '/': return set(Tok::kSlash, 1);
      case '%': return set(Tok::kPercent, 1);
      case '^': return set(Tok::kPower, 1);
      case '=': return set(Tok::kEq, 1);
      case '#': return set(Tok::kNe, 1);
      case '<': return set(Tok::kLt, 1);
      case '>': return set(Tok::kGt, 1);
      case '$': return set(Tok::kDollar, 1);
      case '!': return set(Tok::kNot, 1);
      case '(': return set(Tok::kLParen, 1);
      case ')': return set(Tok::kRParen, 1);
      case '[': return set(Tok::kLBracket, 1);
      case ']': return set(Tok::kRBracket, 1);
      case '{': return set(Tok::kLBrace, 1);
      case '}': return set(Tok::kRBrace, 1);
      case ',': return set(Tok::kComma, 1);
      case '|': return set(Tok::kPipe, 1);
      case ':': return set(Tok::kColon, 1);
      case '@': return set(Tok::kAt, 1);
      default: break;
    }
    throwSyntax(text_, "caracter neasteptat");
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

[[noreturn]] void throwSyntax(std::string_view text, std::string_view detail) {
  ErrorPtr e = makeError(kGenSyntax, "Eroare de sintaxa", std::string(text));
  if (!detail.empty()) e->args.push_back(Value::text(detail));
  throw Error(e);
}

std::vector<Token> tokenize(std::string_view text) { return Lexer(text).run(); }

}  // namespace rt::xpr::detail
