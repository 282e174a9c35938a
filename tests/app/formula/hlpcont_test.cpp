// The chart-of-accounts help on the headless console, reached as the data
// window's cell help reaches it: the column filters (the open accounts at
// first, the function list, the yes/no help), the balance page of a money
// and of a quantity account with the situation's unit factor, PgDn / PgUp
// over the accounts that have no page, and what the help gives back.
// Every amount below is worked out by hand from kChart.
#include <algorithm>
#include <sstream>

#include "app/compute/compute_fixture.hpp"
#include "app/compute/corerr.hpp"
#include "app/compute/extrag.hpp"
#include "app/compute/openfdb.hpp"
#include "app/compute/rndb.hpp"
#include "app/formula/contop.hpp"
#include "runtime/term/key_codes.hpp"
#include "support/acctdb.hpp"

namespace {

using rt::xpr::Value;
namespace key = rt::term::key;

// Order of the chart (CONT + UM): 231 302 40 401 4111 5121.
//   4111 A: start 1000 / 200; January debit 100 credit 50, February debit 30
//   302  A, kept in BUC: start 5; January in 10, February out 3
//   401  P: start credit 500; January debit 100 credit 300
//   40   open, without function (a group); 231 closed with amounts
constexpr const char* kChart = R"(
year 2024
cont 4111 A titlu=Clienti
cbal 4111 1000 200 d1=100 c1=50 d2=30
cont 302 A um=BUC titlu=Materiale
cbal 302 5 0 um=BUC d1=10 c2=3
cont 401 P titlu=Furnizori
cbal 401 0 500 d1=100 c1=300
cont 40 - titlu=Grupa
cbal 40 1 1
cont 231 A inchis titlu=Imobilizari
cbal 231 10 0
cont 5121 A titlu=Banca
cbal 5121 1234567 0
)";

const char* const kAccounts[] = {"231", "302", "40", "401", "4111", "5121"};

// The words of a screen line, without the frame characters.
std::string words(std::string line) {
  for (const char* frame : {"\u2502", "\u2551"})
    for (size_t p; (p = line.find(frame)) != std::string::npos;) line.replace(p, 3, " ");
  std::istringstream in(line);
  std::string w, out;
  while (in >> w) {
    out += (out.empty() ? "" : " ") + w;
  }
  return out;
}

std::vector<std::string> lines(const std::string& screen) {
  std::vector<std::string> out;
  std::istringstream in(screen);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The accounts the browse shows: lines whose first word is an account (the
// second when the browse stands over the data window's row codes).
std::vector<std::string> shownAccounts(const std::string& screen) {
  std::vector<std::string> shown;
  for (const std::string& l : lines(screen)) {
    std::istringstream in(words(l));
    std::string w[2];
    in >> w[0] >> w[1];
    for (const std::string& first : w) {
      auto hit = std::find_if(std::begin(kAccounts), std::end(kAccounts), [&](const char* a) { return first == a; });
      if (hit == std::end(kAccounts)) continue;
      shown.push_back(*hit);
      break;
    }
  }
  return shown;
}

// The page's lines from "Cont:" to the last amount, as words.
std::vector<std::string> pageLines(const std::string& screen) {
  std::vector<std::string> out;
  bool in = false;
  for (const std::string& l : lines(screen)) {
    std::string w = words(l);
    if (w.rfind("Cont:", 0) == 0) in = true;
    if (!in) continue;
    if (w.find("PgDn,PgUp") != std::string::npos) break;
    // The frame's bottom edge ends the page.
    if (w.find("\u2500\u2500\u2500") != std::string::npos && w.find("---") == std::string::npos) break;
    if (!w.empty()) out.push_back(w);
  }
  return out;
}

// The account a page shows ("" when the screen holds no page).
std::string pageAccount(const std::string& screen) {
  for (const std::string& l : lines(screen)) {
    std::string w = words(l);
    if (w.rfind("Cont: ", 0) == 0) return w.substr(6, w.find(' ', 6) - 6);
  }
  return "";
}

class ChartHelpTest : public computetest::ComputeWorld {
 protected:
  void SetUp() override {
    World::SetUp();
    std::vector<std::string> sits = computetest::situations();
    sits.push_back("COD=T009|DENUM=Factor gresit|UM_DEN=lei|UM_FCT=1/");
    build(sits, computetest::rows(), kChart);
    chooseSituation("T001");
  }
  // F9 takes a picture of the screen, each one kept.
  std::vector<std::string>& picturesOnF9() {
    static std::vector<std::string> pictures;
    pictures.clear();
    ui::setGlobalKey(ui::newKey(Value::number(key::kF9), Value::text(""),
                                Value::block(rt::xpr::makeNativeBlock([this](std::span<const Value>) {
                                  rt::term::console().refresh();
                                  pictures.push_back(backend_->screenText());
                                  return Value();
                                }))));
    return pictures;
  }
  void type(const std::string& text) {
    for (unsigned char c : text) backend_->pushKey(c, 50);
  }
  // The cell help of column 2 ("Sfirsit", January to March) of T001's title row.
  void cellHelp(const std::vector<int>& keys) {
    backend_->pushKey(key::kF9, 500);  // wait for the browse to paint
    for (int k : keys) backend_->pushKey(k, 200);
    backend_->pushKey(key::kEsc, 200);
    EXPECT_TRUE(app::HLPC(2, 1));
  }
};

TEST_F(ChartHelpTest, ColumnFiltersNarrowTheChart) {
  auto& pictures = picturesOnF9();
  const int R = key::kCtrlRight;
  struct Case {
    const char* what;
    std::vector<int> keys;
    std::vector<std::string> shown;
  } cases[] = {
      {"open accounts at first", {}, {"302", "40", "401", "4111", "5121"}},
      {"account begins with 4", {'4'}, {"40", "401", "4111"}},
      {"account begins with 41", {'4', '1'}, {"4111"}},
      {"unit begins with B", {R, 'B'}, {"302"}},
      {"title contains URN", {R, R, 'U', 'R', 'N'}, {"401"}},
      {"function P from the list", {R, R, R, key::kF1, 'p'}, {"401"}},
      {"blank function from the list", {R, R, R, key::kF1, ' '}, {"40"}},
      {"closed accounts typed", {R, R, R, R, key::kCtrlY, 'N'}, {"231"}},
      {"closed accounts from the yes/no help", {R, R, R, R, key::kF1, 'n'}, {"231"}},
      {"every account", {R, R, R, R, key::kCtrlY}, {"231", "302", "40", "401", "4111", "5121"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pictures.clear();
    std::vector<int> keys = c.keys;
    keys.push_back(key::kF9);
    cellHelp(keys);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(shownAccounts(pictures[1]), c.shown) << pictures[1];
    EXPECT_NE(pictures[0].find("Planul de conturi din: "), std::string::npos) << pictures[0];
    EXPECT_NE(pictures[0].find("/CONTAB"), std::string::npos) << pictures[0];
  }
  EXPECT_EQ(startup::areas().areaOf("cont"), 0) << "the cell help closes the period's tables";
}

TEST_F(ChartHelpTest, ListsAndTheOperationsMenuOfferTheirLines) {
  auto& pictures = picturesOnF9();
  const int R = key::kCtrlRight;
  cellHelp({R, R, R, key::kF1, key::kF9, key::kEsc, R, key::kF1, key::kF9, key::kEsc, key::kF10, key::kF9, key::kEnter,
            key::kF9, key::kEsc});
  ASSERT_EQ(pictures.size(), 5u);
  for (const char* line : {"FUNCTIA CONTULUI", " A  - cont de activ", " P  - cont de pasiv", " B  - cont bifunctional",
                           "\" \" - cont nedefinit (grup)"})
    EXPECT_NE(pictures[1].find(line), std::string::npos) << line << "\n" << pictures[1];
  for (const char* line : {"Cont deschis ?", "D - da", "N - nu"})
    EXPECT_NE(pictures[2].find(line), std::string::npos) << line << "\n" << pictures[2];
  for (const char* line : {"Operatii/ cont", "Vizualizare    Alt V"})
    EXPECT_NE(pictures[3].find(line), std::string::npos) << line << "\n" << pictures[3];
  EXPECT_EQ(pageAccount(pictures[4]), "302") << "the menu's line shows the first open account's page\n" << pictures[4];
}

TEST_F(ChartHelpTest, F1InAValueCellOfTheDataWindowOpensTheColumnPeriodsChart) {
  // The error list shown after the extraction, in a list window in place
  // of the text viewer.
  editors::setViewerStandIn([](const std::string& name, const Value& title, int, int, const std::string&) {
    std::ifstream in(name, std::ios::binary);
    app::showErrorListLines(title.str(), std::string(std::istreambuf_iterator<char>(in), {}));
    return Value::logical(true);
  });
  chooseSituation("T001");
  confirmYes();
  backend_->pushKey(key::kEsc, 500);
  ASSERT_TRUE(app::RNDB_EXTRAGERE());
  auto& pictures = picturesOnF9();
  // Rind, Titlu, the first value column, its T column, the second value column.
  for (int i = 0; i < 4; ++i) backend_->pushKey(key::kCtrlRight, i == 0 ? 500 : 100);
  backend_->pushKey(key::kF1, 100);
  backend_->pushKey(key::kF9, 500);
  backend_->pushKey(key::kEsc, 100);
  backend_->pushKey(key::kEsc, 100);
  app::OP_RNDB(Value());
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_NE(pictures[0].find("Planul de conturi din: "), std::string::npos) << pictures[0];
  EXPECT_EQ(shownAccounts(pictures[0]), (std::vector<std::string>{"302", "40", "401", "4111", "5121"})) << pictures[0];
  EXPECT_EQ(startup::areas().areaOf("cont"), 0);
}

TEST_F(ChartHelpTest, BalancePageShowsTheAccountScaledByTheSituation) {
  auto& pictures = picturesOnF9();
  const std::vector<std::string> money = {
      "Cont: 4111 --> Clienti", "Um:", "Functia: A", "Debit Credit", "--------------- ---------------",
      "Sold inceput an: 1000.00 200.00", "Date precedente:", "- rulaj 0.00 0.00", "- total sume 1000.00 200.00",
      "- sold 800.00 0.00", "Rulaj curent: 130.00 50.00", "Date finale:", "- rulaj 130.00 50.00",
      "- total sume 1130.00 250.00", "- sold 880.00 0.00"};
  struct Case {
    const char* sit;
    const char* account;
    std::vector<std::string> page;
    const char* unitName;
  } cases[] = {
      {"T001", "4111", money, "lei"},
      {"T009", "4111", money, "lei"},  // a factor that is not a number counts as 1
      {"T001", "302",
       {"Cont: 302 --> Materiale", "Um: BUC", "Functia: A", "Intrat Iesit", "--------------- ---------------",
        "Stoc inceput an: 5.00 0.00", "Date precedente:", "- miscari 0.00 0.00", "- total miscari 5.00 0.00",
        "- stoc 5.00 0.00", "Miscari curente: 10.00 3.00", "Date finale:", "- miscari 10.00 3.00",
        "- total miscari 15.00 3.00", "- stoc 12.00 0.00"},
       "lei"},
      {"T002", "4111",
       {"Cont: 4111 --> Clienti", "Um:", "Functia: A", "Debit Credit", "--------------- ---------------",
        "Sold inceput an: 1.00 0.20", "Date precedente:", "- rulaj 0.00 0.00", "- total sume 1.00 0.20",
        "- sold 0.80 0.00", "Rulaj curent: 0.13 0.05", "Date finale:", "- rulaj 0.13 0.05", "- total sume 1.13 0.25",
        "- sold 0.88 0.00"},
       "mii lei"},
  };
  const int kAltV = key::altLetter('V');
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sit) + " " + c.account);
    ASSERT_TRUE(lookup("sitb", c.sit));
    pictures.clear();
    std::vector<int> keys;
    for (char ch : std::string(c.account)) keys.push_back(ch);
    keys.insert(keys.end(), {kAltV, key::kF9, key::kEsc});
    cellHelp(keys);
    ASSERT_EQ(pictures.size(), 2u);
    const std::string& page = pictures[1];
    EXPECT_EQ(pageLines(page), c.page) << page;
    EXPECT_NE(page.find("CONT BALANTA"), std::string::npos) << page;
    // The unit sits on the page's top border; the status line above keeps its text.
    const std::string border = lines(page)[1];
    EXPECT_NE(border.find(std::string(" ") + c.unitName + " \u2500"), std::string::npos) << border;
    EXPECT_FALSE(words(lines(page)[0]).ends_with(c.unitName)) << lines(page)[0];
    EXPECT_NE(page.find("PgDn,PgUp - pagina urmatoare/precedenta, ESC - revenire"), std::string::npos) << page;
    // The layout: the headings at columns 30 and 51, the labels at 9, the
    // amounts right-aligned in 15 characters.
    std::vector<std::string> l = lines(page);
    auto at = [&](const std::string& text) -> std::pair<int, int> {
      for (size_t r = 0; r < l.size(); ++r)
        if (auto p = l[r].find(text); p != std::string::npos) return {static_cast<int>(r), static_cast<int>(p)};
      return {-1, -1};
    };
    auto [contRow, contCol] = at("Cont: ");
    auto [headRow, headCol] = at(std::string(c.account) == "302" ? "Intrat" : "Debit");
    auto [soldRow, soldCol] = at(std::string(c.account) == "302" ? "Stoc inceput an:" : "Sold inceput an:");
    EXPECT_EQ(headRow - contRow, 3);
    EXPECT_EQ(headCol - contCol, 27);
    EXPECT_EQ(soldRow - contRow, 5);
    EXPECT_EQ(soldCol - contCol, 6);
    EXPECT_EQ(l[static_cast<size_t>(soldRow)].substr(static_cast<size_t>(contCol + 27), 15).back(), '0');
    EXPECT_EQ(l[static_cast<size_t>(soldRow)][static_cast<size_t>(contCol + 27 + 15)], ' ');
  }
  EXPECT_FALSE(app::AccountMessageMode()) << "the message mode ends with the page";
}

TEST_F(ChartHelpTest, PagesStepOverAccountsWithoutAPageAndStopAtTheEnds) {
  auto& pictures = picturesOnF9();
  const int kAltV = key::altLetter('V');
  const size_t tonesBefore = backend_->tones().size();
  // From the first open account (302): down to the last, past the group 40;
  // PgDn at 5121 closes the page; back up to the first.
  cellHelp({kAltV, key::kF9, key::kPgDn, key::kF9, key::kPgDn, key::kF9, key::kPgDn, key::kF9, key::kPgDn, key::kF9,
            kAltV, key::kF9, key::kPgUp, key::kF9, key::kPgUp, key::kF9, key::kPgUp, key::kF9, key::kPgUp, key::kF9,
            kAltV, key::kF9, key::kEsc});
  std::vector<std::string> shown;
  for (size_t i = 1; i < pictures.size(); ++i) shown.push_back(pageAccount(pictures[i]));
  EXPECT_EQ(shown, (std::vector<std::string>{"302", "401", "4111", "5121", "", "5121", "4111", "401", "302", "", "302"}));
  EXPECT_EQ(backend_->tones().size(), tonesBefore) << "accounts passed over make no sound";
}

TEST_F(ChartHelpTest, ClosedOrGroupAccountOnlyBeeps) {
  auto& pictures = picturesOnF9();
  const int kAltV = key::altLetter('V');
  const int R = key::kCtrlRight;
  struct Case {
    const char* what;
    std::vector<int> keys;
  } cases[] = {
      {"group account", {'4', '0', kAltV, key::kF9}},
      {"closed account", {R, R, R, R, key::kCtrlY, 'N', kAltV, key::kF9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pictures.clear();
    const size_t tonesBefore = backend_->tones().size();
    cellHelp(c.keys);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[1].find("CONT BALANTA"), std::string::npos) << pictures[1];
    EXPECT_GT(backend_->tones().size(), tonesBefore);
  }
}

TEST_F(ChartHelpTest, WithoutPeriodZerosAndTheCallersPlaceIsKept) {
  // The help reached with the chart open but no period set, by name, as the
  // data-file engine calls it (a logical in place of the path).
  auto& areas = startup::areas();
  testsupport::OpenAccountingDb(areas, db() + "CONTAB");
  app::X_SETPERIOD(0, 0);
  rt::dbf::Table* cont = areas.byAlias("cont");
  ASSERT_NE(cont, nullptr);
  ASSERT_TRUE(cont->setOrder(0));
  cont->goTo(3);
  const std::uint32_t record = cont->recNo();
  areas.select("sitb");
  const int selected = areas.selected();
  auto& pictures = picturesOnF9();
  backend_->pushKey(key::kF9, 500);
  type("4111");
  backend_->pushKey(key::altLetter('V'), 200);
  backend_->pushKey(key::kF9, 200);
  backend_->pushKey(key::kEsc, 200);
  backend_->pushKey(key::kEsc, 200);
  Value r = rt::xpr::callFunction("HLP_CONT", std::vector<Value>{Value::number(3), Value::number(2),
                                                                Value::number(21), Value::logical(false)});
  EXPECT_TRUE(r.isLogical() && !r.logical());
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_NE(pictures[0].find("Planul de conturi"), std::string::npos) << pictures[0];
  EXPECT_EQ(pictures[0].find("Planul de conturi din"), std::string::npos) << pictures[0];
  const std::vector<std::string> page = pageLines(pictures[1]);
  ASSERT_EQ(page.size(), 15u) << pictures[1];
  for (size_t i : {5u, 7u, 8u, 9u, 10u, 12u, 13u, 14u}) EXPECT_TRUE(page[i].ends_with(" 0.00 0.00")) << page[i];
  EXPECT_EQ(areas.selected(), selected);
  EXPECT_EQ(cont->order(), 0);
  EXPECT_EQ(cont->recNo(), record);
  EXPECT_EQ(rt::xpr::callFunction("X_CONTPICTURE", std::vector<Value>{}).str(), "!!!!!!!!!!!");
  app::closePeriodTables(areas);
}

}  // namespace
