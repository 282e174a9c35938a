// The catalogue load of Y_BEGIN: slots, local catalogue, visibility, prn
// paths, required entries and the fatal ends.
#include <cstdlib>

#include "startup_fixture.hpp"
#include "ui/screen.hpp"

namespace starttest {
namespace {

using startup::slotInfo;
using startup::slotOf;
using startup::SlotInfo;

class Catalogue : public World {};

TEST_F(Catalogue, FirstEntryWinsAndHiddenEntriesGetNoSlot) {
  buildDatabase({{{"ALIAS", "grsd"}, {"NAME", "FIRST"}, {"INDF1", "G1.NTX"}, {"INDK1", "COD"}},
                 {{"ALIAS", "grsd"}, {"NAME", "SECOND"}},
                 {{"ALIAS", "sitb"}, {"NAME", "SITU"}, {"OPEN", "U"}},
                 {{"ALIAS", "corb"}, {"NAME", "CORDEF"}, {"OPEN", "UB"}},
                 {{"ALIAS", "xdir"}, {"PATH", "SUB"}}});
  ASSERT_EQ(begin(), -1) << out_;
  SlotInfo g = slotInfo(slotOf("grsd"));
  ASSERT_TRUE(g.defined);
  EXPECT_EQ(g.name, db() + "FIRST");
  ASSERT_EQ(g.indexFiles.size(), 1u);
  EXPECT_EQ(g.indexFiles[0], db() + "G1.NTX");
  EXPECT_EQ(g.key, "COD");
  EXPECT_EQ(slotOf("sitb"), 0) << "OPEN without the application's code hides the entry";
  EXPECT_GT(slotOf("corb"), 0);
  EXPECT_EQ(slotInfo(slotOf("xdir")).dir, db() + "SUB/");
  EXPECT_EQ(slotInfo(1).name, db() + "FILES");
  EXPECT_EQ(slotInfo(1).user, "CATALOG FISIERE");
  // The temporary directory is made absolute.
  EXPECT_EQ(slotInfo(slotOf("tmp")).dir, db() + "TMP/");
}

TEST_F(Catalogue, LocalCatalogueOverridesAddsAndRemoves) {
  buildDatabase({{{"ALIAS", "fil0"}, {"NAME", "FILES"}, {"PATH", "LOCAL"}},
                 {{"ALIAS", "grsd"}, {"NAME", "MAIN"}},
                 {{"ALIAS", "sitb"}, {"NAME", "SITDEF"}}});
  std::filesystem::create_directories(dir_.path() / "LOCAL");
  makeTable(db() + "LOCAL/FILES.DBF", catalogueFields(),
            {{{"ALIAS", "grsd"}, {"NAME", "LOCALG"}},
             {{"ALIAS", "sitb"}},
             {{"ALIAS", "xnew"}, {"NAME", "NEWT"}},
             {{"ALIAS", "arch"}, {"NAME", "ARH"}, {"PATH", "ARHIVA"}}});
  ASSERT_EQ(begin(), -1) << out_;
  EXPECT_EQ(slotInfo(slotOf("grsd")).name, db() + "LOCAL/LOCALG");
  EXPECT_EQ(slotOf("sitb"), 0);
  EXPECT_TRUE(rt::xpr::findVariable("FIL_SITB")->isNil());
  EXPECT_EQ(slotInfo(slotOf("xnew")).name, db() + "LOCAL/NEWT");
  EXPECT_EQ(slotInfo(slotOf("arch")).dir, db() + "ARHIVA/") << "arch paths are taken against the database";

  // Opening a removed alias is fatal.
  try {
    startup::Y_USEALIAS({"sitb"}, nullptr);
    FAIL();
  } catch (const startup::ProgramEnd& e) {
    EXPECT_EQ(e.exitCode, 1);
  }
  EXPECT_NE(out_.find("EROARE: Fisierul: sitb nu este definit !"), std::string::npos) << out_;
}

TEST_F(Catalogue, Fil0NulDisablesTheLocalCatalogue) {
  buildDatabase({{{"ALIAS", "fil0"}, {"NAME", "FILES"}, {"PATH", "LOCAL"}}, {{"ALIAS", "grsd"}, {"NAME", "MAIN"}}});
  std::filesystem::create_directories(dir_.path() / "LOCAL");
  makeTable(db() + "LOCAL/FILES.DBF", catalogueFields(), {{{"ALIAS", "grsd"}, {"NAME", "LOCALG"}}});
  setenv("Y_FIL0", "NUL", 1);
  int code = begin();
  unsetenv("Y_FIL0");
  ASSERT_EQ(code, -1) << out_;
  EXPECT_EQ(slotInfo(slotOf("grsd")).name, db() + "MAIN");
  EXPECT_TRUE(rt::xpr::findVariable("FIL_FIL0")->isNil());
}

TEST_F(Catalogue, PrnPathsKeepCommandsAndMakeRelativeDirectoriesAbsolute) {
  buildDatabase({{{"ALIAS", "prn"}, {"NAME", "LPT"}, {"PATH", "|lpr -P laser"}}});
  ASSERT_EQ(begin(), -1) << out_;
  EXPECT_EQ(slotInfo(slotOf("prn")).dir, "|lpr -P laser");
  EXPECT_EQ(slotInfo(slotOf("prn")).name, "LPT");

  startup::areas().closeAll();
  rt::xpr::resetVariables();
  startup::resetStartupState();
  scope_ = std::make_unique<rt::xpr::PrivateScope>();
  scope_->declare("Y_APPLCODE", rt::xpr::Value::text("B"));
  scope_->declare("APELBAT", rt::xpr::Value::logical(true));
  buildDatabase({{{"ALIAS", "prn"}, {"NAME", "OUT"}, {"PATH", "../PRN"}}});
  ASSERT_EQ(begin(), -1) << out_;
  std::string parent = dir_.path().parent_path().string();
  EXPECT_EQ(slotInfo(slotOf("prn")).dir, parent + "/PRN");
  EXPECT_EQ(slotInfo(slotOf("prn")).name, parent + "/PRN/OUT");
}

TEST_F(Catalogue, MissingPiecesEndTheStartWithTheirMessages) {
  struct Case {
    std::vector<Record> entries;
    bool withApl;
    const char* message;
    const char* selfLink = nullptr;  // replaced by a symbolic link to itself
  };
  auto without = [](const char* alias) {
    std::vector<Record> r;
    for (auto& e : requiredEntries())
      if (e["ALIAS"] != alias) r.push_back(e);
    return r;
  };
  const Case cases[] = {
      {without("comp"), true, "EROARE: Fisierul Societate absent !"},
      {without("apl"), true, "EROARE: Fisierul Aplicatii absent !"},
      {without("lst"), true, "EROARE: Catalogul de liste absent !"},
      {without("tmp"), true, "EROARE: Catalogul de fisiere temporare absent !"},
      {requiredEntries(), false, "EROARE: Acces nereusit la APLICATII"},
      // A name the system cannot resolve counts as absent, it does not abort.
      {requiredEntries(), true, "EROARE: Catalogul de fisiere temporare absent !", "TMP"},
      {requiredEntries(), true, "EROARE: Acces nereusit la APLICATII", "APLIC.DBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    restart();
    buildDatabase(c.entries, false);
    if (!c.withApl) std::filesystem::remove(db() + "APLIC.DBF");
    std::filesystem::remove(db() + "TMP");
    std::filesystem::create_directories(db() + "TMP");
    if (c.selfLink) {
      std::filesystem::remove_all(db() + c.selfLink);
      std::filesystem::create_symlink(c.selfLink, db() + c.selfLink);
    }
    EXPECT_EQ(begin(), 1);
    EXPECT_NE(out_.find(c.message), std::string::npos) << out_;
  }
}

// The application record names the colour table; the start-up takes its
// active palettes and makes BACKGROUND current, or ends when there are none.
TEST_F(Catalogue, TheApplicationsColourTableGivesThePalettes) {
  ui::setColourLoadStandIn({});  // the real loader
  struct NoPalettes {  // the next test starts with none, as a fresh program
    ~NoPalettes() { ui::setPalettes({}); }
  } noPalettes;
  std::vector<rt::dbf::FieldSpec> fields = {{"GROUP", 'C', 12, 0}, {"PALETTE", 'C', 12, 0}, {"ACTIVE", 'L', 1, 0}};
  for (const char* f : {"NORMAL", "SELECTED", "UNSELECT", "BRIGHT", "LOCKED", "BLIND", "TITLE", "BORDER", "ACTBORDER",
                        "HELP", "WARNING", "ERROR"})
    fields.push_back({f, 'C', 8, 0});
  // name, active: the palettes of colour table CULORI.
  auto colourTable = [&](std::vector<std::pair<const char*, bool>> palettes) {
    std::string path = db() + "CULORI.DBF";
    std::filesystem::remove(path);
    ASSERT_TRUE(rt::dbf::Table::Create(path, fields).ok());
    std::unique_ptr<rt::dbf::Table> t;
    ASSERT_TRUE(rt::dbf::Table::Open(path, rt::dbf::OpenOptions{false, false}, &t).ok());
    for (const auto& [name, active] : palettes) {
      ASSERT_TRUE(t->appendBlank().ok());
      EXPECT_TRUE(t->putString(t->fieldPos("GROUP"), "COLOR").ok());
      EXPECT_TRUE(t->putString(t->fieldPos("PALETTE"), name).ok());
      EXPECT_TRUE(t->putString(t->fieldPos("NORMAL"), "w/b").ok());
      EXPECT_TRUE(t->putLogical(t->fieldPos("ACTIVE"), active).ok());
    }
    EXPECT_TRUE(t->close().ok());
  };
  buildDatabase({});
  colourTable({{"HELP", true}, {"VECHE", false}, {"BACKGROUND", true}});
  ASSERT_EQ(begin(), -1) << out_;
  EXPECT_EQ(ui::paletteCount(), 2);
  EXPECT_EQ(ui::paletteAt(ui::currentPalette()).arr()->at(0).str(), "BACKGROUND");

  restart();
  colourTable({{"VECHE", false}});
  EXPECT_EQ(begin(), 1);
  EXPECT_NE(out_.find("EROARE: Fisierul Palete de culori absent/eronat !"), std::string::npos) << out_;
}

TEST_F(Catalogue, NoCatalogueAndWrongApplicationAreFatal) {
  EXPECT_EQ(begin(), 1);
  EXPECT_NE(out_.find("\r\n\r\nEROARE: Acces nereusit la FILES.DBF\r\n"), std::string::npos) << out_;

  out_.clear();
  startup::resetStartupState();
  buildDatabase({});
  scope_->declare("Y_APPLCODE", rt::xpr::Value::text("Z"));
  EXPECT_EQ(begin(), 1);
  EXPECT_NE(out_.find("EROARE: Aplicatie nepermisa !"), std::string::npos) << out_;
}

TEST_F(Catalogue, MoreThanTwoHundredSlotsStopWithAClearMessage) {
  std::vector<Record> many;
  for (int i = 0; i < 200; ++i) many.push_back({{"ALIAS", "x" + std::to_string(i)}, {"NAME", "T" + std::to_string(i)}});
  buildDatabase(many);
  EXPECT_EQ(begin(), 1);
  EXPECT_NE(out_.find("Catalogul fisierelor depaseste 200 de intrari !"), std::string::npos) << out_;
}

}  // namespace
}  // namespace starttest
