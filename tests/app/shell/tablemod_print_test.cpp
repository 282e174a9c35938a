// A table screen's listing printed to the default device: the box-drawn
// captions, one line per record, the count on the total line, and the
// record the browse was on kept.
#include <fstream>
#include <iterator>

#include "app/registerall.hpp"
#include "app/shell/tablemod.hpp"
#include "app/shell/xaccesb.hpp"
#include "print/print.hpp"
#include "runtime/dbf/table.hpp"
#include "startup/netlib.hpp"
#include "startup/startup_fixture.hpp"
#include "ui/userintf.hpp"
#include "ui/ymes.hpp"

namespace {

using rt::xpr::Value;

class TablePrintTest : public starttest::World {
 protected:
  void SetUp() override {
    World::SetUp();
    app::RegisterAll();
    startup::useTestEndHooks(&out_);
    app::resetAccess();
    ui::resetMessages();
    print::resetPrintState();
    rt::xpr::registerFunction("Y_LOADCOLORS", [](rt::xpr::Args&) { return Value(); });
    rt::xpr::settings().exclusive = false;
    buildDatabase({{{"ALIAS", "sitb"}, {"NAME", "SITDEF"}, {"USER", "Situatii"}, {"OPEN", "B"}},
                   {{"ALIAS", "prn"}, {"PATH", db() + "OUT.TXT"}}});
    starttest::makeTable(db() + "SITDEF.DBF",
                         {{"COD", 'C', 4, 0}, {"DENUM", 'C', 12, 0}, {"NB_UPD", 'N', 3, 0}},
                         {{{"COD", "B001"}, {"DENUM", "Bilant"}}, {{"COD", "P002"}, {"DENUM", "Profit"}}});
    ASSERT_EQ(begin(), -1) << out_;
    rt::xpr::settings().exclusive = false;
  }
  void TearDown() override {
    print::resetPrintState();
    ui::resetWindowManager();
    World::TearDown();
  }
};

TEST_F(TablePrintTest, ListingGoesToTheDefaultDeviceWithBoxCaptionsAndCount) {
  auto save = std::make_shared<rt::xpr::ValueVector>();
  ASSERT_TRUE(startup::Y_USEALIAS({"sitb"}, save));
  rt::dbf::Table* t = startup::areas().byAlias("sitb");
  t->goTo(2);
  EXPECT_TRUE(rt::xpr::callFunction("SITB_PRINT").logical());
  EXPECT_EQ(t->recNo(), 2u) << "the browse stays on its record";
  std::ifstream in(db() + "OUT.TXT", std::ios::binary);
  std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string h4(4, '\xC4'), h12(12, '\xC4');
  for (const std::string& part :
       {"\xDA" + h4 + "\xC2" + h12 + "\xBF", std::string("\xB3" "Cod \xB3" "Denumire    \xB3"),
        "\xC0" + h4 + "\xC1" + h12 + "\xD9", std::string(" B001 Bilant"), std::string(" P002 Profit"),
        std::string(" TOTAL SITUATII: 2")}) {
    EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
  }
  EXPECT_EQ(out.back(), '\f');
  startup::Y_CLOSEALIAS({}, save);
}

}  // namespace
