// Evaluation of the compiled tree: the nodes, the xBase operator semantics
// (number shapes, text concatenation, date arithmetic, SET EXACT comparisons)
// and code blocks. Faults go through the installed error handler, which may
// substitute a value (10/0 -> 0) where the operation allows it.
#include <algorithm>
#include <cmath>
#include <new>

#include "runtime/xpr/compiler_int.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/lib_int.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/workarea.hpp"
#include "runtime/xpr/text.hpp"

namespace rt::xpr::detail {

// The parameters of one running code block; nested blocks keep their
// enclosing frame alive so they still see its parameters after it returns.
struct Frame : std::enable_shared_from_this<Frame> {
  // One shared cell per declared parameter. Cells are shared pointers so that a by-reference
  // argument and a nested block reach the same Value, not a copy of it.
  std::vector<VarCell> params;
  std::shared_ptr<Frame> outer;
};

// Default for nodes that are no assignment target. Node types that can be stored into override
// this together with assignable().
void Node::assign(Frame*, Value) const {
  throw Error(makeError(kGenSyntax, "Eroare de sintaxa", "atribuire"));
}

// A null cell means the node has nothing to pass by reference; the call nodes then evaluate it and
// pass the plain value.
VarCell Node::reference(Frame*) const { return nullptr; }

namespace {

// One more than the tallest child. Null children are skipped because some operands, such as an
// alias expression, are optional. Children of heights 2 and 5 give 6; an empty list gives 1.
int heightOf(std::initializer_list<const Node*> children) {
  int h = 0;
  for (const Node* c : children) {
    if (c) h = std::max(h, c->height);
  }
  return h + 1;
}

// The children arrive as raw pointers because their owning pointers have already been moved into
// the node. They are still valid here, since the node now owns what they point to.
template <class T>
NodePtr finish(std::unique_ptr<T> node, std::initializer_list<const Node*> children) {
  node->height = heightOf(children);
  return node;
}

// Whatever the error handler substitutes becomes the value of the failed operation, so callers
// return this result directly.
Value operandError(const char* operation, const Value& left, const Value& right) {
  return raiseForValue(makeError(kGenArgument, "Argument eronat", operation, {left, right}));
}

Value operandError(const char* operation, const Value& operand) {
  return raiseForValue(makeError(kGenArgument, "Argument eronat", operation, {operand}));
}

// The text test comes before the type() comparison, so two texts compare even if their type()
// differs. NIL, arrays, blocks and objects are refused here, even against their own kind; the
// equality operators treat those cases separately.
bool comparable(const Value& left, const Value& right) {
  if (left.isText() && right.isText()) return true;
  if (left.type() != right.type()) return false;
  return left.isNumber() || left.isDate() || left.isLogical();
}

Value numberResult(double value, int decimals) { return Value::number(value, decimals); }

// A date moved by a count of days. A count no date can take (NaN, huge) or
// a day past the calendar's ends has no text and no stored form: it is the
// numeric-overflow error, not a date of some other year. The empty date
// moves as it always did.
Value movedDate(const char* operation, const Value& date, double days, const Value& l, const Value& r) {
  // Dates move by whole days. std::round takes halves away from zero, so 1.5 moves by 2 days and
  // -1.5 by -2.
  const double day = std::round(days);
  // For the empty date the count itself becomes the stored day number, with no calendar check. The
  // bound keeps the cast inside 32 bits, and NaN fails it, falling through to the range test
  // below.
  if (date.julian() == kEmptyDate && std::fabs(day) < 1e8) return Value::date(static_cast<std::int32_t>(day));
  const double to = static_cast<double>(date.julian()) + day;
  // The negated form sends NaN to the error as well, since NaN fails both comparisons. The sum is
  // tested as a double, before the cast, so a huge count cannot overflow the integer. l and r
  // serve only as the operands named in the error.
  if (!(to >= kFirstJulianDay && to <= kLastJulianDay))
    return raiseForValue(makeError(kGenNumericOverflow, "Data in afara calendarului", operation, {l, r}));
  return Value::date(static_cast<std::int32_t>(to));
}

// Joined texts are held to the size every other string form keeps to.
void checkJoinedSize(const char* operation, const Value& l, const Value& r) {
  // Runs before the result is allocated. A total of exactly kMaxTextBytes still passes. The error
  // is thrown directly, so no substitute value can take the place of the joined text.
  if (l.str().size() + r.str().size() <= lib::kMaxTextBytes) return;
  throw Error(makeError(kGenStringOverflow, "Sir de caractere prea lung", operation));
}

// Numbers keep the larger count of decimals, so 1.5 + 2.25 carries 2. A date may stand on either
// side of a number, but two dates cannot be added.
Value add(const Value& l, const Value& r) {
  if (l.isNumber() && r.isNumber()) return numberResult(l.num() + r.num(), std::max(l.decimals(), r.decimals()));
  if (l.isText() && r.isText()) {
    checkJoinedSize("+", l, r);
    std::string out;
    out.reserve(l.str().size() + r.str().size());
    out += l.str();
    out += r.str();
    return Value::text(std::move(out));
  }
  if (l.isDate() && r.isNumber()) return movedDate("+", l, r.num(), l, r);
  // The date goes first for the move, while the error still receives the operands in the order
  // they were written.
  if (l.isNumber() && r.isDate()) return movedDate("+", r, l.num(), l, r);
  return operandError("+", l, r);
}

// Differs from add in its date cases: date minus date gives a number of days, date minus number
// gives a date, and number minus date is an argument error.
Value subtract(const Value& l, const Value& r) {
  if (l.isNumber() && r.isNumber()) return numberResult(l.num() - r.num(), std::max(l.decimals(), r.decimals()));
  if (l.isText() && r.isText()) {
    checkJoinedSize("-", l, r);
    // The left side's trailing blanks move to the end of the result.
    const std::string& a = l.str();
    // With four characters "AB  " on the left and "CD" on the right, keep is 2 and the result is
    // "ABCD  ". The total length equals the sum of both sides, which is what checkJoinedSize
    // tested.
    std::size_t keep = a.find_last_not_of(' ');
    // A left side with no character other than blanks keeps nothing, so its blanks all end up
    // behind the right side.
    keep = keep == std::string::npos ? 0 : keep + 1;
    std::string out = a.substr(0, keep);
    out += r.str();
    out.append(a.size() - keep, ' ');
    return Value::text(std::move(out));
  }
  // The left day number is widened to double first, so the difference is not computed in integers.
  if (l.isDate() && r.isDate()) return Value::number(static_cast<double>(l.julian()) - r.julian());
  if (l.isDate() && r.isNumber()) return movedDate("-", l, -r.num(), l, r);
  return operandError("-", l, r);
}

Value zeroDivision(const char* operation, const Value& l, const Value& r) {
  return raiseForValue(makeError(kGenZeroDivision, "Impartire la zero", operation, {l, r}));
}

}  // namespace

// Gives the operator text that applyBinary puts into its comparison errors. The "?" is reached
// only by a value outside the enumeration.
const char* binaryOpName(BinaryOp op) {
  switch (op) {
    case BinaryOp::kAdd: return "+";
    case BinaryOp::kSub: return "-";
    case BinaryOp::kMul: return "*";
    case BinaryOp::kDiv: return "/";
    case BinaryOp::kMod: return "%";
    case BinaryOp::kPow: return "**";
    case BinaryOp::kEq: return "=";
    case BinaryOp::kExactEq: return "==";
    case BinaryOp::kNe: return "<>";
    case BinaryOp::kLt: return "<";
    case BinaryOp::kLe: return "<=";
    case BinaryOp::kGt: return ">";
    case BinaryOp::kGe: return ">=";
    case BinaryOp::kIn: return "$";
  }
  return "?";
}

// Works on operands that are already evaluated, and serves both plain binary nodes and compound
// assignments. Each operator checks its operand types first; a mismatch yields the handler's
// substitute through operandError.
Value applyBinary(BinaryOp op, const Value& l, const Value& r) {
  switch (op) {
    case BinaryOp::kAdd: return add(l, r);
    case BinaryOp::kSub: return subtract(l, r);
    case BinaryOp::kMul:
      // Decimals add up in a product: 1.5 * 2.25 is 3.375, which needs 1 + 2 = 3.
      if (l.isNumber() && r.isNumber()) return numberResult(l.num() * r.num(), l.decimals() + r.decimals());
      return operandError("*", l, r);
    case BinaryOp::kDiv:
      if (!l.isNumber() || !r.isNumber()) return operandError("/", l, r);
      if (r.num() == 0) return zeroDivision("/", l, r);
      // A quotient takes its decimals from the current settings, not from the operands, so the
      // same division can carry a different count after the setting changes.
      return numberResult(l.num() / r.num(), settings().decimals);
    case BinaryOp::kMod:
      if (!l.isNumber() || !r.isNumber()) return operandError("%", l, r);
      if (r.num() == 0) return zeroDivision("%", l, r);
      // std::fmod gives the remainder the sign of the left operand: -7 % 3 is -1, not 2.
      return numberResult(std::fmod(l.num(), r.num()), std::max(l.decimals(), r.decimals()));
    case BinaryOp::kPow:
      if (!l.isNumber() || !r.isNumber()) return operandError("**", l, r);
      return numberResult(std::pow(l.num(), r.num()), settings().decimals);
    case BinaryOp::kEq:
    case BinaryOp::kNe: {
      bool equal;
      // NIL may be compared for equality with anything: NIL = NIL is true and NIL = 5 is false,
      // without an error. Other mixed types reach the argument error below.
      if (l.isNil() || r.isNil()) equal = l.isNil() && r.isNil();
      else if (!comparable(l, r)) return operandError(binaryOpName(op), l, r);
      else equal = valuesEqual(l, r);
      return Value::logical(op == BinaryOp::kEq ? equal : !equal);
    }
    case BinaryOp::kExactEq:
      // Exact equality accepts more than "=" does: besides NIL and the comparable types, two
      // arrays, two blocks or two objects are allowed, provided both sides are of the same type.
      if (!(l.isNil() || r.isNil()) && !comparable(l, r) &&
          !(l.type() == r.type() && (l.isArray() || l.isBlock() || l.isObject()))) {
        return operandError("==", l, r);
      }
      return Value::logical(valuesExactlyEqual(l, r));
    case BinaryOp::kLt:
    case BinaryOp::kLe:
    case BinaryOp::kGt:
    case BinaryOp::kGe: {
      // Ordering has no exception for NIL, so NIL < 5 is an argument error although NIL = 5 is
      // not.
      if (!comparable(l, r)) return operandError(binaryOpName(op), l, r);
      // Only the sign of c matters: negative when l sorts before r, zero when they are equal,
      // positive when it sorts after.
      int c = compareValues(l, r);
      bool result = op == BinaryOp::kLt ? c < 0 : op == BinaryOp::kLe ? c <= 0 : op == BinaryOp::kGt ? c > 0 : c >= 0;
      return Value::logical(result);
    }
    case BinaryOp::kIn:
      if (!l.isText() || !r.isText()) return operandError("$", l, r);
      // True when the left text occurs anywhere inside the right one, byte for byte, so case
      // matters: "B" $ "ABC" is true, "b" $ "ABC" is false.
      return Value::logical(r.str().find(l.str()) != std::string::npos);
  }
  return Value();
}

namespace {

// ---------------------------------------------------------------- nodes

class LiteralNode final : public Node {
 public:
  explicit LiteralNode(Value v) : value_(std::move(v)) {}
  Value eval(Frame*) const override { return value_; }

 private:
  Value value_;
};

// Builds a new array on every evaluation, with the elements evaluated from left to right.
class ArrayLiteralNode final : public Node {
 public:
  explicit ArrayLiteralNode(std::vector<NodePtr> elements) : elements_(std::move(elements)) {}
  Value eval(Frame* f) const override {
    ValueVector out;
    out.reserve(elements_.size());
    for (const auto& e : elements_) out.push_back(e->eval(f));
    return Value::array(std::move(out));
  }

 private:
  std::vector<NodePtr> elements_;
};

// The unchanging part of a block literal. It is shared by every block value created from that
// literal, so a block stays usable after the tree it was compiled in is gone.
struct BlockDef {
  int paramCount;
  NodePtr body;
  std::string source;
};

// A block value: the shared definition plus the frame that was running when the literal was
// evaluated. Holding that frame is what lets the body read and change the enclosing block's
// parameters later.
class CompiledBlock final : public CodeBlock {
 public:
  CompiledBlock(std::shared_ptr<const BlockDef> def, std::shared_ptr<Frame> outer)
      : def_(std::move(def)), outer_(std::move(outer)) {}
  Value eval(std::span<const Value> args) const override {
    // Lives until the body has finished, so it also spans blocks that evaluate further blocks.
    NestingGuard guard("EVAL");
    // The frame must be owned by a shared_ptr, because a block literal in the body calls
    // shared_from_this on it. A new frame per call keeps the parameters of recursive or repeated
    // calls apart.
    auto frame = std::make_shared<Frame>();
    frame->outer = outer_;
    frame->params.reserve(static_cast<std::size_t>(def_->paramCount));
    // Missing arguments become a default Value and surplus ones are ignored. With two parameters
    // and one argument, the second cell holds Value(). Each argument is copied into a new cell, so
    // assigning to a parameter does not replace the caller's value.
    for (int i = 0; i < def_->paramCount; ++i) {
      std::size_t k = static_cast<std::size_t>(i);
      frame->params.push_back(std::make_shared<Value>(k < args.size() ? args[k] : Value()));
    }
    return def_->body->eval(frame.get());
  }
  std::string sourceText() const override { return def_->source; }

 private:
  std::shared_ptr<const BlockDef> def_;
  std::shared_ptr<Frame> outer_;
};

// Evaluating the literal only creates the block value; the body does not run until the block is
// evaluated.
class BlockLiteralNode final : public Node {
 public:
  explicit BlockLiteralNode(std::shared_ptr<const BlockDef> def) : def_(std::move(def)) {}
  Value eval(Frame* f) const override {
    // f is null outside any block, and the new block then has no outer frame.
    return Value::block(std::make_shared<CompiledBlock>(def_, f ? f->shared_from_this() : nullptr));
  }

 private:
  std::shared_ptr<const BlockDef> def_;
};

// A block parameter addressed by position, not by name. depth counts how many frames to go
// outwards and index picks the cell there.
class ParamRefNode final : public Node {
 public:
  ParamRefNode(int depth, int index) : depth_(depth), index_(index) {}
  Value eval(Frame* f) const override { return *cell(f); }
  bool assignable() const override { return true; }
  void assign(Frame* f, Value v) const override { *cell(f) = std::move(v); }
  VarCell reference(Frame* f) const override { return cell(f); }

 private:
  const VarCell& cell(Frame* f) const {
    // In {|x| {|y| x + y}} the inner body finds y at depth 0 and x at depth 1, both with index 0.
    // Neither the depth nor the index is checked here, so both must match the nesting of the block
    // the node was compiled in, and f must not be null.
    for (int d = 0; d < depth_; ++d) f = f->outer.get();
    return f->params[static_cast<std::size_t>(index_)];
  }
  int depth_;
  int index_;
};

// Field positions are cached per node until the work areas' layout changes.
struct FieldCache {
  int areaNo = 0;
  int fieldNo = 0;
  // Starts with all bits set so that the first lookup does not mistake the initial state for a
  // cached position.
  std::uint64_t generation = ~std::uint64_t{0};

  int lookup(WorkAreas& wa, int area, const std::string& field) {
    std::uint64_t gen = wa.layoutGeneration();
    // The position is looked up again when either the area or the layout generation differs. A
    // failed lookup is cached too, so a name that is no field does not search the area on every
    // evaluation.
    if (area != areaNo || gen != generation) {
      areaNo = area;
      generation = gen;
      fieldNo = wa.fieldIndex(area, field);
    }
    return fieldNo;
  }
};

Value missingVariable(const std::string& name) {
  return raiseForValue(makeError(kGenNoVariable, "Variabila inexistenta", name));
}

// A bare name. A field of the current work area hides a variable of the same name, for reading and
// for writing alike. The choice is made anew at each evaluation, because the current area may
// change between two runs of the same tree.
class NameRefNode final : public Node {
 public:
  explicit NameRefNode(std::string name) : name_(std::move(name)) {}
  Value eval(Frame*) const override {
    int area = 0, field = currentField(area);
    if (field) return workAreas()->readField(area, field);
    if (VarCell c = findVariable(name_)) return *c;
    return missingVariable(name_);
  }
  bool assignable() const override { return true; }
  void assign(Frame*, Value v) const override {
    int area = 0, field = currentField(area);
    if (field) workAreas()->writeField(area, field, v);
    else assignVariable(name_, std::move(v));
  }
  VarCell reference(Frame*) const override {
    int area = 0;
    if (currentField(area)) return nullptr;  // fields pass by value
    if (VarCell c = findVariable(name_)) return c;
    // Passing an unknown name by reference creates the variable, so the called function has a cell
    // to store into. Reading such a name through eval raises an error instead.
    return assignVariable(name_, Value());
  }

 private:
  // Returns 0 when there are no work areas, none is current, or the current one has no such field.
  // area is meaningful only when the result is not 0.
  int currentField(int& area) const {
    WorkAreas* wa = workAreas();
    if (!wa) return 0;
    area = wa->currentArea();
    if (area <= 0) return 0;
    return cache_.lookup(*wa, area, name_);
  }
  std::string name_;
  // Mutable because evaluation is const; the cache only remembers a position and does not change
  // what the node means.
  mutable FieldCache cache_;
};

// A name that refers to a variable only. Unlike NameRefNode it never looks at fields, so it
// reaches a variable that a field of the same name would hide.
class MemvarRefNode final : public Node {
 public:
  explicit MemvarRefNode(std::string name) : name_(std::move(name)) {}
  Value eval(Frame*) const override {
    if (VarCell c = findVariable(name_)) return *c;
    return missingVariable(name_);
  }
  bool assignable() const override { return true; }
  void assign(Frame*, Value v) const override { assignVariable(name_, std::move(v)); }
  VarCell reference(Frame*) const override {
    if (VarCell c = findVariable(name_)) return c;
    return assignVariable(name_, Value());
  }

 private:
  std::string name_;
};

[[noreturn]] void throwNoAlias(const std::string& alias) {
  ErrorPtr e = makeError(kGenNoAlias, "Alias inexistent", alias);
  raiseError(e);  // a handler may log it; an alias cannot be substituted
  throw Error(e);
}

// The area an alias (name or expression) designates; throws when none.
int resolveArea(const std::string& alias, const Node* aliasExpr, Frame* f) {
  WorkAreas* wa = workAreas();
  if (aliasExpr) {
    Value v = aliasExpr->eval(f);
    // A number is taken as the area number itself, without checking here that a table is open
    // there. NaN fails the comparison and ends in the alias error.
    if (v.isNumber() && wa && v.num() >= 1 && v.num() <= 65535) return rt::xpr::toInt(v.num());
    if (v.isText() && wa) {
      int area = wa->findArea(trimBoth(v.str()));
      if (area > 0) return area;
      throwNoAlias(trimBoth(v.str()));
    }
    // Reached by values that are neither number nor text, by numbers out of range, and when there
    // are no work areas. The placeholder stands in for a value that has no text to show.
    throwNoAlias(v.isText() ? v.str() : std::string("(expresie)"));
  }
  if (!wa) throwNoAlias(alias);
  // These two names stand for whichever area is current, so they fail when none is selected.
  if (alias == "FIELD" || alias == "_FIELD") {
    int area = wa->currentArea();
    if (area > 0) return area;
    throwNoAlias(alias);
  }
  int area = wa->findArea(alias);
  if (area <= 0) throwNoAlias(alias);
  return area;
}

// A field with an explicit area. There is no fallback to variables: a name that is not a field of
// that area is an error, for reading as well as writing.
class FieldRefNode final : public Node {
 public:
  FieldRefNode(std::string alias, NodePtr aliasExpr, std::string field)
      : alias_(std::move(alias)), aliasExpr_(std::move(aliasExpr)), field_(std::move(field)) {}
  Value eval(Frame* f) const override {
    int area = 0, field = locate(f, area);
    return workAreas()->readField(area, field);
  }
  bool assignable() const override { return true; }
  void assign(Frame* f, Value v) const override {
    int area = 0, field = locate(f, area);
    workAreas()->writeField(area, field, v);
  }

 private:
  int locate(Frame* f, int& area) const {
    // Must come first: it throws when there are no work areas, which is what allows workAreas() to
    // be dereferenced on the next line.
    area = resolveArea(alias_, aliasExpr_.get(), f);
    int field = cache_.lookup(*workAreas(), area, field_);
    // The handler is told about the missing field, but the error is thrown afterwards in any case,
    // so locate returns only positions above 0.
    if (field <= 0) {
      ErrorPtr e = makeError(kGenNoVariable, "Camp inexistent", (alias_.empty() ? "" : alias_ + "->") + field_);
      raiseError(e);
      throw Error(e);
    }
    return field;
  }
  std::string alias_;
  NodePtr aliasExpr_;
  std::string field_;
  mutable FieldCache cache_;
};

// Evaluates a whole expression with another work area selected, so that bare names inside it
// resolve to that area's fields.
class AliasedExprNode final : public Node {
 public:
  AliasedExprNode(std::string alias, NodePtr aliasExpr, NodePtr body)
      : alias_(std::move(alias)), aliasExpr_(std::move(aliasExpr)), body_(std::move(body)) {}
  Value eval(Frame* f) const override {
    // The alias expression is evaluated while the caller's area is still current, so any field in
    // it belongs to that area.
    int area = resolveArea(alias_, aliasExpr_.get(), f);
    WorkAreas* wa = workAreas();
    int previous = wa->currentArea();
    wa->select(area);
    // The destructor reselects the earlier area even when the body throws, and also when the body
    // itself selected some other area.
    struct Restore {
      WorkAreas* wa;
      int area;
      ~Restore() { wa->select(area); }
    } restore{wa, previous};
    return body_->eval(f);
  }

 private:
  std::string alias_;
  NodePtr aliasExpr_;
  NodePtr body_;
};

Value boundError(const Value& base, const Value& index) {
  return raiseForValue(makeError(kGenBound, "Indice in afara limitelor", "[]", {base, index}));
}

// Handles arrays indexed by number, counting from 1, and objects indexed by member name. A failed
// read may yield a substitute value; a failed write throws.
class IndexNode final : public Node {
 public:
  IndexNode(NodePtr base, NodePtr index) : base_(std::move(base)), index_(std::move(index)) {}
  Value eval(Frame* f) const override {
    Value base = base_->eval(f);
    Value index = index_->eval(f);
    if (base.isArray() && index.isNumber()) {
      const ValueVector& a = *base.arr();
      double i = index.num();
      // Written so that NaN fails too.
      if (!(i >= 1 && i < static_cast<double>(a.size()) + 1)) return boundError(base, index);
      // The cast drops the fraction, so an index of 2.7 reads element 2. With 3 elements the test
      // above admits 1 up to just below 4, hence 3.9 reads element 3 and 4 is out of bounds.
      return a[static_cast<std::size_t>(i) - 1];
    }
    if (base.isObject() && index.isText()) {
      Value out;
      if (base.obj()->getMember(index.str(), out)) return out;
      return boundError(base, index);
    }
    return operandError("[]", base, index);
  }
  bool assignable() const override { return true; }
  void assign(Frame* f, Value v) const override {
    Value base = base_->eval(f);
    Value index = index_->eval(f);
    if (base.isArray() && index.isNumber()) {
      // base is a temporary Value, so the store is lasting only because it goes through the array
      // that base.arr() points to.
      ValueVector& a = *base.arr();
      double i = index.num();
      if (i >= 1 && i < static_cast<double>(a.size()) + 1) {
        a[static_cast<std::size_t>(i) - 1] = std::move(v);
        return;
      }
    } else if (base.isObject() && index.isText()) {
      if (base.obj()->setMember(index.str(), v)) return;
    }
    // Wrong types of base or index end here too, not only indexes out of range. A write has no
    // value to substitute, so the error is thrown after the handler has seen it.
    ErrorPtr e = makeError(kGenBound, "Indice in afara limitelor", "[]:=", {base, index});
    raiseError(e);
    throw Error(e);
  }

 private:
  NodePtr base_;
  NodePtr index_;
};

[[noreturn]] void throwNoMember(const Value& object, const std::string& name) {
  ErrorPtr e = makeError(kGenNoMethod, "Membru inexistent", ":" + name, {object});
  raiseError(e);
  throw Error(e);
}

// Reads and writes fail differently: a missing member on reading gives the handler's substitute,
// on writing it throws through throwNoMember. A value that is no object counts as having no such
// member.
class MemberNode final : public Node {
 public:
  MemberNode(NodePtr object, std::string name) : object_(std::move(object)), name_(std::move(name)) {}
  Value eval(Frame* f) const override {
    Value o = object_->eval(f);
    Value out;
    if (o.isObject() && o.obj()->getMember(name_, out)) return out;
    return raiseForValue(makeError(kGenNoMethod, "Membru inexistent", ":" + name_, {o}));
  }
  bool assignable() const override { return true; }
  void assign(Frame* f, Value v) const override {
    Value o = object_->eval(f);
    if (o.isObject() && o.obj()->setMember(name_, v)) return;
    throwNoMember(o, name_);
  }

 private:
  NodePtr object_;
  std::string name_;
};

class MethodCallNode final : public Node {
 public:
  MethodCallNode(NodePtr object, std::string name, std::vector<NodePtr> args, std::vector<bool> byRef)
      : object_(std::move(object)), name_(std::move(name)), args_(std::move(args)), byRef_(std::move(byRef)) {
    // Worked out once, so that calls without by-reference arguments need no cell vector at
    // evaluation time.
    anyRef_ = std::find(byRef_.begin(), byRef_.end(), true) != byRef_.end();
  }
  Value eval(Frame* f) const override {
    // The object is evaluated before the arguments, which then run from left to right.
    Value o = object_->eval(f);
    ValueVector args;
    args.reserve(args_.size());
    std::vector<VarCell> refs;
    if (anyRef_) refs.resize(args_.size());
    for (std::size_t i = 0; i < args_.size(); ++i) {
      if (anyRef_ && i < byRef_.size() && byRef_[i]) {
        // The argument's current value goes into args and its cell into refs at the same index. An
        // argument without a cell, such as a field, falls through to plain evaluation and leaves
        // its refs entry null.
        if (VarCell c = args_[i]->reference(f)) {
          args.push_back(*c);
          refs[i] = std::move(c);
          continue;
        }
      }
      args.push_back(args_[i]->eval(f));
    }
    if (o.isObject()) {
      Value result;
      if (anyRef_ ? o.obj()->callMethodByRef(name_, args, refs, result) : o.obj()->callMethod(name_, args, result))
        return result;
      // A member holding a block runs as a method.
      Value member;
      if (o.obj()->getMember(name_, member) && member.isBlock()) return evalBlock(member, args);
    }
    // Reached for a value that is no object, or one with neither a method nor a block member of
    // that name. The arguments have been evaluated by then, so their effects have taken place.
    throwNoMember(o, name_);
  }

 private:
  NodePtr object_;
  std::string name_;
  std::vector<NodePtr> args_;
  std::vector<bool> byRef_;
  bool anyRef_ = false;
};

// Calls a registered function by name. A null entry in args_ is an omitted argument, and byRef_
// needs one entry per argument whenever any of them is by reference.
class CallNode final : public Node {
 public:
  CallNode(std::string name, std::vector<NodePtr> args, std::vector<bool> byRef)
      : name_(std::move(name)), args_(std::move(args)), byRef_(std::move(byRef)) {
    anyRef_ = std::find(byRef_.begin(), byRef_.end(), true) != byRef_.end();
  }
  Value eval(Frame* f) const override {
    const RegisteredFunction* fn = function_;
    // Only a successful lookup is remembered. An unknown name is searched again next time, so a
    // function registered later is still found. The cached pointer must stay valid for as long as
    // this node is in use.
    if (!fn) fn = function_ = findFunction(name_);
    if (!fn) return raiseForValue(makeError(kGenNoFunction, "Functie nedefinita", name_));
    // During a type probe only built-in functions may run. The test stands before the argument
    // loop so that a refused call does not evaluate its arguments first.
    if (typeProbeDepth > 0 && fn->kind != FunctionKind::kBuiltin) throw ProgramCallRefused{};
    // Up to 6 argument values live on the stack, which spares the usual short call a heap
    // allocation; a call with 7 uses the vector.
    constexpr std::size_t kInline = 6;
    std::size_t n = args_.size();
    Value inlineValues[kInline];
    ValueVector heapValues;
    std::span<Value> values;
    if (n <= kInline) {
      values = std::span<Value>(inlineValues, n);
    } else {
      heapValues.resize(n);
      values = heapValues;
    }
    std::vector<VarCell> refs;
    if (anyRef_) refs.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      // An omitted argument keeps its default Value, and its position is preserved for the
      // function.
      if (!args_[i]) continue;
      if (anyRef_ && byRef_[i]) {
        if (VarCell c = args_[i]->reference(f)) {
          values[i] = *c;
          refs[i] = std::move(c);
          continue;
        }
      }
      values[i] = args_[i]->eval(f);
    }
    // Args is built over the local values and refs, so both must stay alive until invokeFunction
    // returns.
    Args a(fn, values, refs);
    return invokeFunction(*fn, a);
  }

 private:
  std::string name_;
  std::vector<NodePtr> args_;
  std::vector<bool> byRef_;
  bool anyRef_ = false;
  mutable const RegisteredFunction* function_ = nullptr;
};

// Sets out from a logical value, or from the handler's substitute if that is logical; any other
// substitute is an error. Failure leaves by exception, so out is set whenever this returns.
bool logicalOperand(const Value& v, const char* operation, bool& out) {
  if (v.isLogical()) {
    out = v.logical();
    return true;
  }
  Value s = operandError(operation, v);
  if (!s.isLogical()) throw Error(makeError(kGenArgument, "Argument eronat", operation, {v}));
  out = s.logical();
  return true;
}

// Only the chosen branch is evaluated, so the other one has no effects and raises no errors.
class IifNode final : public Node {
 public:
  IifNode(NodePtr c, NodePtr t, NodePtr e) : c_(std::move(c)), t_(std::move(t)), e_(std::move(e)) {}
  Value eval(Frame* f) const override {
    bool cond = false;
    logicalOperand(c_->eval(f), "IIF", cond);
    return cond ? t_->eval(f) : e_->eval(f);
  }

 private:
  NodePtr c_, t_, e_;
};

class NegateNode final : public Node {
 public:
  explicit NegateNode(NodePtr operand) : operand_(std::move(operand)) {}
  Value eval(Frame* f) const override {
    Value v = operand_->eval(f);
    // Width and decimals are carried over, so -x keeps the shape of x.
    if (v.isNumber()) return Value::number(-v.num(), v.width(), v.decimals());
    return operandError("-", v);
  }

 private:
  NodePtr operand_;
};

class NotNode final : public Node {
 public:
  explicit NotNode(NodePtr operand) : operand_(std::move(operand)) {}
  Value eval(Frame* f) const override {
    bool b = false;
    logicalOperand(operand_->eval(f), ".NOT.", b);
    return Value::logical(!b);
  }

 private:
  NodePtr operand_;
};

class AndOrNode final : public Node {
 public:
  AndOrNode(bool isAnd, NodePtr l, NodePtr r) : isAnd_(isAnd), l_(std::move(l)), r_(std::move(r)) {}
  Value eval(Frame* f) const override {
    const char* name = isAnd_ ? ".AND." : ".OR.";
    bool left = false;
    logicalOperand(l_->eval(f), name, left);
    // The left side decides alone when it is false for .AND. or true for .OR.; the right side is
    // then neither evaluated nor checked for its type.
    if (isAnd_ ? !left : left) return Value::logical(left);
    bool right = false;
    logicalOperand(r_->eval(f), name, right);
    return Value::logical(right);
  }

 private:
  bool isAnd_;
  NodePtr l_, r_;
};

// Both operands are evaluated, left first, before applyBinary looks at their types.
class BinaryNode final : public Node {
 public:
  BinaryNode(BinaryOp op, NodePtr l, NodePtr r) : op_(op), l_(std::move(l)), r_(std::move(r)) {}
  Value eval(Frame* f) const override {
    Value l = l_->eval(f);
    Value r = r_->eval(f);
    return applyBinary(op_, l, r);
  }

 private:
  BinaryOp op_;
  NodePtr l_, r_;
};

// The value is evaluated before the target's own parts, such as an index. The result is the
// assigned value, not re-read from the target, so a := b := 3 stores 3 in both.
class AssignNode final : public Node {
 public:
  AssignNode(NodePtr target, NodePtr value) : target_(std::move(target)), value_(std::move(value)) {}
  Value eval(Frame* f) const override {
    Value v = value_->eval(f);
    target_->assign(f, v);
    return v;
  }

 private:
  NodePtr target_, value_;
};

class CompoundAssignNode final : public Node {
 public:
  CompoundAssignNode(BinaryOp op, NodePtr target, NodePtr value)
      : op_(op), target_(std::move(target)), value_(std::move(value)) {}
  Value eval(Frame* f) const override {
    // The old value is taken before the right side runs: with x at 1, x += (x := 5) computes 1 + 5
    // and stores 6.
    Value old = target_->eval(f);
    Value v = applyBinary(op_, old, value_->eval(f));
    target_->assign(f, v);
    return v;
  }

 private:
  BinaryOp op_;
  NodePtr target_, value_;
};

// With n at 5, n++ yields 5 and ++n yields 6; both leave 6 in n. Numbers keep their width and
// decimals, and dates move by one day. For other types the handler's substitute is what gets
// stored.
class IncDecNode final : public Node {
 public:
  IncDecNode(NodePtr target, bool increment, bool prefix)
      : target_(std::move(target)), increment_(increment), prefix_(prefix) {}
  Value eval(Frame* f) const override {
    Value old = target_->eval(f);
    Value v;
    int step = increment_ ? 1 : -1;
    if (old.isNumber()) v = Value::number(old.num() + step, old.width(), old.decimals());
    else if (old.isDate()) v = movedDate(increment_ ? "++" : "--", old, step, old, Value::number(step));
    else v = operandError(increment_ ? "++" : "--", old);
    target_->assign(f, v);
    return prefix_ ? v : old;
  }

 private:
  NodePtr target_;
  bool increment_, prefix_;
};

// Evaluates the items in order and returns the last one's value. There must be at least one item,
// since back() is taken without a check.
class ListNode final : public Node {
 public:
  explicit ListNode(std::vector<NodePtr> items) : items_(std::move(items)) {}
  Value eval(Frame* f) const override {
    for (std::size_t i = 0; i + 1 < items_.size(); ++i) items_[i]->eval(f);
    return items_.back()->eval(f);
  }

 private:
  std::vector<NodePtr> items_;
};

// The & macro: the text is built when evaluated and compiled then; the last
// compiled text is kept, so a loop over the same text compiles it once.
class MacroNode final : public Node {
 public:
  MacroNode(std::vector<MacroPart> parts, NodePtr textExpr)
      : parts_(std::move(parts)), textExpr_(std::move(textExpr)) {}
  Value eval(Frame* f) const override {
    const CompiledText& c = compiled(f);
    NestingGuard guard("&");
    // The compiled text runs without a frame, so block parameters are not visible inside it. The
    // expression that produces the text does receive f and can use them.
    return c.root->eval(nullptr);
  }
  bool assignable() const override { return true; }
  void assign(Frame* f, Value v) const override {
    const CompiledText& c = compiled(f);
    // Whether a macro can be assigned to depends on the text of the moment, so it is checked here
    // and not when the macro node is built.
    if (!c.root->assignable()) throwSyntax(c.text, "atribuire la o valoare");
    c.root->assign(nullptr, std::move(v));
  }
  VarCell reference(Frame* f) const override { return compiled(f).root->reference(nullptr); }

 private:
  // Text comes either from one expression or from joined parts. A literal part "TAB" followed by a
  // variable holding "1" gives "TAB1". Names in the parts are looked up as variables only, never
  // as fields.
  std::string buildText(Frame* f) const {
    if (textExpr_) {
      Value v = textExpr_->eval(f);
      if (!v.isText()) {
        // A handler may supply the text in place of a wrong value, but the substitute must itself
        // be text to be compiled.
        Value s = operandError("&", v);
        if (!s.isText()) throw Error(makeError(kGenArgument, "Argument eronat", "&", {v}));
        return s.str();
      }
      return v.str();
    }
    std::string text;
    for (const MacroPart& p : parts_) {
      if (!p.isVariable) {
        text += p.text;
        continue;
      }
      VarCell cell = findVariable(p.text);
      if (!cell) {
        ErrorPtr e = makeError(kGenNoVariable, "Variabila inexistenta", p.text);
        raiseError(e);
        throw Error(e);
      }
      if (!cell->isText()) throw Error(makeError(kGenArgument, "Argument eronat", "&" + p.text, {*cell}));
      text += cell->str();
    }
    return text;
  }
  const CompiledText& compiled(Frame* f) const {
    std::string text = buildText(f);
    if (!last_ || text != last_->text) last_ = compileText(text);
    // Tested on every use and not only after compiling, because a text compiled outside a probe
    // may be met again inside one.
    if (typeProbeDepth > 0 && last_->callsProgramFunction) throw ProgramCallRefused{};
    return *last_;
  }
  std::vector<MacroPart> parts_;
  NodePtr textExpr_;
  mutable std::shared_ptr<const CompiledText> last_;
};

}  // namespace

// ---------------------------------------------------------------- factories

NodePtr makeLiteral(Value value) { return std::make_unique<LiteralNode>(std::move(value)); }

// The heights are read before the vector is moved into the node, and the elements must not be
// null.
NodePtr makeArrayLiteral(std::vector<NodePtr> elements) {
  int h = 0;
  for (const auto& e : elements) h = std::max(h, e->height);
  auto n = std::make_unique<ArrayLiteralNode>(std::move(elements));
  n->height = h + 1;
  return n;
}

NodePtr makeBlockLiteral(int paramCount, NodePtr body, std::string sourceText) {
  // Read before body is moved into the definition.
  int h = body->height + 1;
  auto def = std::make_shared<BlockDef>(BlockDef{paramCount, std::move(body), std::move(sourceText)});
  auto n = std::make_unique<BlockLiteralNode>(std::move(def));
  n->height = h;
  return n;
}

// The parameter's name is not needed, as the node finds its cell by depth and index. Leaves like
// these three do not set a height and keep the one a Node starts with.
NodePtr makeParamRef(int depth, int index, std::string) { return std::make_unique<ParamRefNode>(depth, index); }
NodePtr makeNameRef(std::string upperName) { return std::make_unique<NameRefNode>(std::move(upperName)); }
NodePtr makeMemvarRef(std::string upperName) { return std::make_unique<MemvarRefNode>(std::move(upperName)); }

NodePtr makeFieldRef(std::string aliasUpper, NodePtr aliasExpr, std::string fieldUpper) {
  // Taken before the move below empties aliasExpr. It may be null, which heightOf accepts.
  const Node* a = aliasExpr.get();
  return finish(std::make_unique<FieldRefNode>(std::move(aliasUpper), std::move(aliasExpr), std::move(fieldUpper)), {a});
}

NodePtr makeAliasedExpr(std::string aliasUpper, NodePtr aliasExpr, NodePtr body) {
  const Node *a = aliasExpr.get(), *b = body.get();
  return finish(std::make_unique<AliasedExprNode>(std::move(aliasUpper), std::move(aliasExpr), std::move(body)), {a, b});
}

NodePtr makeIndex(NodePtr base, NodePtr index) {
  const Node *a = base.get(), *b = index.get();
  return finish(std::make_unique<IndexNode>(std::move(base), std::move(index)), {a, b});
}

NodePtr makeMember(NodePtr object, std::string name) {
  const Node* a = object.get();
  return finish(std::make_unique<MemberNode>(std::move(object), std::move(name)), {a});
}

// Unlike makeCall, this takes no null arguments: both the height loop and the evaluation
// dereference each one.
NodePtr makeMethodCall(NodePtr object, std::string name, std::vector<NodePtr> args, std::vector<bool> byRef) {
  int h = object->height;
  for (const auto& x : args) h = std::max(h, x->height);
  auto n = std::make_unique<MethodCallNode>(std::move(object), std::move(name), std::move(args), std::move(byRef));
  n->height = h + 1;
  return n;
}

NodePtr makeCall(std::string upperName, std::vector<NodePtr> args, std::vector<bool> byRef) {
  int h = 0;
  for (const auto& x : args) {
    // Omitted arguments are null and add nothing to the height.
    if (x) h = std::max(h, x->height);
  }
  auto n = std::make_unique<CallNode>(std::move(upperName), std::move(args), std::move(byRef));
  n->height = h + 1;
  return n;
}

NodePtr makeIif(NodePtr c, NodePtr t, NodePtr e) {
  const Node *a = c.get(), *b = t.get(), *d = e.get();
  return finish(std::make_unique<IifNode>(std::move(c), std::move(t), std::move(e)), {a, b, d});
}

NodePtr makeNegate(NodePtr operand) {
  const Node* a = operand.get();
  return finish(std::make_unique<NegateNode>(std::move(operand)), {a});
}

NodePtr makeNot(NodePtr operand) {
  const Node* a = operand.get();
  return finish(std::make_unique<NotNode>(std::move(operand)), {a});
}

NodePtr makeAnd(NodePtr l, NodePtr r) {
  const Node *a = l.get(), *b = r.get();
  return finish(std::make_unique<AndOrNode>(true, std::move(l), std::move(r)), {a, b});
}

NodePtr makeOr(NodePtr l, NodePtr r) {
  const Node *a = l.get(), *b = r.get();
  return finish(std::make_unique<AndOrNode>(false, std::move(l), std::move(r)), {a, b});
}

NodePtr makeBinary(BinaryOp op, NodePtr l, NodePtr r) {
  const Node *a = l.get(), *b = r.get();
  return finish(std::make_unique<BinaryNode>(op, std::move(l), std::move(r)), {a, b});
}

NodePtr makeAssign(NodePtr target, NodePtr value) {
  const Node *a = target.get(), *b = value.get();
  return finish(std::make_unique<AssignNode>(std::move(target), std::move(value)), {a, b});
}

NodePtr makeCompoundAssign(BinaryOp op, NodePtr target, NodePtr value) {
  const Node *a = target.get(), *b = value.get();
  return finish(std::make_unique<CompoundAssignNode>(op, std::move(target), std::move(value)), {a, b});
}

NodePtr makeIncDec(NodePtr target, bool increment, bool prefix) {
  const Node* a = target.get();
  return finish(std::make_unique<IncDecNode>(std::move(target), increment, prefix), {a});
}

// The list must not be empty, because ListNode returns the value of its last item.
NodePtr makeList(std::vector<NodePtr> items) {
  int h = 0;
  for (const auto& x : items) h = std::max(h, x->height);
  auto n = std::make_unique<ListNode>(std::move(items));
  n->height = h + 1;
  return n;
}

// A null text expression is what makes buildText use the parts.
NodePtr makeMacro(std::vector<MacroPart> parts) { return std::make_unique<MacroNode>(std::move(parts), nullptr); }

// The height covers only the expression producing the text. The tree compiled from that text is
// not known yet; its evaluation runs under the guard in MacroNode::eval.
NodePtr makeMacroExpr(NodePtr textExpr) {
  const Node* a = textExpr.get();
  return finish(std::make_unique<MacroNode>(std::vector<MacroPart>{}, std::move(textExpr)), {a});
}

}  // namespace rt::xpr::detail
