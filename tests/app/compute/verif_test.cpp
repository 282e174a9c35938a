// Correlation verification over the computed sample situation: a holding
// correlation, failing ones with their exact list lines (values, difference,
// rebuilt texts, the condition line), a vector with two failing elements, a
// condition that does not hold, a row-count mismatch and the rounding to
// units; and the outcomes when nothing is defined or everything holds.
#include "app/compute/corerr.hpp"
#include "app/compute/extrag.hpp"
#include "app/compute/verif.hpp"
#include "runtime/term/key_codes.hpp"
#include "compute_fixture.hpp"

namespace {

using rt::xpr::Value;

// Builds one definition record as FIELD=value pairs joined by bars, with CODS fixed to T001, so
// T002 gets no correlation. For C002 the result is CODS=T001|CODC=C002|ST=rd 0010|REL==|DR=rd
// 0020.
std::string correlation(const char* codc, const char* st, const char* rel, const char* dr, const char* cst = "",
                        const char* crel = "", const char* cdr = "") {
  std::string c = std::string("CODS=T001|CODC=") + codc + "|ST=" + st + "|REL=" + rel + "|DR=" + dr;
  // The three condition fields go in together or not at all: crel and cdr have no effect while cst
  // is empty.
  if (*cst) c += std::string("|CST=") + cst + "|CREL=" + crel + "|CDR=" + cdr;
  return c;
}

// Cells of T001 after its extraction (see the extraction tests): column 1
// 0010 1000, 0020 200, 0030 0; column 2 0010 880, 0020 0; column 3 0020 190.
std::vector<std::string> correlations() {
  return {
      correlation("C001", "rd 0040", "=", "rd 0010 + nr 1"),                       // 1001 = 1001
      correlation("C002", "rd 0010", "=", "rd 0020"),                              // 1000 = 200 fails
      correlation("C003", "rd 0010 si 0020", "<=", "rd 0010 si 0020 col 2"),       // 1000 > 880, 200 > 0
      correlation("C004", "rd 0010", "=", "rd 0020", "rd 0030", "#", "rd 0030 col 2"),  // 0 # 0: skipped
      correlation("C005", "rd 0010 si 0020 si 0030", "=", "rd 0010 si 0020"),     // 3 rows against 2
      correlation("C006", "(10.4)", "=", "(9.6)"),                                 // both 10
      correlation("C007", "(10.6)", "=", "(10.2)"),                                // 11 against 10
      correlation("C008", "rd 0020", "=", "rd 0020 col 3", "rd 0010", ">", "rd 0020"),  // checked: 200 = 190 fails
  };
}

std::vector<std::string> viewedKinds;
Value fakeView(const std::string&, const Value& title, int, int, const std::string&) {
  viewedKinds.push_back(title.isText() ? title.str() : "");
  return Value::logical(true);
}

// Starts each test with T001 chosen and its cells extracted, since the correlations compare
// extracted figures.
class VerificationTest : public computetest::ComputeWorld {
 protected:
  void SetUp() override {
    World::SetUp();
    build(computetest::situations(), computetest::rows(), computetest::kAccounting, correlations());
    editors::setViewerStandIn(fakeView);
    viewedKinds.clear();
    chooseSituation("T001");
    confirmYes();
    app::RNDB_EXTRAGERE();
    // Drops whatever the extraction itself showed, so the tests see only the views opened by
    // COREL_VERIF.
    viewedKinds.clear();
  }
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    // The bound includes text.size() so that a closing line break yields a last empty line:
    // "a\r\n" gives "a" and "", and an empty text gives one empty line.
    for (size_t at = 0; at <= text.size();) {
      size_t end = text.find("\r\n", at);
      out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
      if (end == std::string::npos) break;
      at = end + 2;
    }
    return out;
  }
};

// Fills with blanks up to n, but also cuts a longer text to n characters.
std::string padded(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}
// Needs s no longer than n, because the unsigned difference would otherwise wrap to a huge count.
std::string right(const std::string& s, size_t n) { return std::string(n - s.size(), ' ') + s; }

TEST_F(VerificationTest, ListsTheCorrelationsThatDoNotHold) {
  EXPECT_TRUE(app::COREL_VERIF());
  std::vector<std::string> l = lines(fileText(app::errorListFileName()));
  ASSERT_GE(l.size(), 9u);
  EXPECT_EQ(l[2], "yTAVRIN V 3.50.0 -Lista corelatiilor neverificate - Trimestrul 1 2024");
  EXPECT_EQ(l[3], "Selectie: T001 --> Situatie test");
  EXPECT_EQ(l[5].substr(0, 11), " Sit. Cor. ");
  EXPECT_EQ(l[5].substr(30, 6), "Eroare");
  EXPECT_EQ(l[5].substr(57, 9), "Diferenta");
  EXPECT_EQ(l[5].substr(104, 9), "Corelatie");
  // Rebuilds a list line by its columns: 11 characters of codes, 45 for the comparison (18 + 1 + 4
  // + 1 + 18 = 42, then filled up) and 12 for the difference, so the text starts at 68. C002 shows
  // 1000, 200 and the difference 800.
  auto element = [](const char* codc, double left, const char* rel, double right_, const std::string& text) {
    std::string relation = padded(std::string(" ") + rel, 4);  // centred in 4
    std::string middle = right(std::to_string(static_cast<long>(left)), 18) + " " + relation + " " +
                         right(std::to_string(static_cast<long>(right_)), 18);
    return " T001 " + std::string(codc) + " " + padded(middle, 45) +
           padded(right(std::to_string(static_cast<long>(left - right_)), 10), 12) + text;
  };
  // The total counts failing elements, not correlations: C003 fails in both its rows (1000 against
  // 880, 200 against 0), and C002, C005, C007 and C008 add one each, which makes 6. The condition
  // line under C008 is not counted.
  const std::vector<std::string> expected = {
      element("C002", 1000, "=", 200, "rd 0010 col 1 = rd 0020 col 1"),
      element("C003", 1000, "<=", 880, "rd 0010 col 1 <= rd 0010 col 2"),
      element("C003", 200, "<=", 0, "rd 0020 col 1 <= rd 0020 col 2"),
      " T001 C005 " + padded("REPETITIE DE RINDURI NEPERMISA!", 45) + std::string(12, ' ') +
          "rd 0010 si 0020 si 0030 =  rd 0010 si 0020",
      element("C007", 11, "=", 10, "10.6 = 10.2"),  // a host side as the formula module rebuilds it
      element("C008", 200, "=", 190, "rd 0020 col 1 = rd 0020 col 3"),
      std::string(68, ' ') + padded("daca rd 0010 >  rd 0020", 80),
      "",
      "Total corelatii neverificate: 6",
  };
  // Eight heading lines come before the 9 expected ones, so 17 in all. The exact size rules out
  // extra lines and, being fatal, keeps the loop below within l.
  ASSERT_EQ(l.size(), 8 + expected.size()) << fileText(app::errorListFileName());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(l[8 + i], expected[i]) << i;
  EXPECT_EQ(viewedKinds, std::vector<std::string>{"Corelatii neverificate"});
  EXPECT_EQ(rt::xpr::findVariable("LSTERR")->num(), 0);
}

TEST_F(VerificationTest, NothingDefinedOrEverythingHolding) {
  // T002 has no correlation: the list is still written, with the count 0.
  ASSERT_TRUE(lookup("sitb", "T002"));
  // Held by reference, so that messages given during the call below show up in it.
  std::vector<std::string>& said = collectMessages();
  EXPECT_TRUE(app::COREL_VERIF());
  std::string list = fileText(app::errorListFileName());
  EXPECT_TRUE(list.ends_with("\r\nTotal corelatii neverificate: 0")) << list;
  EXPECT_TRUE(viewedKinds.empty());
  EXPECT_EQ(said, std::vector<std::string>{"Nu sint corelatii definite"});

  // T001 with only its holding correlations (and the skipped one) left.
  rt::dbf::Table* corb = nullptr;
  // The same array goes to Y_USEALIAS and later to Y_CLOSEALIAS; corb is used only between the
  // two.
  Value save = Value::array();
  ASSERT_TRUE(startup::Y_USEALIAS({"corb"}, save.arr()));
  corb = startup::areas().byAlias("corb");
  // Deleting only marks a DBF record, so the record numbers and the count stay valid during the
  // loop.
  for (std::uint32_t n = 1; n <= corb->recCount(); ++n) {
    corb->goTo(n);
    std::string codc(corb->getString(corb->fieldPos("CODC")));
    // None of the three kept can fail: 1001 equals 1001, the condition 0 # 0 is false, and 10.4
    // and 9.6 both round to 10.
    if (codc != "C001" && codc != "C004" && codc != "C006") {
      ASSERT_TRUE(corb->lockRecord());
      EXPECT_TRUE(corb->deleteRecord().ok());
      EXPECT_TRUE(corb->unlock().ok());
    }
  }
  startup::Y_CLOSEALIAS({}, save.arr());
  // The first half left sitb on T002.
  ASSERT_TRUE(lookup("sitb", "T001"));
  backend_->pushKey(rt::term::key::kEnter, 100);  // "Toate corelatiile se verifica" waits for a key
  EXPECT_TRUE(app::COREL_VERIF());
  list = fileText(app::errorListFileName());
  EXPECT_TRUE(list.ends_with("\r\n\r\nTotal corelatii neverificate: 0")) << list;
  EXPECT_TRUE(viewedKinds.empty());
  // The queued key is gone, which shows that the message did wait for it.
  EXPECT_EQ(backend_->pendingEvents(), 0u);
}

}  // namespace
