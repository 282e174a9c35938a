// The catalogue of stored listings: one row per list code whose counter
// rises at the start and the end of every job, the page range of a reprint,
// and the screen "Utilitar de imprimare" driven by keys: a reprint of a page
// range on the printer device, a listing without pages that cannot be
// reprinted, and a deletion that takes the row and the file.
#include "print_fixture.hpp"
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
