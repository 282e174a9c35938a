#include "app/compute/verif.hpp"

#include "app/compute/compute_int.hpp"
#include "app/compute/corerr.hpp"
#include "app/formula/tavcmp.hpp"
#include "tables/xaccesb.hpp"
#include "entry/fscroll.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/netlib.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "app/formula/varnames.hpp"

namespace app {

namespace dbf = rt::dbf;
using namespace app::compute;

namespace {

constexpr const char* kCrLf = "\r\n";

struct Interrupted {};

// The window of the verification and its lines.
class VerifyWindow {
 public:
  VerifyWindow() {
    window_ = ui::newWindow(Value::text("O"), Value::number(4), Value::number(3), Value::number(18), Value::number(76),
                            Value::text("VERIFICARE CORELATII"), Value::text("*"), {}, {}, {});
    ui::begWindow(window_, {});
  }
  ~VerifyWindow() { ui::endWindow(window_, {}); }
  void line(int row, const std::string& text) {
    auto& con = rt::term::console();
    con.writeText(ui::originRow() + row, ui::originCol() + 1, pad(text, 70));
  }

 private:
  Value window_;
};

struct Verification {
  std::string list;
  int count = 0;
  bool seen = false;
};

void checkEsc(bool selective) {
  if (ui::yInkey(std::nullopt) != rt::term::key::kEsc) return;
  ui::showMessage(ui::kLevelWarning, selective ? "Verificare abandonata !" : "Verificare abandonata!",
                  Value::number(1));
  throw Interrupted{};
}

// The correlations of one situation, in corb order.
void verifySituation(const std::string& sit, const std::string& name, Verification& v, VerifyWindow& w,
                     bool selective) {
  dbf::Table* corb = table("corb");
  if (!corb) return;
  SemanticActions* actions = InstalledSemanticActions();
  if (!actions) return;
  std::vector<std::uint32_t> records;
  corb->setOrder(1);
  corb->seek(sit, false);
  for (; corb->found() && !corb->eof() && corb->fieldText("CODS") == sit; corb->skip(1))
    if (!corb->deleted()) records.push_back(corb->recNo());
  for (std::uint32_t recNo : records) {
    checkEsc(selective);
    corb->goTo(recNo);
    v.seen = true;
    w.line(1, "Cod situatie:  " + sit + " --> " + name.substr(0, std::min<size_t>(46, name.size())));
    w.line(2, "Cod corelatie: " + corb->fieldText("CODC"));
    const std::string st = corb->fieldText("ST"), rel = corb->fieldText("REL"), dr = corb->fieldText("DR");
    w.line(4, st.substr(0, 70));
    w.line(5, rel);
    w.line(6, dr.substr(0, 70));
    w.line(9, "Nr. corelatii neverificate: " + std::to_string(v.count));
    const std::string cst = trimBoth(corb->fieldText("CST"));
    bool check = true;
    // An "st" term moves the current situation for the rest of its evaluation,
    // so every check starts again from this situation and its column 1.
    auto ownSituation = [&sit] {
      setVariable(vars::kXbSit, Value::text(sit));
      setVariable(vars::kXbCol, Value::text("1"));
    };
    if (!cst.empty()) {
      ownSituation();
      CorrelationResult c =
          VERIFCOREL(sit, cst, trimBoth(corb->fieldText("CDR")), corb->fieldText("CREL"), *actions);
      corb->goTo(recNo);
      if (!c.holds && c.code != kErrCorrelation) FCORERRLIST(v.list, c, true, v.count);
      check = c.holds;
    }
    if (check) {
      ownSituation();
      CorrelationResult r = VERIFCOREL(sit, trimBoth(st), trimBoth(dr), rel, *actions);
      corb->goTo(recNo);
      if (!r.holds) FCORERRLIST(v.list, r, false, v.count);
    }
    w.line(9, "Nr. corelatii neverificate: " + std::to_string(v.count));
  }
}

// The list written and the outcome told, as both verifications end.
void finish(Verification& v, const std::string& selection, bool interrupted, const char* interruptedLine) {
  v.list += kCrLf + (interrupted ? std::string(interruptedLine) : "Total corelatii neverificate: " + std::to_string(v.count));
  CERRLHEAD(v.list, selection);
  if (!writeErrorList(v.list)) return;
  if (!v.seen) ui::showMessage(ui::kLevelWarning, "Nu sint corelatii definite", Value::number(0));
  else if (!interrupted && v.count == 0) ui::showMessage(ui::kLevelHelp, "Toate corelatiile se verifica", Value::number(0));
  else if (!interrupted) COREXTR_VIZ(0);
}

}  // namespace

bool COREL_VERIF() {
  AreaKeeper keep;
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kXOper, Value::text("V"));
  setVariable(vars::kLsterr, Value::number(0));
  dbf::Table* sitb = table("sitb");
  const std::string sit = sitb && !sitb->eof() ? sitb->fieldText("COD") : "";
  const std::string name = sitb && !sitb->eof() ? trimBoth(sitb->fieldText("DENUM")) : "";
  setVariable(vars::kXbSit, Value::text(sit));
  setVariable(vars::kXbCol, Value::text("1"));
  Verification v;
  bool interrupted = false;
  Value save = Value::array();
  startup::areas().select("rndb");
  if (tables::accessTest("", "") && startup::Y_USEALIAS({"corb"}, save.arr())) {
    try {
      VerifyWindow w;
      verifySituation(sit, name, v, w, false);
    } catch (const Interrupted&) {
      interrupted = true;
    }
  }
  startup::Y_CLOSEALIAS({}, save.arr());
  finish(v, trimBoth(sit) + " --> " + name, interrupted, "Verificare intrerupta! ");
  rt::term::console().clearTypeAhead();
  return true;
}

bool SCOREL_VERIF() {
  AreaKeeper keep;
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kXOper, Value::text("V"));
  setVariable(vars::kLsterr, Value::number(0));
  Verification v;
  bool interrupted = false;
  Value save = Value::array();
  std::string selection;
  if (startup::Y_USEALIAS({"sitb", "corb", "drdb", "rndb"}, save.arr()) && startup::areas().select("rndb") &&
      tables::accessTest("", "")) {
    dbf::Table* sitb = table("sitb");
    std::vector<std::uint32_t> chosen = selectedSituations(variable(vars::kXWfile), &selection);
    try {
      VerifyWindow w;
      for (std::uint32_t rec : chosen) {
        checkEsc(true);
        sitb->goTo(rec);
        verifySituation(sitb->fieldText("COD"), trimBoth(sitb->fieldText("DENUM")), v, w, true);
      }
    } catch (const Interrupted&) {
      interrupted = true;
    }
  }
  startup::Y_CLOSEALIAS({}, save.arr());
  finish(v, selection, interrupted, "Verificare intrerupta!");
  rt::term::console().clearTypeAhead();
  return true;
}

namespace {

using rt::xpr::Args;

Value fnVerif(Args&) { return Value::logical(COREL_VERIF()); }
Value fnSVerif(Args&) { return Value::logical(SCOREL_VERIF()); }

constexpr rt::xpr::FunctionEntry kVerification[] = {{"COREL_VERIF", fnVerif}, {"SCOREL_VERIF", fnSVerif}};

}  // namespace

void RegisterVerification() { rt::xpr::registerFunctions(kVerification); }

}  // namespace app
