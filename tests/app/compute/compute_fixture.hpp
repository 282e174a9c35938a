// A situation database for the computation tests: the demo's catalogue and
// library tables, one group "B" with two periods over an accounting database
// in CONTAB (start of year, first quarter), and the situations the caller
// describes, built by demobuild; then started on the headless console with
// the situation tables open and the group chosen.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/registerall.hpp"
#include "app/shell/drdblib.hpp"
#include "print/print.hpp"
#include "tables/tablemod.hpp"
#include "tables/xaccesb.hpp"
#include "startup/ysubmemo.hpp"
#include "runtime/xpr/memvar.hpp"
#include "tests/lib/startup/startup_fixture.hpp"
#include "support/acctdb.hpp"
#include "support/tmux_runner.hpp"
#include "runtime/term/key_codes.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "app/shell/tabledefs.hpp"

namespace computetest {

using rt::xpr::Value;

// A title-row cell as stored: title, kind, width, decimals, period.
inline std::string titleCell(const std::string& title, char kind, int width, int dec, const std::string& period) {
  std::string w = std::to_string(width);
  w.insert(0, 3 - w.size(), ' ');
  std::string c = title;
  c.resize(160, ' ');
  c += std::string(1, kind) + w + std::to_string(dec);
  c.resize(180, ' ');
  return c + period;
}

// The situation tables of group B (two periods) plus `rows` (drdb "rec" lines)
// and `situations` (sitb "rec" lines).
inline std::string situationTables(const std::vector<std::string>& situations, const std::vector<std::string>& rows,
                                   const std::vector<std::string>& correlations = {}) {
  std::string t = R"(table GRUPDEF.DBF
field COD C 1
field DENUMIRE C 50
fields CP 1 15 2 C 20
field NB_UPD N 3
index GRUPDEF.NTX COD
rec COD=B|DENUMIRE=Bilant|CP01=Inceput an|CP02=Sfirsit
table GRUPINT.DBF
field COD C 1
field CP_S C 30
fields DI 1 15 2 D 8
fields DS 1 15 2 D 8
fields P 1 15 2 C 30
field NB_UPD N 3
index GRUPINT.NTX COD
rec COD=B|CP_S=Trimestrul 1 2024|DI01=20240101|DS01=20240101|P01=CONTAB|DI02=20240101|DS02=20240331|P02=CONTAB
table SITDEF.DBF
field COD C 4
field DENUM C 60
field UM_DEN C 15
field UM_FCT C 30
field VEXP C 10
field NB_UPD N 3
index SITDEF.NTX COD
)";
  for (const std::string& s : situations) t += "rec " + s + "\n";
  t += R"(table RINDEF.DBF
field CODS C 4
field CODR C 4
field TIP C 1
field CODA C 10
field TITLU C 200
field ATRT C 8
field FID C 1
fields C 1 15 2 C 200
field TR C 15
field PRIM C 15
field NB_UPD N 3
index RINDEF.NTX CODS+CODR+TIP
)";
  for (const std::string& r : rows) t += "rec " + r + "\n";
  t += R"(table CORDEF.DBF
field CODS C 4
field CODC C 4
field ST C 100
field REL C 2
field DR C 200
field CST C 100
field CREL C 2
field CDR C 100
field NB_UPD N 3
index CORDEF.NTX CODS+CODC
)";
  for (const std::string& c : correlations) t += "rec " + c + "\n";
  t += R"(table RINDAT.DBF
field CODS C 4
field CODR C 4
fields C 1 15 2 C 99
field TR C 15
field ROT C 30
field NB_UPD N 3
index RINDAT.NTX CODS+CODR
)";
  return t;
}

// ---- The sample situations of the tests, with the values worked out by hand
// Opening balances, three months of turnovers, a few ledger lines.
//   4111 A: start 1000/200; Q1 debit 100+30, credit 50
//   4426 B: start 300/100 (debit 200); Q1 debit 10, credit 400 (ends credit 190)
//   5121 A: start 1234567
//   40   without function
inline constexpr const char* kAccounting = R"(
year 2024
cont 4111 A
cbal 4111 1000 200 d1=100 c1=50 d2=30
cont 4426 B
cbal 4426 300 100 d1=10 c1=400
cont 5121 A
cbal 5121 1234567 0
cont 401 P
cbal 401 0 0
cont 40 -
cbal 40 1 1
acm 401 5121 1 100
acm 401 5121 2 50
acm 401 5121 4 999
)";

inline std::string dataRow(const std::string& sit, const std::string& codr, const std::vector<std::string>& cells,
                    const std::string& prim, const std::string& tr = "") {
  std::string r = "CODS=" + sit + "|CODR=" + codr + "|TIP=D|TITLU=Rind " + codr + "|FID=N";
  for (size_t n = 0; n < cells.size(); ++n)
    if (!cells[n].empty()) r += "|C0" + std::to_string(n + 1) + "=" + cells[n];
  r += "|PRIM=" + prim;
  if (!tr.empty()) r += "|TR=" + tr;
  return r;
}

inline std::vector<std::string> situations() {
  return {"COD=T001|DENUM=Situatie test|UM_DEN=lei", "COD=T002|DENUM=Situatie in mii|UM_DEN=mii lei|UM_FCT=1/1000",
          "COD=T003|DENUM=Fara prima coloana", "COD=T004|DENUM=Dupa esec", "COD=T005|DENUM=Cu instantaneu"};
}

inline std::vector<std::string> rows() {
  const std::string title = "CODS=T001|CODR=0000|TIP= |TITLU=Coloane|FID=N|C01=" +
                            titleCell("Inceput an", 'N', 12, 2, "Inceput an") + "|C02=" +
                            titleCell("Sfirsit", 'N', 12, 2, "Sfirsit") + "|C03=" +
                            titleCell("Calcul", 'N', 12, 2, "Sfirsit");
  return {
      title,
      dataRow("T001", "0010", {"sid 4111", "sfd 4111", "rul 401 = 5121"}, "000"),
      dataRow("T001", "0020", {"sfd 4426", "sfd 4426", "sfc 4426"}, "000"),
      dataRow("T001", "0030", {"sfd 40", "sfd 999", ""}, "000"),
      // A chain against the order of the passes: 0040 col 1 <- 0050 col 2 <- 0060 col 3 <- 0010 col 1.
      dataRow("T001", "0040", {"rd 0050 col 2"}, "100"),
      dataRow("T001", "0050", {"", "rd 0060 col 3"}, "010"),
      dataRow("T001", "0060", {"", "", "rd 0010 col 1 + nr 1"}, "001"),
      dataRow("T001", "0070", {"", "", "rd 0099"}, "001"),
      dataRow("T001", "0080", {"(100 + 23)", "(NIL)", "(CIT('T001', '0010', '1') * 2)"}, "001"),
      dataRow("T001", "0090", {"", "", "rd 0010 col 2 + rd 0020 col 3"}, "001", "  M"),
      "CODS=T002|CODR=0000|TIP= |TITLU=Mii|FID=N|C01=" + titleCell("Mii", 'N', 4, 0, "Sfirsit"),
      dataRow("T002", "0010", {"sid 5121"}, "0"),
      dataRow("T002", "0020", {"sfd 4111"}, "0"),
      dataRow("T002", "0030", {"rdb 4111"}, "0"),
      dataRow("T002", "0040", {"(2000)"}, "0"),
      dataRow("T002", "0050", {"rd 0010"}, "1"),
      // A title row without its first column (stored by other means than the form).
      "CODS=T003|CODR=0000|TIP= |TITLU=Gresit|FID=N|C02=" + titleCell("Doi", 'N', 8, 0, "Sfirsit"),
      dataRow("T003", "0010", {"", "sfd 4111"}, "00"),
      "CODS=T004|CODR=0000|TIP= |TITLU=Bun|FID=N|C01=" + titleCell("Unu", 'N', 8, 0, "Sfirsit"),
      dataRow("T004", "0010", {"sfd 4111"}, "0"),
      // A cell that calls the test's SNAPSHOT() while it is computed.
      "CODS=T005|CODR=0000|TIP= |TITLU=Doua|FID=N|C01=" + titleCell("Unu", 'N', 8, 0, "Sfirsit") + "|C02=" +
          titleCell("Doi", 'N', 8, 0, "Sfirsit"),
      dataRow("T005", "0010", {"sfd 4111"}, "0"),
      dataRow("T005", "0020", {"", "(SNAPSHOT())"}, "00"),
  };
}

class ComputeWorld : public starttest::World {
 protected:
  // Builds and starts; accounting: the CONTAB description (acctdb.hpp).
  void build(const std::vector<std::string>& situations, const std::vector<std::string>& rows,
             const std::string& accounting, const std::vector<std::string>& correlations = {}) {
    app::RegisterAll();
    startup::useTestEndHooks(&out_);
    std::filesystem::path src = source_.path();
    std::filesystem::copy_file(std::filesystem::path(YTAV_SOURCE_DIR) / "demo" / "FILES.txt", src / "FILES.txt");
    std::filesystem::copy_file(std::filesystem::path(YTAV_SOURCE_DIR) / "demo" / "library.txt", src / "library.txt");
    // The catalogue names the demo's catalogue tables (rates, constants).
    std::filesystem::copy_file(std::filesystem::path(YTAV_SOURCE_DIR) / "demo" / "catalogues.txt", src / "catalogues.txt");
    // The catalogue of stored listings and the printer types, so that a job
    // can print to a disk listing.
    std::filesystem::create_directories(src / "LST");
    std::filesystem::copy_file(std::filesystem::path(YTAV_SOURCE_DIR) / "demo" / "LST" / "listings.txt",
                               src / "LST" / "listings.txt");
    std::filesystem::copy_file(std::filesystem::path(YTAV_SOURCE_DIR) / "demo" / "printers.txt", src / "printers.txt");
    source_.write("sit.txt", situationTables(situations, rows, correlations));
    int status = -1;
    std::string out = testsupport::runCommand({YTAV_BIN_DIR "/demobuild", src.string(), dir_.path().string()}, &status);
    ASSERT_EQ(status, 0) << out;
    std::filesystem::create_directories(dir_.path() / "CONTAB");
    testsupport::BuildAccountingDb(db() + "CONTAB", accounting);
    ASSERT_EQ(begin(), -1) << out_;
    rt::xpr::settings().exclusive = false;
    scope_->declare("Y_APPLIDNT", Value::array({Value::text("YTAVRIN"), Value::text("yTAVRIN"), Value::text("V 3.50.0")}));
    scope_->declare("B_SITSTR", Value::logical(false));
    scope_->declare("LSTERR", Value::number(0));
    scope_->declare("X_ACTCOR", Value::logical(false));
    save_ = Value::array();
    ASSERT_TRUE(startup::Y_USEALIAS({"comp", "grsd", "grsi", "sitb", "drdb", "rndb"}, save_.arr()));
    rt::xpr::callFunction("BLD_XSOCOBJ");  // the company's name, as the start reads it
    lookup("grsd", "B");
    lookup("grsi", "B");
  }
  void TearDown() override {
    print::setDialogStandIn({});
    World::TearDown();
  }

  bool lookup(const char* alias, const std::string& key) {
    Value name, nb;
    return tables::tableLookup(*tables::findTableDef(alias), Value::text(key), &name, &nb);
  }

  static std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The warnings and errors said while in batch mode.
  std::vector<std::string>& collectMessages() {
    static std::vector<std::string> said;
    said.clear();
    rt::xpr::callFunction("Y_SETBAT", std::vector<Value>{Value::logical(true), Value::logical(false),
                                                         Value::block(rt::xpr::makeNativeBlock([](std::span<const Value> a) {
                                                           said.push_back(a.empty() || !a[0].isText() ? "" : a[0].str());
                                                           return Value();
                                                         }))});
    return said;
  }

  // The parameter text of the state record.
  void setParams(const std::string& text) { starttest::writeParamText(db(), text); }

  // {cell texts trimmed, TR, ROT} of a row as the file holds it.
  struct Row {
    std::vector<std::string> cells;
    std::string tr, rot;
    bool found = false;
  };
  Row fileRow(const std::string& sit, const std::string& codr) {
    Row r;
    std::unique_ptr<rt::dbf::Table> t;
    rt::dbf::OpenOptions o;
    EXPECT_TRUE(rt::dbf::Table::Open(db() + "RINDAT.DBF", o, &t).ok());
    for (std::uint32_t n = 1; t && n <= t->recCount(); ++n) {
      t->goTo(n);
      if (t->deleted() || std::string(t->getString(1)) != sit || std::string(t->getString(2)) != codr) continue;
      EXPECT_FALSE(r.found) << "two records for " << sit << codr;
      r.found = true;
      for (int c = 1; c <= 15; ++c) r.cells.push_back(startup::detail_trim(t->getString(2 + c)));
      r.tr = std::string(t->getString(t->fieldPos("TR")));
      r.rot = std::string(t->getString(t->fieldPos("ROT")));
    }
    return r;
  }
  int liveRecords(const std::string& sit) {
    std::unique_ptr<rt::dbf::Table> t;
    rt::dbf::OpenOptions o;
    EXPECT_TRUE(rt::dbf::Table::Open(db() + "RINDAT.DBF", o, &t).ok());
    int n = 0;
    for (std::uint32_t i = 1; t && i <= t->recCount(); ++i) {
      t->goTo(i);
      if (!t->deleted() && std::string(t->getString(1)) == sit) ++n;
    }
    return n;
  }

  // Chooses the situation as the data window has it: sitb on it, its
  // structure loaded.
  void chooseSituation(const std::string& sit) {
    ASSERT_TRUE(lookup("sitb", sit));
    app::READ_DRDBSTR(sit);
  }

  // Answers the confirmation " Da " (the dialog drops keys typed before it).
  void confirmYes() {
    backend_->pushKey(rt::term::key::kLeft, 300);
    backend_->pushKey(rt::term::key::kEnter);
  }

  testsupport::TempDir source_;
  Value save_;
};

}  // namespace computetest
