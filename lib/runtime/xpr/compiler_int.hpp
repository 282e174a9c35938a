// Inside the expression compiler: tokens, the tree the parser builds and the
// evaluation of its nodes. Shared by lexer.cpp, compiler.cpp, evaluator.cpp
// and display.cpp only; callers use compiler.hpp.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/value.hpp"

namespace rt::xpr::detail {

// ---------------------------------------------------------------- tokens
enum class Tok {
  kEnd,
  kNumber,
  kString,
  kIdent,       // text = upper-case name, raw = as written
  kMacroIdent,  // an identifier holding & parts: macroParts
  kMacroParen,  // "&(": the parser reads an expression and ")"
  kTrue,
  kFalse,
  kAnd,
  kOr,
  kNot,  // .NOT. or !
  kPlus,
  kMinus,
  kStar,
  kSlash,
  kPercent,
  kPower,  // ** or ^
  kEq,     // =
  kExactEq,
  kNe,  // != <> #
  kLt,
  kLe,
  kGt,
  kGe,
  kDollar,
  kAssign,  // :=
  kPlusAssign,
  kMinusAssign,
  kStarAssign,
  kSlashAssign,
  kPercentAssign,
  kPowerAssign,
  kInc,
  kDec,
  kLParen,
  kRParen,
  kLBracket,
  kRBracket,
  kLBrace,
  kRBrace,
  kComma,
  kPipe,
  kColon,
  kArrow,  // ->
  kAt,
};

struct MacroPart {
  bool isVariable;   // true: the value of the variable named `text`
  std::string text;  // literal text, or the variable's upper-case name
};

struct Token {
  Tok kind = Tok::kEnd;
  std::string text;
  std::string raw;
  double number = 0;
  int width = 0;
  int decimals = 0;
  std::vector<MacroPart> macroParts;
  std::size_t offset = 0;
};

// Splits `text` into tokens; throws Error (kGenSyntax) on a bad character or
// an unterminated string.
std::vector<Token> tokenize(std::string_view text);

[[noreturn]] void throwSyntax(std::string_view text, std::string_view detail = {});

// ---------------------------------------------------------------- tree
struct Frame;  // the parameters of one running code block

class Node {
 public:
  virtual ~Node() = default;
  virtual Value eval(Frame* frame) const = 0;
  // Assignable nodes (names, fields, elements, members, macros) override these.
  virtual bool assignable() const { return false; }
  virtual void assign(Frame* frame, Value value) const;
  // The variable behind @name; nullptr for nodes that are no variable.
  virtual VarCell reference(Frame* frame) const;
  int height = 1;  // of the subtree, bounded by the parser
};
using NodePtr = std::unique_ptr<Node>;

struct CompiledText {
  std::string text;
  NodePtr root;
  bool callsProgramFunction = false;
  bool sideEffectFree = true;
};

// Parses a whole text into a tree (expression list). Throws Error.
std::shared_ptr<const CompiledText> compileText(std::string_view text);

// Operators, shared by the nodes and the compound assignments.
enum class BinaryOp { kAdd, kSub, kMul, kDiv, kMod, kPow, kEq, kExactEq, kNe, kLt, kLe, kGt, kGe, kIn };
Value applyBinary(BinaryOp op, const Value& left, const Value& right);
const char* binaryOpName(BinaryOp op);

// Node factories (evaluator.cpp).
NodePtr makeLiteral(Value value);
NodePtr makeArrayLiteral(std::vector<NodePtr> elements);
NodePtr makeBlockLiteral(int paramCount, NodePtr body, std::string sourceText);
NodePtr makeParamRef(int depth, int index, std::string name);
NodePtr makeNameRef(std::string upperName);
NodePtr makeMemvarRef(std::string upperName);
NodePtr makeFieldRef(std::string aliasUpper, NodePtr aliasExpr, std::string fieldUpper);
NodePtr makeAliasedExpr(std::string aliasUpper, NodePtr aliasExpr, NodePtr body);
NodePtr makeIndex(NodePtr base, NodePtr index);
NodePtr makeMember(NodePtr object, std::string name);
NodePtr makeMethodCall(NodePtr object, std::string name, std::vector<NodePtr> args, std::vector<bool> byRef = {});
// A call; an arg that is nullptr is omitted (NIL); byRef[i] marks @var.
NodePtr makeCall(std::string upperName, std::vector<NodePtr> args, std::vector<bool> byRef);
NodePtr makeIif(NodePtr condition, NodePtr whenTrue, NodePtr whenFalse);
NodePtr makeNegate(NodePtr operand);
NodePtr makeNot(NodePtr operand);
NodePtr makeAnd(NodePtr left, NodePtr right);
NodePtr makeOr(NodePtr left, NodePtr right);
NodePtr makeBinary(BinaryOp op, NodePtr left, NodePtr right);
NodePtr makeAssign(NodePtr target, NodePtr value);
NodePtr makeCompoundAssign(BinaryOp op, NodePtr target, NodePtr value);
NodePtr makeIncDec(NodePtr target, bool increment, bool prefix);
NodePtr makeList(std::vector<NodePtr> items);
NodePtr makeMacro(std::vector<MacroPart> parts);
NodePtr makeMacroExpr(NodePtr textExpr);

// While TYPE() probes a text, program functions must not run: a call of one
// throws this instead, and TYPE() answers "UI".
struct ProgramCallRefused {};
extern int typeProbeDepth;

}  // namespace rt::xpr::detail
