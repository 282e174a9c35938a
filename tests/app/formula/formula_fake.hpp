// A recording stand-in for the formula semantics: every action call is
// written down as "NAME(arg,arg)", and the evaluation state read back by the
// entry points is whatever the test scripts.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/formula/tavcmp.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/settings.hpp"

namespace apptest {

class RecordingActions : public app::SemanticActions {
 public:
  std::vector<std::string> calls;
  std::string situation = "01";
  // Scripted state.
  std::string kind;
  double sum = 0;
  rt::xpr::Value matrix;
  rt::xpr::Value terms;
  int flag = 0;
  std::vector<app::ErrorPair> pairs;
  // An action (by its recorded name) that breaks with `breakValue`.
  std::string breakOn;
  rt::xpr::Value breakValue;
  // Host expressions: inner text -> value; "!" marks a syntax error.
  std::map<std::string, rt::xpr::Value> host;
  std::map<std::string, std::vector<std::string>> rows;  // "sit low high" -> codes
  // What listErrors received.
  struct Listed {
    std::vector<app::ErrorPair> pairs;
    std::string formula;
  };
  std::vector<Listed> listed;
  bool exactSeen = false;

  std::string joined() const {
    std::string out;
    for (const auto& c : calls) out += (out.empty() ? "" : " ") + c;
    return out;
  }

  int begProgCount = 0;
  void BEG_PROG() override { ++begProgCount; }
  void P_CNT(std::string_view f) override { record("P_CNT", {f}); }
  void P_CTOP(std::string_view op) override { record("P_CTOP", {op}); }
  void P_SCT(std::string_view a) override {
    kind = "ct";
    record("P_SCT", {a});
  }
  void P_RUL(std::string_view s, std::string_view d, std::string_view c) override { record("P_RUL", {s, d, c}); }
  void P_SCTR() override {
    kind = "ct";
    record("P_SCTR", {});
  }
  void P_DACA(std::string_view op, double n) override {
    std::string num = std::to_string(n);
    num.erase(num.find_last_not_of('0') + 1);
    if (!num.empty() && num.back() == '.') num.pop_back();
    record("P_DACA", {op, num});
  }
  void P_NR(std::string_view n) override { record("P_NR", {n}); }
  void P_ST(std::string_view s) override { record("P_ST", {s}); }
  void P_RC(std::string_view c) override { record("P_RC", {c}); }
  void P_TP_EE() override { record("P_TP_EE", {}); }
  void P_TP_LR(std::string_view k, std::string_view b) override { record("P_TP_LR", {k, b}); }
  void P_TP_SI(std::string_view b) override { record("P_TP_SI", {b}); }
  void P_VSI(std::string_view c) override { record("P_VSI", {c}); }
  void P_VSI_EE() override { record("P_VSI_EE", {}); }
  void P_COLE_EE() override { record("P_COLE_EE", {}); }
  void P_COLE(std::string_view op) override { record("P_COLE", {op}); }
  void P_EP() override { record("P_EP", {}); }
  void P_RCV0() override { record("P_RCV0", {}); }
  void P_STOP(std::string_view op, int zero) override { record("P_STOP", {op, std::to_string(zero)}); }
  void P_CEPP() override { record("P_CEPP", {}); }
  // Each P_SST takes the next scripted matrix and term list, when queued.
  std::vector<rt::xpr::Value> matrixQueue;
  std::vector<rt::xpr::Value> termsQueue;
  void P_SST() override {
    kind = "st";
    if (!matrixQueue.empty()) {
      matrix = matrixQueue.front();
      matrixQueue.erase(matrixQueue.begin());
    }
    if (!termsQueue.empty()) {
      terms = termsQueue.front();
      termsQueue.erase(termsQueue.begin());
    }
    record("P_SST", {});
  }

  std::string currentSituation() override { return situation; }
  std::string resultKind() const override { return kind; }
  double accountSum() const override { return sum; }
  rt::xpr::Value resultMatrix() const override { return matrix; }
  rt::xpr::Value termList() const override { return terms; }
  int errorFlag() const override { return flag; }
  std::vector<app::ErrorPair> errorPairs() const override { return pairs; }
  void listErrors(const std::vector<app::ErrorPair>& p, std::string_view formula) override {
    listed.push_back({p, std::string(formula)});
  }
  HostResult evalHostExpression(std::string_view text) override {
    auto it = host.find(std::string(text));
    if (it == host.end() || (it->second.isText() && it->second.str() == "!")) return {true, {}};
    return {false, it->second};
  }
  std::vector<std::string> rowCodesInRange(std::string_view sit, std::string_view low,
                                           std::string_view high) override {
    return rows[std::string(sit) + " " + std::string(low) + " " + std::string(high)];
  }

 private:
  void record(const char* name, std::vector<std::string_view> args) {
    exactSeen = rt::xpr::settings().exact;
    std::string c = name;
    if (!args.empty()) {
      c += "(";
      for (std::size_t i = 0; i < args.size(); ++i) c += (i ? "," : "") + std::string(args[i]);
      c += ")";
    }
    calls.push_back(c);
    if (breakOn == name) throw rt::xpr::Break(breakValue);
  }
};

}  // namespace apptest
