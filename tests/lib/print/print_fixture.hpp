// A print test world: a started database (the listings directory is the
// database directory), every function registered, and helpers that run a
// job on a disk listing and give back the bytes it wrote.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "app/registerall.hpp"
#include "print/print.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/printer.hpp"
#include "runtime/xpr/compiler.hpp"
#include "tests/lib/startup/startup_fixture.hpp"
#include "tools/xlinux.hpp"
#include "ui/userintf.hpp"
#include "ui/ymes.hpp"
#include "support/demo_layouts.hpp"

namespace printtest {

using rt::xpr::Value;
using rt::xpr::ValueVector;
using namespace print;

inline Value txt(const std::string& s) { return Value::text(s); }
inline Value num(double n) { return Value::number(n); }
inline Value arr(ValueVector v) { return Value::array(std::move(v)); }
inline Value block(const std::string& text) { return rt::xpr::compileBlock(text); }

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The catalogue of stored listings with the given rows.
inline void makeListingCatalogue(const std::string& dir, const std::vector<starttest::Record>& rows = {}) {
  starttest::makeTable(dir + "LISTE.DBF", testsupport::demoFields("LISTE"), rows);
}

// Printer types (EPSON: 6 lpi, 10, 12 and 17 cpi, pairing U1) and paper
// types (A4 80x72 with U1, A4FB both-sided, A3 136x66).
inline void makePrinterTables(const std::string& dir) {
  starttest::makeTable(dir + "PRTS.DBF", testsupport::demoFields("PRTS"),
                       {{{"CODE", "EPSON"}, {"NAME", "Matriciala"}, {"USED", "U1"}, {"SINI", "1B,40,"},
                         {"NF1", "Draft"}, {"SF1", "1B,78,30,"}, {"S6LPI", "1B,32,"}, {"S10CPI", "12,"},
                         {"S12CPI", "1B,4D,"}, {"S17CPI", "0F,"}, {"SBLD1", "1B,45,"}, {"SBLD0", "1B,46,"}},
                        // The wide carriage, paired with the wide paper, for listings A4 cannot hold.
                        {{"CODE", "EPSONL"}, {"NAME", "Matriciala, car lat"}, {"USED", "U3"}, {"SINI", "1B,40,"},
                         {"NF1", "Draft"}, {"SF1", "1B,78,30,"}, {"S6LPI", "1B,32,"}, {"S10CPI", "12,"},
                         {"S12CPI", "1B,4D,"}, {"S17CPI", "0F,"}, {"SBLD1", "1B,45,"}, {"SBLD0", "1B,46,"}}});
  starttest::makeTable(dir + "PAPS.DBF", testsupport::demoFields("PAPS"),
                       {{{"CODE", "A4"}, {"USED", "U1"}, {"WIDTH", "80"}, {"LEN", "72"}},
                        {{"CODE", "A4FB"}, {"USED", "U"}, {"WIDTH", "80"}, {"LEN", "72"}},
                        {{"CODE", "A3"}, {"USED", "U3"}, {"WIDTH", "136"}, {"LEN", "66"}}});
  std::unique_ptr<rt::dbf::Table> t;
  rt::dbf::OpenOptions o;
  o.shared = false;
  if (!rt::dbf::Table::Open(dir + "PAPS.DBF", o, &t).ok()) return;
  t->goTo(2);
  EXPECT_TRUE(t->putLogical(t->fieldPos("FACEBACK"), true).ok());
  EXPECT_TRUE(t->close().ok());
}

// Adds a usable printer type with the given initialisation string (6 lpi,
// 10 cpi) to the printer table made by makePrinterTables.
inline void addPrinterType(const std::string& dir, const std::string& code, const std::string& sini) {
  std::unique_ptr<rt::dbf::Table> t;
  rt::dbf::OpenOptions o;
  o.shared = false;
  ASSERT_TRUE(rt::dbf::Table::Open(dir + "PRTS.DBF", o, &t).ok());
  ASSERT_TRUE(t->appendBlank().ok());
  for (const auto& [name, value] : std::vector<std::pair<const char*, std::string>>{
           {"CODE", code}, {"NAME", "Imprimanta " + code}, {"USED", "U"}, {"SINI", sini}, {"S6LPI", "1B,32,"},
           {"S10CPI", "12,"}})
    ASSERT_TRUE(t->putString(t->fieldPos(name), value).ok());
  ASSERT_TRUE(t->close().ok());
}

// The station's printer list as the workstation bridge leaves it for
// station 07 (name; ...; "D" in the fifth column for the default).
inline void writeStationPrinters(const std::string& db, const std::string& lines) {
  std::ofstream(db + "TMP/PRINTR07.TXT", std::ios::binary) << lines;
  tools::resetPrinterList();
}

class PrintWorld : public starttest::World {
 protected:
  void SetUp() override {
    World::SetUp();
    app::RegisterAll();
    startup::useTestEndHooks(&out_);
  }
  void start(const std::vector<starttest::Record>& extra = {}) {
    buildDatabase(extra);
    makeListingCatalogue(db());
    ASSERT_EQ(begin(), -1) << out_;
  }

  // A print object for a disk listing with the given code and no columns.
  Value diskJob(const std::string& code, int pageLen = 66) {
    PrintDesign a;
    a.flags = "D";
    a.code = code;
    a.pageLen = pageLen;
    a.offsetOdd = 0;
    a.offsetEven = 0;
    return newPrint(a);
  }
  // Prints n pages, each "p<k>" on row 0 and "x" on row 1.
  void pages(const Value& obj, int n) {
    for (int k = 1; k <= n; ++k) {
      newPage(obj, {}, {}, Value::logical(false));
      devOut(txt("p" + std::to_string(k)));
      rt::term::devPos(1, 0);
      devOut(txt("x"));
    }
  }
  std::string listing(const std::string& code) { return readFile(db() + code + ".LST"); }
  // Runs body inside a disk job and gives the listing's bytes.
  template <class F>
  std::string run(const Value& obj, F&& body) {
    EXPECT_TRUE(beginPrint(obj));
    body();
    endPrint(obj);
    return listing(trimmed(el(obj, kPCode).str()));
  }
  static std::string trimmed(const std::string& s) {
    size_t e = s.find_last_not_of(' ');
    return e == std::string::npos ? "" : s.substr(0, e + 1);
  }
};

}  // namespace printtest
