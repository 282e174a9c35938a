// Associative arrays for scripts and formulas: the operations on Hash
// objects (value.hpp). Keys are texts compared without regard to case and
// kept in insertion order; positions count from 1.
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/lib_int.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/stdlib.hpp"

namespace rt::xpr {

namespace {

Hash& hashArg(Args& args, int argNo) {
  const Value& v = args[argNo];
  Hash* h = v.isObject() ? dynamic_cast<Hash*>(v.obj().get()) : nullptr;
  if (!h) args.throwArgError(argNo);
  return *h;
}

Value boundError(Args& args, const char* description) {
  ValueVector values;
  for (int i = 1; i <= args.count(); ++i) values.push_back(args[i]);
  return raiseForValue(makeError(kGenBound, description, std::string(args.functionName()), std::move(values)));
}

std::size_t positionOf(const Hash& h, std::string_view key) {
  for (std::size_t i = 0; i < h.size(); ++i) {
    if (h.find(key) == &h.valueAt(i)) return i + 1;
  }
  return 0;
}

// HASH([key1, value1, ...])
Value fnHash(Args& args) {
  if (args.count() % 2 != 0) args.throwArgError(args.count());
  auto h = std::make_shared<Hash>();
  for (int i = 1; i < args.count(); i += 2) h->put(args.text(i), args[i + 1]);
  return Value::object(h);
}

Value fnHhaskey(Args& args) { return Value::logical(hashArg(args, 1).find(args.text(2)) != nullptr); }

// HGET(h, key): a missing key is a bound error (the handler may substitute).
Value fnHget(Args& args) {
  const Value* v = hashArg(args, 1).find(args.text(2));
  return v ? *v : boundError(args, "Cheie inexistenta");
}

Value fnHgetdef(Args& args) {
  const Value* v = hashArg(args, 1).find(args.text(2));
  return v ? *v : args[3];
}

// HSET(h, key, value) -> h. A hash with fixed keys refuses new ones.
Value fnHset(Args& args) {
  if (!hashArg(args, 1).setMember(args.text(2), args[3])) return boundError(args, "Cheie inexistenta");
  return args[1];
}

Value fnHdel(Args& args) {
  hashArg(args, 1).erase(args.text(2));
  return args[1];
}

Value fnHkeys(Args& args) {
  Hash& h = hashArg(args, 1);
  ValueVector keys;
  for (std::size_t i = 0; i < h.size(); ++i) keys.push_back(Value::text(h.keyAt(i)));
  return Value::array(std::move(keys));
}

Value fnHvalues(Args& args) {
  Hash& h = hashArg(args, 1);
  ValueVector values;
  for (std::size_t i = 0; i < h.size(); ++i) values.push_back(h.valueAt(i));
  return Value::array(std::move(values));
}

Value fnHpos(Args& args) {
  Hash& h = hashArg(args, 1);
  return Value::number(static_cast<double>(positionOf(h, args.text(2))));
}

// HKEYAT(h, n) / HVALUEAT(h, n): the n-th pair's key or value.
std::size_t pairArg(Args& args, Hash& h) {
  long long n = lib::wholeArg(args, 2, 0);
  return n >= 1 && static_cast<std::size_t>(n) <= h.size() ? static_cast<std::size_t>(n) : 0;
}

Value fnHkeyat(Args& args) {
  Hash& h = hashArg(args, 1);
  std::size_t n = pairArg(args, h);
  return n ? Value::text(h.keyAt(n - 1)) : boundError(args, "Pozitie inexistenta");
}

Value fnHvalueat(Args& args) {
  Hash& h = hashArg(args, 1);
  std::size_t n = pairArg(args, h);
  return n ? h.valueAt(n - 1) : boundError(args, "Pozitie inexistenta");
}

// HEVAL(h, bBlock): bBlock(key, value, position) for each pair -> h.
Value fnHeval(Args& args) {
  Value keep = args[1];  // the hash stays alive while blocks run
  Hash& h = hashArg(args, 1);
  const Value& block = args[2];
  if (!block.isBlock()) args.throwArgError(2);
  for (std::size_t i = 0; i < h.size(); ++i) {
    Value call[3] = {Value::text(h.keyAt(i)), h.valueAt(i), Value::number(static_cast<double>(i + 1))};
    evalBlock(block, call);
  }
  return keep;
}

// HSCAN(h, xValue | bTest): position of the first value equal to xValue
// (same type, "="), or for which bTest(key, value, position) gives .T.
Value fnHscan(Args& args) {
  Value keep = args[1];
  Hash& h = hashArg(args, 1);
  const Value& wanted = args[2];
  for (std::size_t i = 0; i < h.size(); ++i) {
    Value value = h.valueAt(i);
    bool hit;
    if (wanted.isBlock()) {
      Value call[3] = {Value::text(h.keyAt(i)), value, Value::number(static_cast<double>(i + 1))};
      Value answer = evalBlock(wanted, call);
      hit = answer.isLogical() && answer.logical();
    } else if (wanted.isNil() || value.isNil()) {
      hit = wanted.isNil() && value.isNil();
    } else if (value.isText() && wanted.isText()) {
      hit = valuesEqual(value, wanted);
    } else if (value.type() != wanted.type()) {
      hit = false;
    } else if (value.isNumber() || value.isDate() || value.isLogical()) {
      hit = valuesEqual(value, wanted);
    } else {
      hit = valuesExactlyEqual(value, wanted);  // the same array, block or object
    }
    if (hit) return Value::number(static_cast<double>(i + 1));
  }
  return Value::number(0);
}

Value fnHclone(Args& args) { return Value::object(std::make_shared<Hash>(hashArg(args, 1))); }

// HMERGE(hTarget, hSource) -> hTarget with every pair of hSource set in it.
Value fnHmerge(Args& args) {
  Hash& target = hashArg(args, 1);
  Hash& source = hashArg(args, 2);
  Hash copy = source;  // merging a hash into itself stays well defined
  for (std::size_t i = 0; i < copy.size(); ++i) target.put(copy.keyAt(i), copy.valueAt(i));
  return args[1];
}

constexpr FunctionEntry kHashFunctions[] = {
    {"HASH", fnHash},       {"HHASKEY", fnHhaskey},   {"HGET", fnHget},     {"HGETDEF", fnHgetdef},
    {"HSET", fnHset},       {"HDEL", fnHdel},         {"HKEYS", fnHkeys},   {"HVALUES", fnHvalues},
    {"HPOS", fnHpos},       {"HKEYAT", fnHkeyat},     {"HVALUEAT", fnHvalueat}, {"HEVAL", fnHeval},
    {"HSCAN", fnHscan},     {"HCLONE", fnHclone},     {"HMERGE", fnHmerge},
};

}  // namespace

void registerHashFunctions() { registerFunctions(kHashFunctions, FunctionKind::kBuiltin); }

}  // namespace rt::xpr
