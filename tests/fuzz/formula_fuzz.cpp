// Feeds arbitrary texts to the formula checks (VERSYNTSIT, VERSYNTCOR) and,
// for texts that parse, to the translation with a sink that only counts the
// action calls. A formula is data: no text is ever evaluated, and no input
// may crash the scanner, the parser or the translation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/formula/pcmp.hpp"
#include "app/formula/tavcmp.hpp"

namespace {

class CountingSink final : public app::ActionSink {
 public:
  std::size_t calls = 0;
  void call(std::string_view, std::span<const std::string>) override { ++calls; }
  std::string variableText(std::string_view) override { return "01"; }
};

void CheckResult(const rt::xpr::Value& r, const app::WordSets& words, std::string_view text) {
  app::ScanResult scan = app::ScanText(text, app::INITLEX(), words);
  if (r.isLogical() && !r.logical()) {
    if (scan.ok) std::abort();  // .F. only for a refused text
    return;
  }
  if (!scan.ok) std::abort();
  if (r.isNumber()) {
    // The words matched before the failing one.
    if (r.num() < 0 || r.num() > static_cast<double>(scan.tokens.size())) std::abort();
    return;
  }
  if (!r.isLogical()) std::abort();
  CountingSink sink;
  app::CompileResult c = app::COMPILE(text, app::INITLEX(), words, app::INITGR(), app::INITTRANS(),
                                      app::INITPTAB(), app::CompileMode::kExecute, &sink);
  if (c.kind != app::CompileResult::Kind::kSentence || sink.calls == 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string prim;
  CheckResult(app::VERSYNTSIT(text, &prim), app::FormulaWordSet(app::FormulaWords::kCellCheck), text);
  if (prim != "0" && prim != "1") std::abort();
  CheckResult(app::VERSYNTCOR(text, &prim), app::FormulaWordSet(app::FormulaWords::kCorrelationCheck), text);
  return 0;
}
