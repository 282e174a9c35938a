// Measures evaluations per second of a compiled formula-like expression:
// arithmetic on a field read through the work-area interface, a variable and
// two function calls. Compared with the same work done by plain C++, so the
// figure reads as the evaluator's overhead ratio.
#include <benchmark/benchmark.h>

#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/fake_workareas.hpp"

namespace {

using namespace rt::xpr;

struct Fixture {
  testsupport::FakeWorkAreas areas;
  testsupport::ScopedWorkAreas install{&areas};
  PrivateScope scope;
  Fixture() {
    registerRuntimeFunctions();
    areas.addArea("CONT", {"CONT", "SOLD"}, {Value::text("4111       "), Value::number(1234.56, 15, 2)});
    scope.declare("NCURS", Value::number(4.9735, 10, 4));
  }
};

void BM_CompiledFormula(benchmark::State& state) {
  Fixture f;
  Expression e = Expression::compile("IIF(LEN(CONT) > 3, SOLD * nCurs + 100, 0) - LEN(CONT) * 2 / 4");
  for (auto _ : state) {
    Value v = e.eval();
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompiledFormula);

void BM_CompileAndEvaluateEachTime(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    Value v = evaluateText("IIF(LEN(CONT) > 3, SOLD * nCurs + 100, 0) - LEN(CONT) * 2 / 4");
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompileAndEvaluateEachTime);

// The same computation in C++ reading the same field through the interface.
void BM_PlainCpp(benchmark::State& state) {
  Fixture f;
  WorkAreas* wa = workAreas();
  for (auto _ : state) {
    int area = wa->currentArea();
    Value cont = wa->readField(area, wa->fieldIndex(area, "CONT"));
    Value sold = wa->readField(area, wa->fieldIndex(area, "SOLD"));
    double rate = findVariable("NCURS")->num();
    double len = static_cast<double>(cont.str().size());
    double v = (len > 3 ? sold.num() * rate + 100 : 0) - len * 2 / 4;
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainCpp);

}  // namespace
