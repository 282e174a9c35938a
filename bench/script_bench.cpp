// Measures the script interpreter on a 10,000-turn #WHILE loop whose body is
// two statements, against the same loop written as one compiled expression
// (AEVAL over 10,000 elements with the body as a code block). The ratio of
// the two is the cost of reading, classifying and running script lines.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/registerall.hpp"
#include "commands/gcmd.hpp"
#include "commands/prgexec.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"

namespace {

using rt::xpr::Value;

constexpr const char* kScript =
    "// 10,000 turns\r\n"
    "V1 := 0\r\n"
    "V2 := 0\r\n"
    "#WHILE V1 < 10000\r\n"
    "V1++\r\n"
    "V2 += V1 * 2\r\n"
    "#ENDDO\r\n"
    "TOTAL := V2\r\n";

struct Fixture {
  rt::xpr::PrivateScope scope;
  Fixture() {
    rt::term::installConsole(std::make_unique<rt::term::Console>(std::make_unique<rt::term::HeadlessBackend>(25, 80)));
    app::RegisterAll();
    scope.declare("TOTAL", Value::number(0));
  }
  ~Fixture() { rt::term::installConsole(nullptr); }
  double total() { return rt::xpr::findVariable("TOTAL")->num(); }
};

void runScript(benchmark::State& state, bool escPolling) {
  Fixture f;
  commands::setEscSwitch(escPolling);
  for (auto _ : state) {
    std::string rc;
    bool ok = commands::prgExec(kScript, &rc);
    benchmark::DoNotOptimize(ok);
  }
  if (f.total() != 100010000) state.SkipWithError("wrong total");
  state.SetItemsProcessed(state.iterations() * 10000);
}

// As a general command runs it: the Esc switch off.
void BM_WhileScript(benchmark::State& state) { runScript(state, false); }
BENCHMARK(BM_WhileScript)->Unit(benchmark::kMillisecond);

// With the keyboard polled after every statement read.
void BM_WhileScriptPollingEsc(benchmark::State& state) { runScript(state, true); }
BENCHMARK(BM_WhileScriptPollingEsc)->Unit(benchmark::kMillisecond);

void BM_SameLoopCompiled(benchmark::State& state) {
  Fixture f;
  rt::xpr::Expression e = rt::xpr::Expression::compile(
      "V1 := 0, V2 := 0, AEVAL(ARRAY(10000), {|| V1++, V2 += V1 * 2}), TOTAL := V2");
  f.scope.declare("V1");
  f.scope.declare("V2");
  for (auto _ : state) {
    Value v = e.eval();
    benchmark::DoNotOptimize(v);
  }
  if (f.total() != 100010000) state.SkipWithError("wrong total");
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_SameLoopCompiled)->Unit(benchmark::kMillisecond);

}  // namespace
