// The parser of stored texts: tokens to a tree, with the xBase precedence
// (lowest first): assignment (right to left), .OR., .AND., .NOT., the
// comparisons (= == != <> # < <= > >= $, left to right), + -, * / %, ** ^,
// unary + - and prefix ++ --, then postfix forms ([i], :member, ++, --).
// The tree is built once; the public Expression keeps it.
#include <algorithm>

#include "runtime/xpr/compiler_int.hpp"
#include "runtime/xpr/memvar.hpp"

namespace rt::xpr {

namespace detail {

namespace {

// Deeper texts than this are refused: no stored formula comes near it, and
// the evaluator recurses once per level.
constexpr int kMaxTreeHeight = 200;

class Parser {
 public:
  Parser(std::string_view text, std::vector<Token> tokens) : text_(text), tokens_(std::move(tokens)) {}

  NodePtr parseAll() {
    NodePtr root = parseList(Tok::kEnd);
    if (cur().kind != Tok::kEnd) fail("text dupa expresie");
    return root;
  }

  bool callsProgramFunction() const { return callsProgram_; }
  bool sideEffectFree() const { return !changes_; }

 private:
  const Token& cur() const { return tokens_[pos_]; }
  const Token& next() const { return tokens_[std::min(pos_ + 1, tokens_.size() - 1)]; }
  bool at(Tok kind) const { return cur().kind == kind; }
  void advance() {
    if (pos_ + 1 < tokens_.size()) ++pos_;
  }
  bool accept(Tok kind) {
    if (!at(kind)) return false;
    advance();
    return true;
  }
  void expect(Tok kind, const char* what) {
    if (!accept(kind)) fail(what);
  }
  [[noreturn]] void fail(std::string_view detail) { throwSyntax(text_, detail); }

  // Every recursive descent (assignment chains, .NOT. chains, unary forms and
  // the parentheses they reach) counts here, so a long run of "!" or ":="
  // is refused before it can exhaust the stack.
  struct Descent {
    Parser& p;
    explicit Descent(Parser& parser) : p(parser) {
      if (++p.descent_ > 3 * kMaxTreeHeight)
        throw Error(makeError(kGenComplexity, "Expresie prea complexa", std::string(p.text_)));
    }
    ~Descent() { --p.descent_; }
  };

  NodePtr checked(NodePtr node) {
    if (node->height > kMaxTreeHeight) {
      throw Error(makeError(kGenComplexity, "Expresie prea complexa", std::string(text_)));
    }
    return node;
  }

  // a, b, c up to `end` (not consumed); the value is the last one's.
  NodePtr parseList(Tok end) {
    std::vector<NodePtr> items;
    items.push_back(parseAssign());
    while (accept(Tok::kComma)) items.push_back(parseAssign());
    if (items.size() == 1) return std::move(items.front());
    (void)end;
    return checked(makeList(std::move(items)));
  }

  NodePtr parseAssign() {
    Descent guard(*this);
    NodePtr left = parseOr();
    Tok kind = cur().kind;
    BinaryOp op{};
    bool compound = true;
    switch (kind) {
      case Tok::kAssign: compound = false; break;
      case Tok::kPlusAssign: op = BinaryOp::kAdd; break;
      case Tok::kMinusAssign: op = BinaryOp::kSub; break;
      case Tok::kStarAssign: op = BinaryOp::kMul; break;
      case Tok::kSlashAssign: op = BinaryOp::kDiv; break;
      case Tok::kPercentAssign: op = BinaryOp::kMod; break;
      case Tok::kPowerAssign: op = BinaryOp::kPow; break;
      default: return left;
    }
    if (!left->assignable()) fail("atribuire la o valoare");
    changes_ = true;
    advance();
    NodePtr right = parseAssign();
    return checked(compound ? makeCompoundAssign(op, std::move(left), std::move(right))
                            : makeAssign(std::move(left), std::move(right)));
  }

  NodePtr parseOr() {
    NodePtr left = parseAnd();
    while (accept(Tok::kOr)) left = checked(makeOr(std::move(left), parseAnd()));
    return left;
  }

  NodePtr parseAnd() {
    NodePtr left = parseNot();
    while (accept(Tok::kAnd)) left = checked(makeAnd(std::move(left), parseNot()));
    return left;
  }

  NodePtr parseNot() {
    Descent guard(*this);
    if (accept(Tok::kNot)) return checked(makeNot(parseNot()));
    return parseRelation();
  }

  NodePtr parseRelation() {
    NodePtr left = parseAdditive();
    for (;;) {
      BinaryOp op;
      switch (cur().kind) {
        case Tok::kEq: op = BinaryOp::kEq; break;
        case Tok::kExactEq: op = BinaryOp::kExactEq; break;
        case Tok::kNe: op = BinaryOp::kNe; break;
        case Tok::kLt: op = BinaryOp::kLt; break;
        case Tok::kLe: op = BinaryOp::kLe; break;
        case Tok::kGt: op = BinaryOp::kGt; break;
        case Tok::kGe: op = BinaryOp::kGe; break;
        case Tok::kDollar: op = BinaryOp::kIn; break;
        default: return left;
      }
      advance();
      left = checked(makeBinary(op, std::move(left), parseAdditive()));
    }
  }

  NodePtr parseAdditive() {
    NodePtr left = parseMultiplicative();
    for (;;) {
      BinaryOp op;
      if (at(Tok::kPlus)) op = BinaryOp::kAdd;
      else if (at(Tok::kMinus)) op = BinaryOp::kSub;
      else return left;
      advance();
      left = checked(makeBinary(op, std::move(left), parseMultiplicative()));
    }
  }

  NodePtr parseMultiplicative() {
    NodePtr left = parsePower();
    for (;;) {
      BinaryOp op;
      if (at(Tok::kStar)) op = BinaryOp::kMul;
      else if (at(Tok::kSlash)) op = BinaryOp::kDiv;
      else if (at(Tok::kPercent)) op = BinaryOp::kMod;
      else return left;
      advance();
      left = checked(makeBinary(op, std::move(left), parsePower()));
    }
  }

  NodePtr parsePower() {
    NodePtr left = parseUnary();
    while (accept(Tok::kPower)) left = checked(makeBinary(BinaryOp::kPow, std::move(left), parseUnary()));
    return left;
  }

  NodePtr parseUnary() {
    Descent guard(*this);
    if (accept(Tok::kMinus)) return checked(makeNegate(parseUnary()));
    if (accept(Tok::kPlus)) return parseUnary();
    if (at(Tok::kInc) || at(Tok::kDec)) {
      bool increment = at(Tok::kInc);
      advance();
      NodePtr target = parseUnary();
      if (!target->assignable()) fail("++/-- pe o valoare");
      changes_ = true;
      return checked(makeIncDec(std::move(target), increment, true));
    }
    // .NOT. binds looser than comparisons, but "!" may also follow an operator.
    if (at(Tok::kNot)) {
      advance();
      return checked(makeNot(parseUnary()));
    }
    return parsePostfix(parsePrimary());
  }

  NodePtr parsePostfix(NodePtr node) {
    for (;;) {
      if (accept(Tok::kLBracket)) {
        node = checked(makeIndex(std::move(node), parseAssign()));
        while (accept(Tok::kComma)) node = checked(makeIndex(std::move(node), parseAssign()));
        expect(Tok::kRBracket, "] lipsa");
      } else if (at(Tok::kColon)) {
        advance();
        if (!at(Tok::kIdent)) fail("nume de membru lipsa");
        std::string name = cur().text;
        advance();
        if (accept(Tok::kLParen)) {
          std::vector<bool> byRef;
          std::vector<NodePtr> args = parseArgs(byRef);
          for (auto& a : args) {
            if (!a) a = makeLiteral(Value());
          }
          changes_ = true;  // a method may change its object
          node = checked(makeMethodCall(std::move(node), name, std::move(args), std::move(byRef)));
        } else {
          node = checked(makeMember(std::move(node), name));
        }
      } else if ((at(Tok::kInc) || at(Tok::kDec)) && node->assignable()) {
        bool increment = at(Tok::kInc);
        advance();
        changes_ = true;
        node = checked(makeIncDec(std::move(node), increment, false));
      } else if (at(Tok::kArrow)) {
        // (expr)->field and (expr)->(expr)
        advance();
        node = parseAliased(std::string(), std::move(node));
      } else {
        return node;
      }
    }
  }

  // After "alias->": a field name or a parenthesised expression.
  NodePtr parseAliased(std::string aliasUpper, NodePtr aliasExpr) {
    if (accept(Tok::kLParen)) {
      NodePtr body = parseList(Tok::kRParen);
      expect(Tok::kRParen, ") lipsa");
      return checked(makeAliasedExpr(std::move(aliasUpper), std::move(aliasExpr), std::move(body)));
    }
    if (!at(Tok::kIdent)) fail("nume de camp lipsa");
    std::string field = cur().text;
    advance();
    if (!aliasExpr && (aliasUpper == "M" || aliasUpper == "MEMVAR")) return makeMemvarRef(field);
    // "A->A->...->F" chains without recursing here; its height is the bound.
    return checked(makeFieldRef(std::move(aliasUpper), std::move(aliasExpr), std::move(field)));
  }

  // Arguments after "(" up to and including ")". Omitted ones are nullptr.
  std::vector<NodePtr> parseArgs(std::vector<bool>& byRef) {
    std::vector<NodePtr> args;
    if (accept(Tok::kRParen)) return args;
    for (;;) {
      if (at(Tok::kComma) || at(Tok::kRParen)) {
        args.push_back(nullptr);
        byRef.push_back(false);
      } else if (accept(Tok::kAt)) {
        if (at(Tok::kIdent)) args.push_back(nameNode(cur().text));
        else if (at(Tok::kMacroIdent)) args.push_back(makeMacro(cur().macroParts));
        else fail("@ fara variabila");
        advance();
        changes_ = true;  // passed by reference: the callee may assign it
        byRef.push_back(true);
      } else {
        args.push_back(parseAssign());
        byRef.push_back(false);
      }
      if (accept(Tok::kRParen)) return args;
      expect(Tok::kComma, ", sau ) lipsa");
    }
  }

  NodePtr nameNode(const std::string& upperName) {
    for (std::size_t d = 0; d < blockParams_.size(); ++d) {
      const auto& params = blockParams_[blockParams_.size() - 1 - d];
      auto it = std::find(params.begin(), params.end(), upperName);
      if (it != params.end()) {
        return makeParamRef(static_cast<int>(d), static_cast<int>(it - params.begin()), upperName);
      }
    }
    return makeNameRef(upperName);
  }

  NodePtr parseCall(const std::string& name) {
    // IIF / IF are evaluated lazily: only the chosen branch runs.
    if (name == "IIF" || name == "IF") {
      std::vector<bool> byRef;
      std::vector<NodePtr> args = parseArgs(byRef);
      if (args.size() != 3 || !args[0]) fail("IIF cere trei argumente");
      for (auto& a : args) {
        if (!a) a = makeLiteral(Value());
      }
      return checked(makeIif(std::move(args[0]), std::move(args[1]), std::move(args[2])));
    }
    std::vector<bool> byRef;
    std::vector<NodePtr> args = parseArgs(byRef);
    const RegisteredFunction* f = findFunction(name);
    if (!f || f->kind != FunctionKind::kBuiltin) callsProgram_ = true;
    if (!f || !f->sideEffectFree) changes_ = true;
    return checked(makeCall(name, std::move(args), std::move(byRef)));
  }

  NodePtr parseBraces(std::size_t startOffset) {
    // "{" already consumed: a code block {|a,b| ...} or an array {a, b}.
    if (accept(Tok::kPipe)) {
      std::vector<std::string> params;
      if (!accept(Tok::kPipe)) {
        for (;;) {
          if (!at(Tok::kIdent)) fail("parametru de bloc");
          params.push_back(cur().text);
          advance();
          if (accept(Tok::kPipe)) break;
          expect(Tok::kComma, ", sau | lipsa");
        }
      }
      blockParams_.push_back(params);
      NodePtr body = at(Tok::kRBrace) ? makeLiteral(Value()) : parseList(Tok::kRBrace);
      blockParams_.pop_back();
      std::size_t endOffset = cur().offset + 1;
      expect(Tok::kRBrace, "} lipsa");
      std::string source(text_.substr(startOffset, endOffset - startOffset));
      return checked(makeBlockLiteral(static_cast<int>(params.size()), std::move(body), std::move(source)));
    }
    std::vector<NodePtr> elements;
    if (!accept(Tok::kRBrace)) {
      for (;;) {
        if (at(Tok::kComma) || at(Tok::kRBrace)) elements.push_back(makeLiteral(Value()));
        else elements.push_back(parseAssign());
        if (accept(Tok::kRBrace)) break;
        expect(Tok::kComma, ", sau } lipsa");
      }
    }
    return checked(makeArrayLiteral(std::move(elements)));
  }

  NodePtr parsePrimary() {
    const Token& t = cur();
    switch (t.kind) {
      case Tok::kNumber: {
        Value v = Value::number(t.number, t.width, t.decimals);
        advance();
        return makeLiteral(std::move(v));
      }
      case Tok::kString: {
        Value v = Value::text(t.text);
        advance();
        return makeLiteral(std::move(v));
      }
      case Tok::kTrue: advance(); return makeLiteral(Value::logical(true));
      case Tok::kFalse: advance(); return makeLiteral(Value::logical(false));
      case Tok::kLParen: {
        advance();
        NodePtr inner = parseList(Tok::kRParen);
        expect(Tok::kRParen, ") lipsa");
        return inner;
      }
      case Tok::kLBrace: {
        std::size_t offset = t.offset;
        advance();
        return parseBraces(offset);
      }
      case Tok::kMacroParen: {
        advance();
        NodePtr inner = parseList(Tok::kRParen);
        expect(Tok::kRParen, ") lipsa");
        changes_ = true;  // a macro compiles and runs any text
        return checked(makeMacroExpr(std::move(inner)));
      }
      case Tok::kMacroIdent: {
        std::vector<MacroPart> parts = t.macroParts;
        advance();
        changes_ = true;
        return makeMacro(std::move(parts));
      }
      case Tok::kIdent: {
        std::string name = t.text;
        advance();
        if (accept(Tok::kLParen)) return parseCall(name);
        if (accept(Tok::kArrow)) return parseAliased(name, nullptr);
        if (name == "NIL") return makeLiteral(Value());
        return nameNode(name);
      }
      case Tok::kEnd: fail("expresie incompleta");
      default: fail("element neasteptat");
    }
  }

  std::string_view text_;
  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
  std::vector<std::vector<std::string>> blockParams_;
  bool callsProgram_ = false;
  bool changes_ = false;  // something in the text can change state
  int descent_ = 0;
};

}  // namespace

std::shared_ptr<const CompiledText> compileText(std::string_view text) {
  Parser parser(text, tokenize(text));
  auto compiled = std::make_shared<CompiledText>();
  compiled->text = std::string(text);
  compiled->root = parser.parseAll();
  compiled->callsProgramFunction = parser.callsProgramFunction();
  compiled->sideEffectFree = parser.sideEffectFree();
  return compiled;
}

int typeProbeDepth = 0;

}  // namespace detail

// ---------------------------------------------------------------- public API

Expression Expression::compile(std::string_view text) {
  Expression e;
  e.compiled_ = detail::compileText(text);
  return e;
}

Value Expression::eval() const {
  if (!compiled_) return Value();
  // A text may run a function that evaluates another text (Y_MB, PRG_EXEC).
  NestingGuard nesting("EVAL");
  return compiled_->root->eval(nullptr);
}

const std::string& Expression::text() const {
  static const std::string kEmpty;
  return compiled_ ? compiled_->text : kEmpty;
}

bool Expression::callsProgramFunction() const { return compiled_ && compiled_->callsProgramFunction; }

bool Expression::sideEffectFree() const { return !compiled_ || compiled_->sideEffectFree; }

Value evaluateText(std::string_view text) { return Expression::compile(text).eval(); }

Value compileBlock(std::string_view blockText) {
  Expression e = Expression::compile(blockText);
  Value v = e.eval();
  // Only a lone block literal is a block text; "{||1}, 2" or "x" are not.
  std::size_t first = blockText.find_first_not_of(" \t\r\n");
  if (!v.isBlock() || first == std::string_view::npos || blockText[first] != '{') {
    detail::throwSyntax(blockText, "nu este un bloc de cod");
  }
  return v;
}

Value compileAsBlock(std::string_view text, std::string_view params) {
  std::string wrapped = "{|";
  wrapped += params;
  wrapped += "| ";
  wrapped += text;
  wrapped += " }";
  return compileBlock(wrapped);
}

std::string typeOfText(std::string_view text) {
  // TYPE(x) with x holding "TYPE(x)" probes itself without end.
  NestingGuard nesting("TYPE");
  Expression e;
  try {
    e = Expression::compile(text);
  } catch (const Error&) {
    return "UE";
  }
  if (e.callsProgramFunction()) return "UI";
  // No handler while probing: a fault means "U", and nothing is shown.
  ScopedErrorHandler quiet{Value()};
  ++detail::typeProbeDepth;
  struct Leave {
    ~Leave() { --detail::typeProbeDepth; }
  } leave;
  try {
    return std::string(1, e.eval().typeLetter());
  } catch (const detail::ProgramCallRefused&) {
    return "UI";
  } catch (const Error& err) {
    if (isNestingError(err.object())) throw;
    return "U";
  } catch (const Break&) {
    return "U";
  }
}

}  // namespace rt::xpr
