// The listings "Listare selectiva" of the situation tables, printed from
// the demo database through the print dialog to DISC and compared whole
// with golden files in listings/ (readable form: box characters as Unicode,
// printer sequences as <ESC>x, the date as <data>). The dialog proposes the
// printer and paper that hold each listing: the wide ones go to the
// landscape sheet.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/registerall.hpp"
#include "print/print.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/netlib.hpp"
#include "startup/startup_fixture.hpp"
#include "support/listing_text.hpp"
#include "support/tmux_runner.hpp"
#include "tables/xaccesb.hpp"
#include "ui/userintf.hpp"
#include "ui/ymes.hpp"

namespace {

using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace key = rt::term::key;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string goldenPath(const std::string& name) {
  return std::string(YTAV_SOURCE_DIR) + "/tests/app/shell/listings/" + name;
}

class ListingsTest : public starttest::World {
 protected:
  void SetUp() override {
    World::SetUp();
    app::RegisterAll();
    startup::useTestEndHooks(&out_);
    app::resetAccess();
    ui::resetMessages();
    print::resetPrintState();
    int status = -1;
    std::string out = testsupport::runCommand(
        {YTAV_BIN_DIR "/demobuild", YTAV_SOURCE_DIR "/demo", dir_.path().string()}, &status);
    ASSERT_EQ(status, 0) << out;
    rt::xpr::registerFunction("Y_LOADCOLORS", [](rt::xpr::Args&) { return Value(); });
    ASSERT_EQ(begin(), -1) << out_;
    rt::xpr::settings().exclusive = false;
    // The company's name heads the listings, as the start reads it.
    auto save = std::make_shared<ValueVector>();
    ASSERT_TRUE(startup::Y_USEALIAS({"comp"}, save));
    rt::xpr::callFunction("BLD_XSOCOBJ");
    startup::Y_CLOSEALIAS({}, save);
  }
  void TearDown() override {
    print::resetPrintState();
    ui::resetWindowManager();
    World::TearDown();
  }

  // alias_PRINT with the table open, the dialog accepted with the printer
  // and paper it proposes and the destination DISC (the destination list
  // opens by itself on the empty field: Esc closes it). The listing in
  // readable form.
  std::string listing(const std::string& alias) {
    std::string name;
    for (char c : alias) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto save = std::make_shared<ValueVector>();
    EXPECT_TRUE(startup::Y_USEALIAS({alias}, save));
    startup::areas().select(alias);
    for (int k : {key::kEsc, int('D'), int('I'), int('S'), int('C'), key::kEnter}) backend_->pushKey(k);
    EXPECT_TRUE(rt::xpr::callFunction(name + "_PRINT").logical());
    startup::Y_CLOSEALIAS({}, save);
    std::string date = rt::xpr::callFunction("DTOC", ValueVector{rt::xpr::callFunction("DATE")}).str();
    return testsupport::readableListing(readFile(db() + "LST/" + name + ".LST"), date, true);
  }

  // The listing against its golden file; YTAV_UPDATE_GOLDEN=1 writes it.
  void expectGolden(const std::string& text, const std::string& name) {
    if (const char* u = std::getenv("YTAV_UPDATE_GOLDEN"); u && std::string(u) == "1")
      std::ofstream(goldenPath(name), std::ios::binary) << text;
    EXPECT_EQ(text, readFile(goldenPath(name))) << name;
  }
};

TEST_F(ListingsTest, EachTableListsInItsOwnLayout) {
  struct Case {
    const char* alias;
    const char* golden;
  };
  for (const Case& c : {Case{"sitb", "SITB.txt"}, Case{"corb", "CORB.txt"}}) {
    SCOPED_TRACE(c.alias);
    expectGolden(listing(c.alias), c.golden);
  }
}

}  // namespace
