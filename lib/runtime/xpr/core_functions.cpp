// The functions the evaluator itself needs to be usable: running blocks,
// types, lengths, the error handler, BREAK and the call stack. The standard
// library (strings, numbers, dates, arrays, pictures) is a separate family.
#include <cmath>

#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/registry.hpp"

namespace rt::xpr {

namespace {

Value fnEval(Args& args) {
  const Value& block = args[1];
  if (!block.isBlock()) return args.argError(1);
  ValueVector rest;
  for (int i = 2; i <= args.count(); ++i) rest.push_back(args[i]);
  return evalBlock(block, rest);
}

Value fnValtype(Args& args) { return Value::text(std::string(1, args[1].typeLetter())); }

Value fnType(Args& args) {
  const Value& text = args[1];
  if (!text.isText()) return args.argError(1);
  return Value::text(typeOfText(text.str()));
}

Value fnLen(Args& args) {
  const Value& v = args[1];
  if (v.isText()) return Value::number(static_cast<double>(v.str().size()));
  if (v.isArray()) return Value::number(static_cast<double>(v.arr()->size()));
  if (v.isObject()) {
    if (auto* h = dynamic_cast<const Hash*>(v.obj().get())) return Value::number(static_cast<double>(h->size()));
  }
  return args.argError(1);
}

Value fnEmpty(Args& args) { return Value::logical(args[1].isEmpty()); }

// ERRORBLOCK([newHandler]): the handler in force, installing a new one when given.
Value fnErrorblock(Args& args) {
  if (args.count() >= 1 && !args[1].isNil()) {
    if (!args[1].isBlock()) return args.argError(1);
    return setErrorHandler(args[1]);
  }
  return errorHandler();
}

Value fnBreak(Args& args) { throw Break(args[1]); }

int levelArg(Args& args) {
  double level = args.numberOr(1, 0);
  return (level >= 0 && level < 1e6) ? static_cast<int>(level) : 0;
}

Value fnProcname(Args& args) { return Value::text(procName(levelArg(args))); }
Value fnProcline(Args& args) { return Value::number(procLine(levelArg(args))); }
Value fnProcfile(Args& args) { return Value::text(procModule(levelArg(args))); }

constexpr FunctionEntry kCoreFunctions[] = {
    {"EVAL", fnEval},         {"VALTYPE", fnValtype},   {"TYPE", fnType},
    {"LEN", fnLen},           {"EMPTY", fnEmpty},       {"ERRORBLOCK", fnErrorblock},
    {"BREAK", fnBreak},       {"PROCNAME", fnProcname}, {"PROCLINE", fnProcline},
    {"PROCFILE", fnProcfile},
};

}  // namespace

void registerCoreFunctions() { registerFunctions(kCoreFunctions, FunctionKind::kBuiltin); }

}  // namespace rt::xpr
