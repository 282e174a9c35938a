// Extraction of a situation of 300 data rows by 3 columns - balances of two
// accounts, a debit turnover and a ledger turnover (rul) over a prefix of ten
// accounts - against a generated period database of 5,000 accounts and
// 1,000,000 ledger lines, through the whole pass loop (records taken, cells
// formatted and written to RINDAT.DBF, the derived check pass); and, as the
// yardstick, one sequential read of the ledger table. Report the extraction
// as a ratio to the scan; the counters give the cells and the ledger lines
// the rul cells summed.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/compute/extrag.hpp"
#include "app/registerall.hpp"
#include "app/shell/drdblib.hpp"
#include "bench_tables.hpp"
#include "tables/tablemod.hpp"
#include "startup/ysubmemo.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "support/acctdb.hpp"
#include "app/shell/tabledefs.hpp"
#include "ui/screen.hpp"

namespace {

namespace dbf = rt::dbf;
using rt::xpr::Value;
using Record = std::map<std::string, std::string>;

constexpr int kAccounts = 5000;
constexpr int kLedgerLines = 1000000;
constexpr int kRows = 300;

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("bench set-up: " + what);
}

void makeTable(const std::string& path, const std::vector<dbf::FieldSpec>& fields, const std::vector<Record>& records,
               const std::string& key = "") {
  check(dbf::Table::Create(path, fields).ok(), path);
  std::unique_ptr<dbf::Table> t;
  dbf::OpenOptions o;
  o.shared = false;
  check(dbf::Table::Open(path, o, &t).ok(), path);
  for (const Record& r : records) {
    check(t->appendBlank().ok(), path);
    for (const auto& [k, v] : r) {
      int pos = t->fieldPos(k);
      check(pos > 0, path + " " + k);
      if (t->field(pos).type == 'N') benchtables::Must(t->putNumber(pos, std::stod(v)));
      else if (t->field(pos).type == 'D') benchtables::Must(t->putDate(pos, std::stoi(v)));
      else if (t->field(pos).type == 'M') benchtables::Must(t->putMemo(pos, v));
      else benchtables::Must(t->putString(pos, v));
    }
  }
  if (!key.empty()) {
    std::string ntx = path.substr(0, path.size() - 4) + ".NTX";
    check(dbf::createIndex(*t, ntx, key).ok(), ntx);
  }
  benchtables::Must(t->close());
}

std::string titleCell(const std::string& title, const std::string& period) {
  std::string c = title;
  c.resize(160, ' ');
  c += "N 152";
  c.resize(180, ' ');
  return c + period;
}

std::vector<dbf::FieldSpec> numbered(std::vector<dbf::FieldSpec> f, const std::string& prefix, char type, int len,
                                     int dec = 0) {
  for (int n = 1; n <= 15; ++n) f.push_back({prefix + (n < 10 ? "0" : "") + std::to_string(n), type, len, dec});
  return f;
}

// The application database: catalogue, library records and the situation.
void buildApplication(const std::string& dir) {
  std::vector<dbf::FieldSpec> files = {{"ALIAS", 'C', 8, 0}, {"NAME", 'C', 12, 0}, {"PATH", 'C', 40, 0},
                                       {"USER", 'C', 30, 0}, {"OPEN", 'C', 10, 0}};
  for (int i = 1; i <= 8; ++i) files.push_back({"INDF" + std::to_string(i), 'C', 12, 0});
  for (int i = 1; i <= 8; ++i) files.push_back({"INDK" + std::to_string(i), 'C', 60, 0});
  auto entry = [](const char* alias, const char* name, const char* key) {
    Record r{{"ALIAS", alias}, {"NAME", name}, {"USER", name}};
    if (*key) {
      r["INDF1"] = std::string(name) + ".NTX";
      r["INDK1"] = key;
    }
    return r;
  };
  Record tmp{{"ALIAS", "tmp"}, {"PATH", "TMP"}, {"USER", "Temporare"}};
  makeTable(dir + "FILES.DBF", files,
            {entry("comp", "SOCIET", ""), entry("apl", "APLIC", "CODE"), entry("lst", "LISTE", ""), tmp,
             entry("stat", "STARE", ""), entry("grsd", "GRUPDEF", "COD"), entry("grsi", "GRUPINT", "COD"),
             entry("sitb", "SITDEF", "COD"), entry("drdb", "RINDEF", "CODS+CODR+TIP"),
             entry("rndb", "RINDAT", "CODS+CODR")});
  std::filesystem::create_directories(dir + "TMP");
  makeTable(dir + "APLIC.DBF", {{"CODE", 'C', 1, 0}, {"NAME", 'C', 30, 0}}, {{{"CODE", "B"}, {"NAME", "Situatii"}}},
            "CODE");
  makeTable(dir + "SOCIET.DBF", {{"SH_NAME", 'C', 30, 0}}, {{{"SH_NAME", "BENCH"}}});
  makeTable(dir + "STARE.DBF", {{"DATA", 'D', 8, 0}, {"DESCR", 'M', 10, 0}},
            {{{"DATA", std::to_string(testsupport::JulianDay(2024, 12, 31))}}});
  makeTable(dir + "GRUPDEF.DBF", numbered({{"COD", 'C', 1, 0}, {"DENUMIRE", 'C', 50, 0}}, "CP", 'C', 20),
            {{{"COD", "B"}, {"DENUMIRE", "Bench"}, {"CP01", "Semestru"}}}, "COD");
  std::vector<dbf::FieldSpec> grsi = numbered(numbered({{"COD", 'C', 1, 0}, {"CP_S", 'C', 30, 0}}, "DI", 'D', 8), "DS", 'D', 8);
  grsi = numbered(grsi, "P", 'C', 30);
  makeTable(dir + "GRUPINT.DBF", grsi,
            {{{"COD", "B"},
              {"DI01", std::to_string(testsupport::JulianDay(2024, 1, 1))},
              {"DS01", std::to_string(testsupport::JulianDay(2024, 6, 30))},
              {"P01", "CONTAB"}}},
            "COD");
  makeTable(dir + "SITDEF.DBF", {{"COD", 'C', 4, 0}, {"DENUM", 'C', 60, 0}, {"UM_FCT", 'C', 30, 0}, {"NB_UPD", 'N', 3, 0}},
            {{{"COD", "B001"}, {"DENUM", "Bench"}}}, "COD");
  std::vector<dbf::FieldSpec> drdb = numbered({{"CODS", 'C', 4, 0}, {"CODR", 'C', 4, 0}, {"TIP", 'C', 1, 0},
                                              {"CODA", 'C', 10, 0}, {"TITLU", 'C', 200, 0}, {"FID", 'C', 1, 0}},
                                             "C", 'C', 200);
  drdb.push_back({"TR", 'C', 15, 0});
  drdb.push_back({"PRIM", 'C', 15, 0});
  drdb.push_back({"NB_UPD", 'N', 3, 0});
  std::vector<Record> rows{{{"CODS", "B001"}, {"CODR", "0000"}, {"TIP", " "}, {"C01", titleCell("Sold", "Semestru")},
                            {"C02", titleCell("Rulaj", "Semestru")}, {"C03", titleCell("Rul", "Semestru")}}};
  for (int i = 0; i < kRows; ++i) {
    char codr[8];
    std::snprintf(codr, sizeof codr, "%04d", i + 1);
    const std::string a = testsupport::GeneratedAccountCode((i * 16) % kAccounts);
    const std::string b = testsupport::GeneratedAccountCode((i * 16 + 7) % kAccounts);
    const std::string prefix = a.substr(0, 5);  // "123.4": ten accounts
    rows.push_back({{"CODS", "B001"}, {"CODR", codr}, {"TIP", "D"}, {"C01", "sfd " + a + " + " + b},
                    {"C02", "rdb " + a}, {"C03", "rul " + prefix + " = 1"}, {"PRIM", "000"}});
  }
  makeTable(dir + "RINDEF.DBF", drdb, rows, "CODS+CODR+TIP");
  std::vector<dbf::FieldSpec> rndb = numbered({{"CODS", 'C', 4, 0}, {"CODR", 'C', 4, 0}}, "C", 'C', 99);
  rndb.push_back({"TR", 'C', 15, 0});
  rndb.push_back({"ROT", 'C', 30, 0});
  rndb.push_back({"NB_UPD", 'N', 3, 0});
  makeTable(dir + "RINDAT.DBF", rndb, {}, "CODS+CODR");
}

struct World {
  std::string dir;
  std::unique_ptr<rt::xpr::PrivateScope> scope;
  Value save = Value::array();
  World() {
    dir = (std::filesystem::temp_directory_path() / ("ytav_extract_bench_" + std::to_string(::getpid()))).string() + "/";
    std::filesystem::create_directories(dir + "CONTAB");
    testsupport::GenerateAccountingDb(dir + "CONTAB", kAccounts, kLedgerLines, 7);
    buildApplication(dir);
    rt::term::installConsole(std::make_unique<rt::term::Console>(std::make_unique<rt::term::HeadlessBackend>()));
    app::RegisterAll();
    ui::setColourLoadStandIn([](const std::string&, const std::string&) {});
    scope = std::make_unique<rt::xpr::PrivateScope>();
    scope->declare("Y_APPLCODE", Value::text("B"));
    scope->declare("APELBAT", Value::logical(true));
    scope->declare("B_SITSTR", Value::logical(false));
    startup::Y_BEGIN(dir, {}, false);
    rt::xpr::settings().exclusive = false;
    check(startup::Y_USEALIAS({"grsd", "grsi", "sitb", "drdb", "rndb"}, save.arr()), "tables");
    Value name, nb;
    tables::tableLookup(*tables::findTableDef("grsd"), Value::text("B"), &name, &nb);
    tables::tableLookup(*tables::findTableDef("grsi"), Value::text("B"), &name, &nb);
    tables::tableLookup(*tables::findTableDef("sitb"), Value::text("B001"), &name, &nb);
    app::READ_DRDBSTR("B001");
    startup::areas().select("rndb");
    check(startup::Y_FILLOCK(), "rndb lock");
  }
  ~World() {
    startup::areas().closeAll();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

World& world() {
  static World w;
  return w;
}

// The ledger lines the rul cells sum (every line whose debit account begins
// with a row's prefix, months 1-6), counted once by a scan.
long ledgerLinesSummed() {
  std::unique_ptr<dbf::Table> acm;
  dbf::OpenOptions o;
  o.readOnly = true;
  check(dbf::Table::Open(world().dir + "CONTAB/ACM.DBF", o, &acm).ok(), "ACM");
  std::map<std::string, int> prefixes;
  for (int i = 0; i < kRows; ++i) ++prefixes[testsupport::GeneratedAccountCode((i * 16) % kAccounts).substr(0, 5)];
  const int contdb = acm->fieldPos("CONTDB"), luna = acm->fieldPos("LUNA");
  long n = 0;
  for (acm->goTop(); !acm->eof(); acm->skip(1)) {
    auto it = prefixes.find(std::string(acm->getString(contdb).substr(0, 5)));
    int month = std::stoi(std::string(acm->getString(luna)));
    if (it != prefixes.end() && month <= 6) n += it->second;
  }
  return n;
}

// The parameter text: the pass limit and how the period tables are opened.
void setParameters(bool shared) {
  std::unique_ptr<dbf::Table> t;
  dbf::OpenOptions o;
  check(dbf::Table::Open(world().dir + "STARE.DBF", o, &t).ok(), "STARE");
  t->goTop();
  check(t->lockRecord(), "STARE lock");
  std::string memo;
  startup::putSubMemo(&memo, "S_PARAM",
                      std::string("[TAVRIN]\r\nNR_PASI_CALCUL = 10\r\n[CONT]\r\nDESCH_EXCLUSIVA_CONT = ") +
                          (shared ? "\"N\"" : "\"D\"") + "\r\n");
  check(t->putMemo(t->fieldPos("DESCR"), memo).ok(), "STARE memo");
  benchtables::Must(t->close());
}

// First argument 0: the period tables opened exclusive (the default); 1:
// shared. Second argument 1: the ledger file changed before every run, so
// the ledger's kept sums are read again (a session's first extraction).
void BM_Extraction300RowsBy3Columns(benchmark::State& state) {
  World& w = world();
  setParameters(state.range(0) == 1);
  dbf::Table* rndb = startup::areas().byAlias("rndb");
  bool interrupted = false;
  bool ok = true;
  // Each pass gets a modification time of its own, counted down from one
  // fixed origin: taken from the clock, two passes within one second would
  // share a time and the second would run with the sums kept.
  const time_t origin = ::time(nullptr) - 3600;
  long stamp = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The caller's part: the old rows deleted, the first record found.
    for (std::uint32_t n = 1; n <= rndb->recCount(); ++n) {
      rndb->goTo(n);
      if (!rndb->deleted()) benchtables::Must(rndb->deleteRecord());
    }
    rt::xpr::settings().deleted = false;
    rndb->setOrder(1);
    rndb->seek("B001", false);
    rt::xpr::settings().deleted = true;
    if (state.range(1) == 1) {
      const struct timespec old = {origin - ++stamp, 0};
      const struct timespec times[2] = {old, old};
      ::utimensat(AT_FDCWD, (w.dir + "CONTAB/ACM.DBF").c_str(), times, 0);
    }
    rt::xpr::PrivateScope ops;
    ops.declare("FSTR", Value::text(""));
    ops.declare("I_ERR", Value::number(0));
    state.ResumeTiming();
    ok = ok && app::EXTRAGERE(&interrupted);
  }
  (void)w;
  if (!ok) state.SkipWithError("extraction failed");
  state.counters["cells"] = kRows * 3;
  static const long summed = ledgerLinesSummed();
  state.counters["ledger_lines_summed"] = static_cast<double>(summed);
}
BENCHMARK(BM_Extraction300RowsBy3Columns)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);

// The yardstick: one sequential pass over ACM.DBF reading the fields of a line.
void BM_SequentialLedgerScan(benchmark::State& state) {
  std::unique_ptr<dbf::Table> acm;
  dbf::OpenOptions o;
  o.readOnly = true;
  check(dbf::Table::Open(world().dir + "CONTAB/ACM.DBF", o, &acm).ok(), "ACM");
  const int contdb = acm->fieldPos("CONTDB"), contcr = acm->fieldPos("CONTCR");
  const int luna = acm->fieldPos("LUNA"), val = acm->fieldPos("VAL");
  double sink = 0;
  for (auto _ : state) {
    for (acm->goTop(); !acm->eof(); acm->skip(1))
      if (acm->getString(contdb)[0] == '1' && acm->getString(contcr)[0] == '1' && acm->getString(luna)[1] <= '6')
        sink += acm->getNumber(val);
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations() * kLedgerLines);
}
BENCHMARK(BM_SequentialLedgerScan)->Unit(benchmark::kMillisecond);

}  // namespace
