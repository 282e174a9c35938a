// The information screen on the headless console (its lines in both
// programs and both regimes, the beep of a second F7, nothing shown when the
// state table does not open) and the answers of the local hooks.
#include "datafiles/xinfo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "runtime/dbf/table.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/xsales.hpp"
#include "startup/yvrmbeg.hpp"
#include "support/tempdir.hpp"
#include "tests/lib/ui/ui_fixture.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace {

namespace key = rt::term::key;
using rt::xpr::Args;
using rt::xpr::Value;

// The bottom line at each keyboard wait, as the idle hook sees it.
std::vector<std::string> warnings;
Value fnIdleSeesBottomLine(Args& a) {
  if (a[1].isText() && a[1].str() == "<") {
    rt::term::console().refresh();
    warnings.push_back(rt::term::console().textAt(24, 0, 80));
  }
  return Value();
}

std::vector<std::string> fileCalls;
template <char Kind>
Value fnFile(Args& a) {
  fileCalls.push_back(std::string(1, Kind) + " " + a[1].str() + " " + std::to_string(static_cast<int>(a[3].num())) +
                      " " + std::to_string(static_cast<int>(a[4].num())) + " " + a[5].str());
  return Value();
}

class InfoTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    mode_ = startup::Y_SETACCESMODE();
    // The catalogue of a database that holds only the state table.
    ASSERT_TRUE(rt::dbf::Table::Create(statFile(), {{"STARE", 'C', 10, 0}}).ok());
    for (const char* a :
         {"Y_FILEPATHES", "Y_FILENAMES", "Y_INDEXFILES", "Y_USERNAMES", "Y_FILEKEY", "Y_ACCESMODE", "Y_LOGKEY"})
      rt::xpr::declarePublic(a, Value::array());
    startup::Y_NEWALIAS(Value::text("stat"), Value::text(dir_.path().string()), Value::text("STAT"),
                        Value::text("Stare"));
    startup::CompanyCache& company = startup::companyCache();
    company.programCompany = "Firma Program SRL";
    company.companyData = {Value::array(rt::xpr::ValueVector{Value::text("SH_NAME"), Value::text("Client Date SA")})};
    company.dbVersion = "3.49";
    scope_.declare("Y_APPLIDNT", Value::array(rt::xpr::ValueVector{Value::text("YTAVRIN"), Value::text("yTAVRIN"),
                                                                   Value::text("V 3.50.0")}));
  }
  void TearDown() override {
    startup::areas().closeAll();
    startup::companyCache() = startup::CompanyCache{};
    startup::Y_SETACCESMODE(mode_);
    ui::setGlobalKey(ui::newKey(Value::number(key::kF8), {}, {}));
    UiTest::TearDown();
  }
  // The screen while the information window waits for a key, taken by F8.
  std::string shownScreen() {
    std::string shot;
    ui::setGlobalKey(
        ui::newKey(Value::number(key::kF8), {}, Value::block(rt::xpr::makeNativeBlock([&](std::span<const Value>) {
                     for (int r = 0; r < 25; ++r) shot += row(r) + "\n";
                     return Value();
                   }))));
    backend->pushKey(key::kF8, 10);
    backend->pushKey(key::kEsc, 10);
    EXPECT_TRUE(rt::xpr::evaluateText("X_GETINFO()").logical());
    return shot;
  }
  std::string statFile() const { return dir_.file("STAT.DBF"); }
  // The state table gone (true) or back.
  void hideStat(bool hidden) {
    if (hidden) std::filesystem::rename(statFile(), statFile() + ".ASCUNS");
    else std::filesystem::rename(statFile() + ".ASCUNS", statFile());
  }
  std::string mode_;
  rt::xpr::PrivateScope scope_;
  testsupport::TempDir dir_;
};

TEST_F(InfoTest, ShowsTheLinesOfEachProgramAndRegime) {
  struct Case {
    bool utility;
    const char* mode;
    std::vector<std::string> shown, absent;
  };
  const Case cases[] = {
      {false,
       "W",
       {"INFORMATII", "Situatii si analize economico-financiare", "yTAVRIN V 3.50.0",
        "Proprietar program     : Firma Program SRL", "Proprietar baza de date: Client Date SA",
        "Versiune program       : V 3.50.0 Linux (yRT 1.0.0)", "Versiune baza de date  : 3.49",
        "Regim:   \u25A0 Consultare si actualizare", "Mediu:   \u25A0 Numarul statiei   : 7",
        "\u25A0 Spatiu disc liber :", " Mo", "\u25A0 Memorie libera    :", " Ko"},
       {"Utilitar"}},
      {true,
       "R",
       {"Utilitar yTAVRIN", "yTAVRIN V 3.50.0", "Regim:   \u25A0 Consultare", "Versiune baza de date  : 3.49"},
       {"Consultare si actualizare", "Situatii si analize"}},
  };
  setenv("STATION", "7", 1);
  for (const Case& c : cases) {
    datafiles::RegisterLocalServices(c.utility);
    startup::Y_SETACCESMODE(c.mode);
    std::string screen = shownScreen();
    for (const std::string& s : c.shown) EXPECT_NE(screen.find(s), std::string::npos) << s << "\n" << screen;
    for (const std::string& s : c.absent) EXPECT_EQ(screen.find(s), std::string::npos) << s << "\n" << screen;
    // Free disk and memory as STR(n, 7, 0): seven places (asterisks when
    // the count is wider), then the unit.
    for (const auto& [label, unit] : {std::pair<std::string, std::string>{"Spatiu disc liber : ", " Mo"},
                                      std::pair<std::string, std::string>{"Memorie libera    : ", " Ko"}}) {
      const size_t at = screen.find(label);
      ASSERT_NE(at, std::string::npos) << screen;
      EXPECT_EQ(screen.substr(at + label.size() + 7, 3), unit) << label << "\n" << screen;
    }
  }
  EXPECT_EQ(startup::areas().areaOf("stat"), 0) << "the state table is closed again";
  // The window is gone once a key closed it.
  for (int r = 0; r < 25; ++r) EXPECT_EQ(row(r).find("INFORMATII"), std::string::npos);
}

TEST_F(InfoTest, SecondCallWhileShownBeepsAndAFailedOpeningLeavesItUsable) {
  datafiles::RegisterLocalServices(false);
  size_t tones = 0;
  std::size_t keysLeft = 0;
  ui::setGlobalKey(
      ui::newKey(Value::number(key::kF8), {}, Value::block(rt::xpr::makeNativeBlock([&](std::span<const Value>) {
                   tones = backend->tones().size();
                   // An open tried now would wait and ask, taking the Esc
                   // meant for the window that is up.
                   hideStat(true);
                   keysLeft = backend->pendingEvents();
                   EXPECT_TRUE(rt::xpr::evaluateText("X_GETINFO()").logical());
                   keysLeft -= backend->pendingEvents();
                   hideStat(false);
                   tones = backend->tones().size() - tones;
                   return Value();
                 }))));
  backend->pushKey(key::kF8, 10);
  backend->pushKey(key::kEsc, 10);
  rt::xpr::evaluateText("X_GETINFO()");
  EXPECT_EQ(tones, 1u) << "the second call only beeps";
  EXPECT_EQ(keysLeft, 0u) << "and opens nothing";

  // The state table missing: the open tries, asks, and is abandoned.
  hideStat(true);
  backend->pushKey(key::kRight, 15000);
  backend->pushKey(key::kEnter);
  EXPECT_TRUE(rt::xpr::evaluateText("X_GETINFO()").logical());
  EXPECT_EQ(backend->pendingEvents(), 0u) << "the open asked";
  for (int r = 0; r < 25; ++r)
    EXPECT_EQ(row(r).find("INFORMATII"), std::string::npos) << "nothing shown when the state table does not open";
  hideStat(false);
  EXPECT_NE(shownScreen().find("INFORMATII"), std::string::npos) << "F7 works again after the failed opening";
}

TEST_F(InfoTest, HooksTellTheirNameAndAcceptEverything) {
  rt::xpr::overrideFunction("Y_IDLE", fnIdleSeesBottomLine);
  for (bool utility : {false, true}) {
    datafiles::RegisterLocalServices(utility);
    const auto& names = datafiles::localHookNames(utility);
    EXPECT_EQ(std::count(names.begin(), names.end(), "HLP_CONT"), utility ? 1 : 0);
    for (const char* call : {"VF_NOMM(\"X1\")", "HLP_SECT(5, 1, 20, .T.)", "YDASKVER()", "VF_CONT(\"4111\")"}) {
      warnings.clear();
      backend->pushKey(key::kEsc, 1000);  // after the type-ahead the warning clears
      EXPECT_TRUE(rt::xpr::evaluateText(call).logical()) << call;
      std::string name = std::string(call).substr(0, std::string(call).find('('));
      // A warning on the bottom line that waits for the key.
      ASSERT_EQ(warnings.size(), 1u) << call;
      EXPECT_NE(warnings[0].find("implementat local " + name + "!"), std::string::npos) << warnings[0];
    }
  }
  rt::xpr::overrideFunction("Y_IDLE", [](Args&) { return Value(); });
}

// Without a notes data file in the catalogue the notes are the text file
// named after the product; a read-only application only views it, and so
// does one whose applications table is not open for writing.
TEST_F(InfoTest, NotesWithoutTheNotesFileAreTheProductTextFile) {
  rt::xpr::overrideFunction("Y_EDITFILE", fnFile<'E'>);
  rt::xpr::overrideFunction("Y_VIEWFILE", fnFile<'V'>);
  for (bool utility : {false, true}) {
    datafiles::RegisterLocalServices(utility);
    scope_.declare("Y_APPLIDNT", Value::array(rt::xpr::ValueVector{Value::text("YTAVRIN"),
                                                                   Value::text(utility ? "yTAVRINU" : "yTAVRIN"),
                                                                   Value::text("V 3.50.0")}));
    for (const char* mode : {"R", "W"}) {
      startup::Y_SETACCESMODE(mode);
      fileCalls.clear();
      EXPECT_TRUE(rt::xpr::evaluateText("XNOTITE()").logical());
      EXPECT_EQ(fileCalls,
                std::vector<std::string>{std::string("V ") + (utility ? "YTAVRINU" : "YTAVRIN") + ".NOT 80 60 P"})
          << mode;
    }
  }
}

}  // namespace
