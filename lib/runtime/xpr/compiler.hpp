// The run-time compiler of stored texts (formulas, filters, conditions,
// index keys, parameter values, script lines). A text is compiled once into a
// tree and evaluated as often as needed; never re-parse in a loop.
// Compilation fails with Error (kGenSyntax); evaluation throws Error or Break.
// Texts are code by design here: callers that hold data (cell texts, user
// input) must not splice it into a text they compile.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "runtime/xpr/value.hpp"

namespace rt::xpr {

namespace detail {
struct CompiledText;
}

// A compiled expression text (or expression list "a, b, c").
class Expression {
 public:
  Expression() = default;
  // Compiles `text`. Throws Error with genCode kGenSyntax (description
  // "Eroare de sintaxa", operation = the text) when it is not valid.
  static Expression compile(std::string_view text);

  // Evaluates; the value of the last expression of a list.
  Value eval() const;
  bool valid() const { return compiled_ != nullptr; }
  const std::string& text() const;
  // Whether the text calls a function that is unknown or registered as a
  // program function (what TYPE() answers "UI" for).
  bool callsProgramFunction() const;
  // Whether evaluating the text can change nothing: it calls only functions
  // marked side-effect free and has no assignment, ++/--, @reference, macro
  // or method call.
  bool sideEffectFree() const;

 private:
  std::shared_ptr<const detail::CompiledText> compiled_;
};

// Compiles and evaluates a text once (the & macro; one-off texts).
Value evaluateText(std::string_view text);

// Compiles a code block text "{|a,b| ...}" into a B value. Throws Error
// (kGenSyntax) when the text is not one code block.
Value compileBlock(std::string_view blockText);
// Wraps a stored expression as a block "{|params| text}" and compiles it.
Value compileAsBlock(std::string_view text, std::string_view params = {});

// The type of a text without running program functions: "C","N","D","L",
// "M","A","B","O" for its value, "U" when it cannot be evaluated (an unknown
// variable, a run-time error), "UE" for a syntax error, "UI" when it calls a
// function that is unknown or a program function (never executed). The
// error handler is not called. A bare variable name gives the variable's type.
std::string typeOfText(std::string_view text);

// How xpreval and messages show a value: numbers as STR shows them, dates as
// DTOC, .T./.F., texts as they are, arrays as {a,b}, NIL, blocks "{||...}",
// objects as their class name. Uses the registered STR/DTOC when present.
std::string displayValue(const Value& value);

}  // namespace rt::xpr
