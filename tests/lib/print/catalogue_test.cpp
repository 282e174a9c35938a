// The catalogue of stored listings: one row per list code whose counter
// rises at the start and the end of every job, the page range of a reprint,
// and the screen "Utilitar de imprimare" driven by keys: a reprint of a page
// range on the printer device, a listing without pages that cannot be
// reprinted, and a deletion that takes the row and the file.
#include "print_fixture.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/term/key_codes.hpp"

namespace printtest {
namespace {

namespace key = rt::term::key;

TEST(ReprintPages, RangeWithinTheListing) {
  struct Case {
    int first, last, pages;
    const char* refusal;
  };
  const std::vector<Case> cases = {
      {2, 3, 5, ""},
      {1, 5, 5, ""},
      {3, 2, 5, "Prima pagina > Ultima pagina"},
      {1, 7, 5, "Ultima pagina > nr.pagini din lista"},
      {0, 2, 5, "Valoare in afara limitelor: 1 - 999"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(checkReprintPages(c.first, c.last, c.pages), c.refusal) << c.first << "-" << c.last << "/" << c.pages;
}

class CatalogueTest : public PrintWorld {
 protected:
  void SetUp() override {
    PrintWorld::SetUp();
    start({{{"ALIAS", "prn"}, {"PATH", db() + "OUT.TXT"}}});
  }
  // A disk listing of n pages "p<k>/x".
  void listingOf(const std::string& code, int n) {
    Value obj = diskJob(code, 4);
    el(obj, kPEjectMode) = Value::logical(true);
    ASSERT_TRUE(beginPrint(obj));
    pages(obj, n);
    endPrint(obj);
  }
  std::vector<std::vector<std::string>> rows() {
    std::unique_ptr<rt::dbf::Table> t;
    rt::dbf::OpenOptions o;
    EXPECT_TRUE(rt::dbf::Table::Open(db() + "LISTE.DBF", o, &t).ok());
    std::vector<std::vector<std::string>> out;
    for (uint32_t n = 1; t && n <= t->recCount(); ++n) {
      t->goTo(n);
      if (t->deleted()) continue;
      out.push_back({trimmed(std::string(t->getString(t->fieldPos("LISTCODE")))),
                     std::to_string(static_cast<int>(t->getNumber(t->fieldPos("PG_NB")))),
                     std::to_string(static_cast<int>(t->getNumber(t->fieldPos("NB_UPD"))))});
    }
    return out;
  }
  void keys(const std::vector<int>& ks) {
    for (int k : ks) backend_->pushKey(k, 50);
  }
};

TEST_F(CatalogueTest, OneRowPerCodeRaisedAtStartAndEnd) {
  listingOf("TWICE", 2);
  EXPECT_EQ(rows(), (std::vector<std::vector<std::string>>{{"TWICE", "2", "1"}}));
  listingOf("TWICE", 3);
  listingOf("OTHER", 1);
  EXPECT_EQ(rows(), (std::vector<std::vector<std::string>>{{"TWICE", "3", "3"}, {"OTHER", "1", "1"}}));
}

TEST_F(CatalogueTest, ScreenReprintsAPageRange) {
  listingOf("ABC", 3);
  // Imprimare directa: the first page cleared and typed 2, the last kept 3.
  keys({key::kEnter, key::kCtrlY, '2', key::kEnter, key::kEnter});
  backend_->pushKey(key::kEsc, 2000);
  EXPECT_TRUE(rt::xpr::callFunction("Y_PRINT").logical());
  EXPECT_EQ(readFile(db() + "OUT.TXT"), "p2\r\nx\r\n\fp3\r\nx\f");
}

TEST_F(CatalogueTest, DeleteTakesTheRowAndTheFileOnlyWhenConfirmed) {
  listingOf("ABC", 1);
  // Stergere (the fourth item) answered N, then D; the screen clears what
  // was typed ahead before each round, so Esc comes later.
  for (int answer : {'N', 'D'}) {
    keys({key::kRight, key::kRight, key::kRight, key::kEnter, answer, key::kEnter});
    backend_->pushKey(key::kEsc, 2000);
    EXPECT_TRUE(rt::xpr::callFunction("Y_PRINT").logical());
    if (answer == 'N') {
      EXPECT_EQ(rows().size(), 1u);
      EXPECT_TRUE(std::filesystem::exists(db() + "ABC.LST"));
    }
  }
  EXPECT_TRUE(rows().empty());
  EXPECT_FALSE(std::filesystem::exists(db() + "ABC.LST"));
}

TEST_F(CatalogueTest, ListingWithoutPagesIsNotReprinted) {
  Value obj = diskJob("EMPTY", 4);
  ASSERT_TRUE(beginPrint(obj));
  endPrint(obj);
  keys({key::kEnter});
  backend_->pushKey(key::kEsc, 2000);
  EXPECT_TRUE(rt::xpr::callFunction("Y_PRINT").logical());
  EXPECT_FALSE(std::filesystem::exists(db() + "OUT.TXT"));
}

}  // namespace
}  // namespace printtest

namespace printtest {
namespace {

// F1 of the "Ap" column: the applications to pick from, under the headings
// "Cod " and "  Nume DOS     " and the table's user name; Enter types the
// code, Esc leaves the table where it stood.
class ApplicationPickTest : public PrintWorld {
 protected:
  void SetUp() override {
    PrintWorld::SetUp();
    // The listings catalogue with its three orders: application, date and
    // time, list code.
    std::vector<starttest::Record> entries = starttest::requiredEntries();
    entries[2] = {{"ALIAS", "lst"}, {"NAME", "LISTE"}, {"USER", "Catalog liste"}, {"INDF1", "LISTE1"},
                  {"INDK1", "APPL_CODE"}, {"INDF2", "LISTE2"}, {"INDK2", "DTOS(LDATE) + LTIME"},
                  {"INDF3", "LISTE3"}, {"INDK3", "LISTCODE"}};
    buildDatabase(entries, false);
    starttest::makeTable(db() + "APLIC.DBF",
                         {{"CODE", 'C', 1, 0}, {"NAME", 'C', 30, 0}, {"COLOR", 'C', 8, 0}, {"EXE_FILE", 'C', 12, 0}},
                         {{{"CODE", "B"}, {"NAME", "Situatii"}, {"COLOR", "CULORI"}, {"EXE_FILE", "YTAV"}},
                          {{"CODE", "U"}, {"NAME", "Utilitar"}, {"EXE_FILE", "YTAVU"}}});
    listings({});
    ASSERT_EQ(begin(), -1) << out_;
    save_ = std::make_shared<ValueVector>();
    ASSERT_TRUE(startup::Y_USEALIAS({"apl"}, save_, "SR"));
    ui::setGlobalKey(ui::newKey(num(key::kF12), txt(""), Value::block(rt::xpr::makeNativeBlock([this](std::span<const Value>) {
                                  shots_.push_back(backend_->screenText());
                                  return Value();
                                }))));
  }
  void TearDown() override {
    startup::Y_CLOSEALIAS({}, save_);
    PrintWorld::TearDown();
  }
  void listings(const std::vector<starttest::Record>& rows) {
    makeListingCatalogue(db(), rows);
    std::unique_ptr<rt::dbf::Table> t;
    rt::dbf::OpenOptions o;
    o.shared = false;
    ASSERT_TRUE(rt::dbf::Table::Open(db() + "LISTE.DBF", o, &t).ok());
    for (const auto& [file, key] : std::vector<std::pair<const char*, const char*>>{
             {"LISTE1.NTX", "APPL_CODE"}, {"LISTE2.NTX", "DTOS(LDATE) + LTIME"}, {"LISTE3.NTX", "LISTCODE"}})
      ASSERT_TRUE(rt::dbf::createIndex(*t, db() + file, key).ok());
    ASSERT_TRUE(t->close().ok());
  }
  rt::xpr::ArrayPtr save_;
  std::vector<std::string> shots_;  // the screen each time F12 is pressed
};

TEST_F(ApplicationPickTest, EnterTypesTheCodeAndEscKeepsTheRow) {
  struct Case {
    std::vector<int> keys;
    Value enter;
    bool confirm;
    std::vector<int> typed;
  };
  const std::vector<Case> cases = {
      {{key::kF12, key::kDown, key::kEnter}, Value(), true, {key::kCtrlY, 'U', key::kEnter}},
      {{key::kEnter}, Value::logical(false), true, {key::kCtrlY, 'B'}},
      {{key::kEnter}, Value(), false, {key::kCtrlY, 'B'}},
      {{key::kDown, key::kEsc}, Value(), true, {}},
  };
  rt::dbf::Table* apl = startup::areas().byAlias("apl");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.size());
    rt::xpr::settings().confirm = c.confirm;
    apl->goTo(1);
    for (int k : c.keys) backend_->pushKey(k);
    Value chosen = rt::xpr::callFunction("HLP_PRAPL", ValueVector{num(7), num(10), num(18), c.enter});
    EXPECT_EQ(chosen.logical(), !c.typed.empty());
    std::vector<int> typed;
    while (int k = rt::term::console().inkey(std::nullopt)) typed.push_back(k);
    EXPECT_EQ(typed, c.typed);
    if (c.typed.empty()) { EXPECT_EQ(apl->recNo(), 1u); }
  }
  ASSERT_EQ(shots_.size(), 1u);
  EXPECT_NE(shots_[0].find("Aplicatii"), std::string::npos) << shots_[0];
  EXPECT_NE(shots_[0].find("│Cod │  Nume DOS     │"), std::string::npos) << shots_[0];
}

// In the catalogue screen of every application, F1 on "Ap" picks the
// application whose listings are shown: its code goes into the column's
// filter, which seeks in the catalogue's order by application.
TEST_F(ApplicationPickTest, ApColumnShowsThePickedApplicationsListings) {
  listings({{{"APPL_CODE", "B"}, {"LISTCODE", "LISTAB"}, {"LISTNAME", "Situatii"}},
            {{"APPL_CODE", "U"}, {"LISTCODE", "LISTAU"}, {"LISTNAME", "Utilitar"}}});
  rt::xpr::assignVariable("Y_APPLCODE", txt("u"));
  // The browse starts on the date column: three columns left, F1, the
  // second application.
  for (int k : {key::kCtrlLeft, key::kCtrlLeft, key::kCtrlLeft, key::kF1, key::kDown, key::kF12, key::kEnter})
    backend_->pushKey(k, 50);
  backend_->pushKey(key::kF12, 500);
  backend_->pushKey(key::kEsc, 1000);
  backend_->pushKey(key::kEsc, 1000);
  EXPECT_TRUE(rt::xpr::callFunction("Y_PRINT").logical());
  ASSERT_EQ(shots_.size(), 2u);
  EXPECT_NE(shots_[0].find("│Cod │  Nume DOS     │"), std::string::npos) << shots_[0];
  // The code in the filter row under the browse, and only its listings.
  EXPECT_NE(shots_[1].find("│U │        │"), std::string::npos) << shots_[1];
  EXPECT_NE(shots_[1].find("LISTAU"), std::string::npos) << shots_[1];
  EXPECT_EQ(shots_[1].find("LISTAB"), std::string::npos) << shots_[1];
}

}  // namespace
}  // namespace printtest
