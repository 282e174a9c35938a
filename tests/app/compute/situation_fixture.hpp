// A started database with the situation tables (groups, set-ups, row
// descriptions, computed rows) and a catalogue entry for the declaration
// program's directory, for the modules that read computed situations.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/registerall.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "startup/startup.hpp"
#include "startup/xsales.hpp"
#include "tests/lib/startup/startup_fixture.hpp"

namespace situationtest {

using starttest::Record;

// A title cell: title padded to 160, kind, width in 3, decimals in 1,
// padded to 180, then the period label.
inline std::string titleCell(const std::string& title, char kind, int width, int decimals,
                             const std::string& period = "") {
  // A longer title is cut at 160 characters, so the kind sits at position 161 whatever the title's
  // length.
  std::string cell = title;
  cell.resize(160, ' ');
  cell += kind;
  std::string w = std::to_string(width);
  // Right-aligns the width in positions 162 to 164: width 10 with 2 decimals after kind 'N' gives
  // "N 102". The width must have at most three digits, since 3 - w.size() is unsigned and would
  // wrap round; decimals must be one digit to keep its single place.
  cell += std::string(3 - w.size(), ' ') + w + std::to_string(decimals);
  cell.resize(180, ' ');
  return cell + period;
}

// SetUp builds the tables from the virtual row functions below, so a derived fixture changes the
// data by overriding them, without its own SetUp. The overrides take effect because the test
// framework calls SetUp after construction.
class SituationWorld : public starttest::World {
 protected:
  void SetUp() override {
    World::SetUp();
    app::RegisterAll();
    rt::xpr::settings().exclusive = false;
    std::filesystem::create_directories(dir_.path() / "BFIN");
    std::filesystem::create_directories(dir_.path() / "EXP");
    // Each INDK1 key here repeats the key expression given to makeIndexed for the same table;
    // change both together. The last two entries name only directories, the ones created just
    // above.
    buildDatabase({{{"ALIAS", "grsd"}, {"NAME", "GRUPDEF"}, {"OPEN", "B"}, {"INDF1", "GRUPDEF.NTX"}, {"INDK1", "COD"}},
                   {{"ALIAS", "grsi"}, {"NAME", "GRUPINT"}, {"OPEN", "B"}, {"INDF1", "GRUPINT.NTX"}, {"INDK1", "COD"}},
                   {{"ALIAS", "sitb"}, {"NAME", "SITDEF"}, {"OPEN", "B"}, {"INDF1", "SITDEF.NTX"}, {"INDK1", "COD"}},
                   {{"ALIAS", "drdb"}, {"NAME", "RINDEF"}, {"OPEN", "B"}, {"INDF1", "RINDEF.NTX"},
                    {"INDK1", "CODS+CODR+TIP"}},
                   {{"ALIAS", "rndb"}, {"NAME", "RINDAT"}, {"OPEN", "B"}, {"INDF1", "RINDAT.NTX"},
                    {"INDK1", "CODS+CODR"}},
                   {{"ALIAS", "bfin"}, {"PATH", "BFIN"}, {"USER", "Declaratii"}},
                   {{"ALIAS", "bexp"}, {"PATH", "EXP"}, {"USER", "Exporturi"}}});
    // Group X has no row in GRUPINT below, so tests can meet a group without a set-up.
    makeIndexed("GRUPDEF", {{"COD", 'C', 1, 0}, {"DENUMIRE", 'C', 50, 0}}, "COD",
                {{{"COD", "B"}, {"DENUMIRE", "Bilant"}}, {{"COD", "X"}, {"DENUMIRE", "Fara initializare"}}});
    makeIndexed("GRUPINT", {{"COD", 'C', 1, 0}, {"CP_S", 'C', 30, 0}}, "COD",
                {{{"COD", "B"}, {"CP_S", "Decembrie 2024"}}});
    makeIndexed("SITDEF",
                {{"COD", 'C', 4, 0}, {"DENUM", 'C', 60, 0}, {"UM_DEN", 'C', 15, 0}, {"UM_FCT", 'C', 30, 0},
                 {"VEXP", 'C', 10, 0}},
                "COD", situations());
    std::vector<rt::dbf::FieldSpec> drdb = {{"CODS", 'C', 4, 0}, {"CODR", 'C', 4, 0}, {"TIP", 'C', 1, 0},
                                            {"CODA", 'C', 10, 0}, {"TITLU", 'C', 200, 0}};
    // Gives C01 to C15, with the zero added only below 10. The 200 characters hold a whole
    // titleCell, leaving 20 for the period label.
    for (int i = 1; i <= 15; ++i) drdb.push_back({(i < 10 ? "C0" : "C") + std::to_string(i), 'C', 200, 0});
    drdb.push_back({"TR", 'C', 15, 0});
    drdb.push_back({"PRIM", 'C', 15, 0});
    drdb.push_back({"NB_UPD", 'N', 3, 0});
    makeIndexed("RINDEF", drdb, "CODS+CODR+TIP", descriptions());
    std::vector<rt::dbf::FieldSpec> rndb = {{"CODS", 'C', 4, 0}, {"CODR", 'C', 4, 0}};
    for (int i = 1; i <= 15; ++i) rndb.push_back({(i < 10 ? "C0" : "C") + std::to_string(i), 'C', 21, 0});
    rndb.push_back({"TR", 'C', 15, 0});
    rndb.push_back({"ROT", 'C', 30, 0});
    rndb.push_back({"NB_UPD", 'N', 3, 0});
    // The key joins two 4-character fields, so a row is found by 8 characters, such as "B0010010".
    makeIndexed("RINDAT", rndb, "CODS+CODR", data());
    // Runs once the tables and their rows exist. A failure here ends SetUp, and the test body is
    // then skipped.
    ASSERT_EQ(begin(), -1) << out_;
    // Repeated so that tests run in shared mode whatever value the start leaves.
    rt::xpr::settings().exclusive = false;
  }

  void TearDown() override {
    // The cache outlives the fixture object, so company data set by one test would otherwise reach
    // the next.
    startup::companyCache() = startup::CompanyCache{};
    World::TearDown();
  }

  // The company record as the start read it: {field, value} pairs.
  static void setCompany(const std::vector<std::pair<std::string, std::string>>& fields) {
    rt::xpr::ValueVector data;
    for (const auto& [name, value] : fields)
      data.push_back(rt::xpr::Value::array({rt::xpr::Value::text(name), rt::xpr::Value::text(value)}));
    // Replaces the whole record: fields from an earlier call are not kept.
    startup::companyCache().companyData = std::move(data);
  }

  // Overridden by tests that need other rows.
  virtual std::vector<Record> situations() { return {}; }
  virtual std::vector<Record> descriptions() { return {}; }
  virtual std::vector<Record> data() { return {}; }

  void makeIndexed(const std::string& name, const std::vector<rt::dbf::FieldSpec>& fields, const std::string& keyText,
                   const std::vector<Record>& records) {
    starttest::makeIndexedTable(db(), name, fields, keyText, records);
  }
};

}  // namespace situationtest
