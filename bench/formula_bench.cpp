// What a formula costs the computation loop, which checks and evaluates one
// formula per cell and pass: scanning alone, the entry check (scan + parse)
// and a whole CALCEXPR (scan, parse, translation into action calls) with
// actions that do nothing, for a short account sum and a long cell formula.
// Read the ratios: check / scan and CALCEXPR / check.
#include <benchmark/benchmark.h>

#include <string>

#include "app/formula/pcmp.hpp"
#include "app/formula/tavcmp.hpp"

namespace {

class NullActions final : public app::SemanticActions {
 public:
  void BEG_PROG() override {}
  void P_CNT(std::string_view) override {}
  void P_CTOP(std::string_view) override {}
  void P_SCT(std::string_view) override { kind_ = "ct"; }
  void P_RUL(std::string_view, std::string_view, std::string_view) override {}
  void P_SCTR() override { kind_ = "ct"; }
  void P_DACA(std::string_view, double) override {}
  void P_NR(std::string_view) override {}
  void P_ST(std::string_view) override {}
  void P_RC(std::string_view) override {}
  void P_TP_EE() override {}
  void P_TP_LR(std::string_view, std::string_view) override {}
  void P_TP_SI(std::string_view) override {}
  void P_VSI(std::string_view) override {}
  void P_VSI_EE() override {}
  void P_COLE_EE() override {}
  void P_COLE(std::string_view) override {}
  void P_EP() override {}
  void P_RCV0() override {}
  void P_STOP(std::string_view, int) override {}
  void P_CEPP() override {}
  void P_SST() override { kind_ = "st"; }
  std::string currentSituation() override { return "01"; }
  std::string resultKind() const override { return kind_; }
  double accountSum() const override { return 0; }
  rt::xpr::Value resultMatrix() const override { return {}; }
  rt::xpr::Value termList() const override { return {}; }
  int errorFlag() const override { return 0; }
  std::vector<app::ErrorPair> errorPairs() const override { return {}; }
  void listErrors(const std::vector<app::ErrorPair>&, std::string_view) override {}
  HostResult evalHostExpression(std::string_view) override { return {true, {}}; }
  std::vector<std::string> rowCodesInRange(std::string_view, std::string_view, std::string_view) override {
    return {};
  }

 private:
  std::string kind_;
};

const char* kFormulas[] = {
    "sid 4111 + 4118 - sic 419",
    "st 02 rd 10 la 14 + 20 col 2 + 3 * rd 30 - nr 100 / rd 40 col 5 daca > 0",
};

void BM_Scan(benchmark::State& state) {
  const char* text = kFormulas[state.range(0)];
  const app::WordSets& words = app::FormulaWordSet(app::FormulaWords::kEvaluation);
  for (auto _ : state) benchmark::DoNotOptimize(app::ScanText(text, app::INITLEX(), words));
}
BENCHMARK(BM_Scan)->Arg(0)->Arg(1);

void BM_Check(benchmark::State& state) {
  const char* text = kFormulas[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(app::VERSYNTSIT(text));
}
BENCHMARK(BM_Check)->Arg(0)->Arg(1);

void BM_Calcexpr(benchmark::State& state) {
  const char* text = kFormulas[state.range(0)];
  NullActions actions;
  for (auto _ : state) benchmark::DoNotOptimize(app::CALCEXPR(text, "st", actions));
}
BENCHMARK(BM_Calcexpr)->Arg(0)->Arg(1);

}  // namespace
