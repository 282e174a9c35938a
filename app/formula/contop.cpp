#include "app/formula/contop.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <time.h>

#include "app/formula/contop_int.hpp"
#include "runtime/dbf/codec.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/dates.hpp"
#include "startup/yvrmbeg.hpp"
#include "ui/ymes.hpp"
#include "app/formula/varnames.hpp"

namespace app {

using rt::dbf::Table;
using rt::xpr::Value;

namespace contop_parts {

rt::dbf::WorkAreas* gAreas = nullptr;
AccountPeriod gPeriod;

Table* TableOf(std::string_view alias) { return gAreas ? gAreas->byAlias(alias) : nullptr; }

// Amounts are kept in hundredths. The tiny relative nudge makes halves that a
// binary double stores just below .5 (1.005 * 100 = 100.49999...) round away
// from zero as the decimal text does.
double Round2(double v) {
  const double scaled = v * 100.0;
  return std::round(scaled * (1.0 + 4 * DBL_EPSILON)) / 100.0;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

const CbalFields& CbalOf(const Table& t) {
  static CbalFields f;
  if (f.table != t.serial()) {
    f.table = t.serial();
    f.s0db = t.fieldPos("S0DB");
    f.s0cr = t.fieldPos("S0CR");
    char name[8];
    for (int m = 1; m <= 12; ++m) {
      std::snprintf(name, sizeof name, "RDB%02d", m);
      f.rdb[m] = t.fieldPos(name);
      std::snprintf(name, sizeof name, "RCR%02d", m);
      f.rcr[m] = t.fieldPos(name);
    }
  }
  return f;
}

const ContFields& ContOf(const Table& t) {
  static ContFields f;
  if (f.table != t.serial()) {
    f.table = t.serial();
    f.desch = t.fieldPos("DESCH");
    f.functia = t.fieldPos("FUNCTIA");
  }
  return f;
}

const AcmFields& AcmOf(const Table& t) {
  static AcmFields f;
  if (f.table != t.serial()) {
    f.table = t.serial();
    f.contdb = t.fieldPos("CONTDB");
    f.contcr = t.fieldPos("CONTCR");
    f.luna = t.fieldPos("LUNA");
    f.val = t.fieldPos("VAL");
  }
  return f;
}

// VAL() of a month text: leading blanks, then digits.
int MonthOf(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  int month = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && month < 1000) month = month * 10 + (text[i++] - '0');
  return month;
}

bool IdentityOf(Table& t, FileIdentity* out) {
  struct stat st {};
  if (::stat(t.path().c_str(), &st) != 0) return false;
  out->path = t.path();
  out->dev = st.st_dev;
  out->ino = st.st_ino;
  out->size = st.st_size;
  out->mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  out->count = t.recCount();
  out->lastUpdate = t.lastUpdate();
  return true;
}

// The identity of a file that a copy in memory may stand for. A file written
// within the last second may be written again within the same tick of the
// file system's clock, unseen by its modification time: such a file is read
// through the table until it has settled.
bool SettledIdentityOf(Table& t, FileIdentity* out) {
  if (!IdentityOf(t, out)) return false;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec - out->mtimeNs >= 1000000000;
}

}  // namespace contop_parts

using namespace contop_parts;

namespace {

bool gMessageMode = false;

const char* const kFunctionNames[] = {"sid", "sic", "sia", "sip", "rpd", "rpc", "spd", "spa", "spc",
                                      "spp", "rdb", "rcr", "rfd", "rfc", "sfd", "sfa", "sfc", "sfp"};
static_assert(sizeof(kFunctionNames) / sizeof(kFunctionNames[0]) == static_cast<int>(AccountFunction::kCount));

std::string Pad(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, std::min(text.size(), width)));
  out.resize(width, ' ');
  return out;
}

[[noreturn]] void IndexDamaged(std::string_view alias) {
  // The run must not go on reading through a damaged index: it ends here.
  startup::Y_END(1, Value::text("Indecsii fisierului " + std::string(alias) + " distrusi !"));
}

double Turnover(const AccountFacts& a, bool debit, int fromMonth, int toMonth) {
  double sum = 0;
  for (int m = std::max(fromMonth, 1); m <= std::min(toMonth, 12); ++m) sum += debit ? a.rdb[m] : a.rcr[m];
  return Round2(sum);
}

double Balance(bool debitSide, char function, double db, double cr) {
  const double net = Round2(debitSide ? db - cr : cr - db);
  switch (function) {
    case 'A': return debitSide ? net : 0.0;
    case 'P': return debitSide ? 0.0 : net;
    case 'B': return std::max(net, 0.0);
    default: return debitSide ? db : cr;
  }
}

void AccountError(int code, std::string_view account) {
  if (gMessageMode) {
    const char* prefix = code == kErrNoAccount   ? "Cont inexistent: "
                         : code == kErrClosedAccount ? "Cont inchis: "
                                                     : "Cont fara functie: ";
    ui::showMessage(ui::kLevelError, prefix + std::string(account), Value());
    return;
  }
  SetComputationFlag(kErrNoAccount);
  AppendComputationError(code, account);
}

std::string AccountKey(std::string_view account, std::string_view unit) {
  return unit.empty() ? Pad(account, 14) : Pad(account, 11) + Pad(unit, 3);
}

}  // namespace

// ---------------------------------------------------------------------------
// Work areas, period, message mode, computation state
// ---------------------------------------------------------------------------

rt::dbf::WorkAreas* InstallFormulaAreas(rt::dbf::WorkAreas* areas) {
  rt::dbf::WorkAreas* previous = gAreas;
  gAreas = areas;
  return previous;
}
rt::dbf::WorkAreas* FormulaAreas() { return gAreas; }

void X_SETPERIOD(std::int32_t startDay, std::int32_t endDay) {
  AccountPeriod p;
  if (startDay > 0) p.startMonth = rt::xpr::civilFromJulian(startDay).month;
  if (endDay > 0) p.endMonth = rt::xpr::civilFromJulian(endDay).month;
  p.hasDates = startDay != 0 && endDay != 0;
  p.singleDate = startDay == endDay;
  gPeriod = p;
}

void SetAccountMessageMode(bool on) { gMessageMode = on; }
bool AccountMessageMode() { return gMessageMode; }

void SetComputationFlag(int flag) { rt::xpr::assignVariable(vars::kXbError, Value::number(flag)); }

void AppendComputationError(int code, std::string_view text) {
  Value pair = Value::array({Value::number(code), Value::text(text)});
  rt::xpr::VarCell err = rt::xpr::findVariable(vars::kErr);
  if (err && err->isArray()) {
    err->arr()->push_back(std::move(pair));  // arrays are shared: ERR sees it
  } else {
    rt::xpr::assignVariable(vars::kErr, Value::array({std::move(pair)}));
  }
}

// ---------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------

bool X_VFCODE(std::string_view key, LookupCheck check, int orderNo, std::string_view alias) {
  Table* t = TableOf(alias);
  if (!t) return false;
  const int previousOrder = t->order();
  const uint32_t previousRecNo = t->recNo();
  if (!t->setOrder(orderNo)) IndexDamaged(alias);
  t->clearStatus();
  t->seek(key, false);
  if (t->status().code == rt::dbf::StatusCode::kDamagedIndex) IndexDamaged(alias);
  const bool found = t->found() && !t->eof();
  if (!t->eof()) {
    bool passes = true;
    if (check == LookupCheck::kWholeKey) {
      // By name: charts of accounts of other versions order their fields
      // differently.
      const int contPos = t->fieldPos("CONT");
      const int umPos = t->fieldPos("UM");
      std::string_view cont = contPos > 0 ? t->getString(contPos) : std::string_view();
      std::string_view um = umPos > 0 ? t->getString(umPos) : std::string_view();
      passes = Pad(cont, 11) + Pad(um, 3) == Pad(key, 14) || !found;
    } else {
      const AcmFields& f = AcmOf(*t);
      std::string both = check == LookupCheck::kDebitPrefix
                             ? std::string(t->getString(f.contdb)) + std::string(t->getString(f.contcr))
                             : std::string(t->getString(f.contcr)) + std::string(t->getString(f.contdb));
      passes = StartsWith(both, key) || !found;
    }
    if (!passes || t->deleted()) IndexDamaged(alias);
  } else {
    t->goTo(previousRecNo);
  }
  t->setOrder(previousOrder);
  return found;
}

namespace {

// The facts of the account under key as the indexes find them, leaving cont
// and cbal on its records. The balance is looked up only when it decides
// something: for an open account of a known function, or a closed one.
void FactsBySeek(const std::string& key, AccountFacts* facts) {
  Table* cont = TableOf("cont");
  if (!cont || !X_VFCODE(key, LookupCheck::kWholeKey, 1, "cont")) return;
  ChartRecordFacts(ContOf(*cont), [cont](int pos) { return cont->getRaw(pos); }, facts);
  const bool knownFunction = facts->function == 'A' || facts->function == 'P' || facts->function == 'B';
  if (facts->open && !knownFunction) return;
  Table* cbal = TableOf("cbal");
  if (cbal && X_VFCODE(key, LookupCheck::kWholeKey, 1, "cbal")) {
    BalanceRecordFacts(CbalOf(*cbal), [cbal](int pos) { return cbal->getRaw(pos); }, facts);
  }
}

// Whether the functions can use the account, with its error when it is not.
bool Usable(const AccountFacts& facts, std::string_view account) {
  if (!facts.inChart) {
    AccountError(kErrNoAccount, account);
    return false;
  }
  if (!facts.open) {
    bool hasAmounts = facts.hasBalance && (facts.s0db != 0 || facts.s0cr != 0);
    for (int m = 1; m <= 12 && facts.hasBalance && !hasAmounts; ++m) {
      hasAmounts = facts.rdb[m] != 0 || facts.rcr[m] != 0;
    }
    if (hasAmounts) AccountError(kErrClosedAccount, account);
    return false;
  }
  if (facts.function != 'A' && facts.function != 'P' && facts.function != 'B') {
    AccountError(kErrNoFunction, account);
    return false;
  }
  return facts.hasBalance;
}

}  // namespace

bool POS_CONT(std::string_view account, std::string_view unit) {
  AccountFacts facts;
  FactsBySeek(AccountKey(account, unit), &facts);
  return Usable(facts, account);
}

// ---------------------------------------------------------------------------
// The eighteen functions
// ---------------------------------------------------------------------------

bool AccountFunctionByName(std::string_view name, AccountFunction* out) {
  if (name.size() != 3) return false;
  char lower[4] = {};
  for (int i = 0; i < 3; ++i) lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  for (int i = 0; i < static_cast<int>(AccountFunction::kCount); ++i) {
    if (std::strcmp(kFunctionNames[i], lower) == 0) {
      *out = static_cast<AccountFunction>(i);
      return true;
    }
  }
  return false;
}

const char* AccountFunctionName(AccountFunction f) { return kFunctionNames[static_cast<int>(f)]; }

double AccountValue(AccountFunction f, std::string_view account, std::string_view unit) {
  using F = AccountFunction;
  const AccountPeriod& p = gPeriod;
  if (!p.hasDates) return 0;
  // A single date has no turnover of its own: the account is not even looked up.
  if (p.singleDate && (f == F::kRdb || f == F::kRcr)) return 0;
  AccountFacts facts;
  const std::string key = AccountKey(account, unit);
  const bool fromMemory = FactsFromMemory(key, &facts);
  NoteAnsweredFromMemory(fromMemory);
  if (!fromMemory) FactsBySeek(key, &facts);
  if (!Usable(facts, account)) return 0;
  const double s0db = facts.s0db;
  const double s0cr = facts.s0cr;
  const char function = facts.function;
  const int s = p.startMonth;
  const int e = p.endMonth;
  // Balances at the start of the period (before month S) and at its end.
  auto startBalance = [&](bool debitSide, char fn) {
    return Balance(debitSide, fn, s0db + Turnover(facts, true, 0, s - 1), s0cr + Turnover(facts, false, 0, s - 1));
  };
  auto endBalance = [&](bool debitSide, char fn) {
    return Balance(debitSide, fn, s0db + Turnover(facts, true, 0, e), s0cr + Turnover(facts, false, 0, e));
  };
  switch (f) {
    case F::kSid: return s0db;
    case F::kSic: return s0cr;
    case F::kSia: return Balance(true, 'B', s0db, s0cr);
    case F::kSip: return Balance(false, 'B', s0db, s0cr);
    case F::kRpd: return Turnover(facts, true, 0, s - 1);
    case F::kRpc: return Turnover(facts, false, 0, s - 1);
    case F::kSpd: return startBalance(true, function);
    case F::kSpa: return startBalance(true, 'B');
    case F::kSpc: return startBalance(false, function);
    case F::kSpp: return startBalance(false, 'B');
    case F::kRdb: return Turnover(facts, true, s, e);
    case F::kRcr: return Turnover(facts, false, s, e);
    case F::kRfd: return p.singleDate ? Turnover(facts, true, 0, s - 1) : Turnover(facts, true, 0, e);
    case F::kRfc: return p.singleDate ? Turnover(facts, false, 0, s - 1) : Turnover(facts, false, 0, e);
    case F::kSfd: return p.singleDate ? startBalance(true, function) : endBalance(true, function);
    case F::kSfa: return p.singleDate ? startBalance(true, 'B') : endBalance(true, 'B');
    case F::kSfc: return p.singleDate ? startBalance(false, function) : endBalance(false, function);
    case F::kSfp: return p.singleDate ? startBalance(false, 'B') : endBalance(false, 'B');
    case F::kCount: break;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

namespace {

std::string OptionalText(rt::xpr::Args& args, int argNo) { return args.isNil(argNo) ? std::string() : args.text(argNo); }

template <AccountFunction F>
Value FnAccount(rt::xpr::Args& args) {
  const double v = AccountValue(F, args.text(1), OptionalText(args, 2));
  return Value::number(v, 2);
}

Value FnRul(rt::xpr::Args& args) {
  if (!args[1].isText() || !args[2].isText()) {
    SetComputationFlag(kErrRulArgument);
    AppendComputationError(kErrRulArgument, "");
    return Value::number(0);
  }
  return Value::number(RUL(args[1].str(), args[2].str()), 2);
}

std::int32_t DateOrEmpty(rt::xpr::Args& args, int argNo) { return args.isNil(argNo) ? 0 : args.date(argNo); }

Value FnSetPeriod(rt::xpr::Args& args) {
  X_SETPERIOD(DateOrEmpty(args, 1), DateOrEmpty(args, 2));
  return Value();
}

Value FnPosCont(rt::xpr::Args& args) { return Value::logical(POS_CONT(args.text(1), OptionalText(args, 2))); }

// The stored form passes the check as a block run on the found record with
// the key; the C++ callers use LookupCheck.
Value FnVfcode(rt::xpr::Args& args) {
  const std::string key = args.text(1);
  const int orderNo = rt::xpr::toInt(args.numberOr(3, 1));
  const std::string alias = args.text(4);
  LookupCheck check = LookupCheck::kWholeKey;
  const std::string lower = [&] {
    std::string s = alias;
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }();
  if (lower == "acm") check = orderNo == 2 ? LookupCheck::kCreditPrefix : LookupCheck::kDebitPrefix;
  const bool found = X_VFCODE(key, check, orderNo, alias);
  if (found && args[2].isBlock()) {
    const Value blockArgs[] = {Value::text(key)};
    Value ok = rt::xpr::evalBlock(args[2], blockArgs);
    if (ok.isLogical() && !ok.logical()) IndexDamaged(alias);
  }
  return Value::logical(found);
}

constexpr rt::xpr::FunctionEntry kAccountFunctions[] = {
    {"SID", FnAccount<AccountFunction::kSid>}, {"SIC", FnAccount<AccountFunction::kSic>},
    {"SIA", FnAccount<AccountFunction::kSia>}, {"SIP", FnAccount<AccountFunction::kSip>},
    {"RPD", FnAccount<AccountFunction::kRpd>}, {"RPC", FnAccount<AccountFunction::kRpc>},
    {"SPD", FnAccount<AccountFunction::kSpd>}, {"SPA", FnAccount<AccountFunction::kSpa>},
    {"SPC", FnAccount<AccountFunction::kSpc>}, {"SPP", FnAccount<AccountFunction::kSpp>},
    {"RDB", FnAccount<AccountFunction::kRdb>}, {"RCR", FnAccount<AccountFunction::kRcr>},
    {"RFD", FnAccount<AccountFunction::kRfd>}, {"RFC", FnAccount<AccountFunction::kRfc>},
    {"SFD", FnAccount<AccountFunction::kSfd>}, {"SFA", FnAccount<AccountFunction::kSfa>},
    {"SFC", FnAccount<AccountFunction::kSfc>}, {"SFP", FnAccount<AccountFunction::kSfp>},
    {"RUL", FnRul},
    {"X_SETPERIOD", FnSetPeriod},
    {"POS_CONT", FnPosCont},
    {"X_VFCODE", FnVfcode},
};

}  // namespace

void RegisterAccountFunctions() { rt::xpr::registerFunctions(kAccountFunctions); }

}  // namespace app
