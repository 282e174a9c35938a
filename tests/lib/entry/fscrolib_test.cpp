// Filter predicates, the sum window over filtered records, the code-to-name cache.
#include <gtest/gtest.h>

#include "commands/gcmd.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/memvar.hpp"
#include "startup/startup.hpp"
#include "tests/lib/entry/browse_fixture.hpp"
#include "support/demo_layouts.hpp"

namespace browsetest {
namespace {

namespace key = rt::term::key;
using namespace entry;

// Runs a filter predicate by its registered name with a value and the filter text typed for it. A
// result that is not logical counts as no match, so a predicate that returns nothing fails the
// cases that expect a match instead of passing unseen.
bool call(const char* fn, Value v, const char* text) {
  Value r = rt::xpr::callFunction(fn, std::vector<Value>{v, Value::text(text)});
  return r.isLogical() && r.logical();
}

TEST_F(BrowseTest, PredicateTables) {
  struct Case {
    const char* fn;
    Value value;
    const char* text;
    bool match;
  };
  // The cases pin down where the predicates differ. Y_FEQNE without an operator compares the
  // beginning, so "SURUB" takes SURUBELNITA, while "=SURUB" wants the whole value apart from
  // trailing blanks. Y_FNAME finds the text anywhere and ignores case. In Y_FCAR "302*" takes
  // 3021, but "302#" refuses "302 " because its last position is blank. Text that is no number,
  // such as "abc" or ">x", matches nothing in Y_FNUM, and a lone "=" lets a text value through.
  const Case kCases[] = {
      {"Y_FNUM", Value::number(50), ">", true},        {"Y_FNUM", Value::number(50), ">100", false},
      {"Y_FNUM", Value::number(150), ">100", true},    {"Y_FNUM", Value::number(150), "abc", false},
      {"Y_FNUM", Value::number(100), "100", true},     {"Y_FNUM", Value::number(-5), "-5", true},
      {"Y_FNUM", Value::number(7), "#7", false},       {"Y_FNUM", Value::number(7), "<8", true},
      {"Y_FNUM", Value::number(7), ">x", false},       {"Y_FEQNE", Value::text("SURUB      "), "=SURUB", true},
      {"Y_FEQNE", Value::text("SURUBELNITA"), "=SURUB", false}, {"Y_FEQNE", Value::text("SURUBELNITA"), "SURUB", true},
      {"Y_FEQNE", Value::text("SURUB"), "#SURUB", false},  {"Y_FEQNE", Value::text("PIULITA"), "#SURUB", true},
      {"Y_FEQNE", Value::text("X"), "=", true},        {"Y_FEQNE", Value::text("SURUB"), "S", true},
      {"Y_FEQNE", Value::text("SUR"), "=SURUB", false}, {"Y_FNAME", Value::text("PRESA"), "RES", true},
      {"Y_FNAME", Value::text("presa"), "RES", true},  {"Y_FNAME", Value::text("ROTOR"), "#RES", true},
      {"Y_FNAME", Value::text("   "), "#", true},      {"Y_FNAME", Value::text("   "), "", true},
      {"Y_FNAME", Value::text("A"), "=", true},        {"Y_FDOT", Value::text("A19X"), "A.9.", true},
      {"Y_FDOT", Value::text("B19X"), "A.9.", false},  {"Y_FDOT", Value::text("A1"), "A.9.", false},
      {"Y_FCAR", Value::text("3021"), "302*", true},   {"Y_FCAR", Value::text("302 "), "302#", false},
      {"Y_FCAR", Value::text("3028"), "302#", true},   {"Y_FCAR", Value::text("3128"), "302*", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(call(c.fn, c.value, c.text), c.match) << c.fn << " " << c.text;
  // STOD builds the date without depending on the date format in force. The filter is compared
  // with the day-first text 02/12/1990: in "...12/1990" the three dots cover "02/", and "03"
  // already fails on the day.
  Value d = rt::xpr::evaluateText("STOD(\"19901202\")");
  EXPECT_TRUE(call("Y_FDATE", d, "02/12"));
  EXPECT_TRUE(call("Y_FDATE", d, "...12/1990"));
  EXPECT_FALSE(call("Y_FDATE", d, "03"));
}

TEST_F(BrowseTest, LastLevelKeysWithTheTilde) {
  // In CONT order each key is followed by its extensions, if it has some: 3 is followed by 30, and
  // 30 by 301, so neither is a last level. 301 is followed by 302 and 302 by 4, which do not
  // extend them, so both are.
  openTable({{"3", "", 0}, {"30", "", 0}, {"301", "", 0}, {"302", "", 0}, {"4", "", 0}});
  table().setOrder(1);
  Value keyBlock = block("{|| CONT}");
  // Puts the table on the record before asking, since the answer depends on the neighbouring keys
  // as well as on the value passed. The key block lets the predicate read the key of whichever
  // record it stands on.
  auto leaf = [&](int recNo) {
    table().goTo(static_cast<std::uint32_t>(recNo));
    Value r = rt::xpr::callFunction("Y_FCAR", std::vector<Value>{Value::text(std::string(table().getString(1))),
                                                                 Value::text("3~"), keyBlock, Value::number(1)});
    return r.logical();
  };
  EXPECT_FALSE(leaf(1));
  EXPECT_FALSE(leaf(2));
  EXPECT_TRUE(leaf(3));
  EXPECT_TRUE(leaf(4));
  EXPECT_EQ(table().recNo(), 4u);  // the record is restored
}

TEST_F(BrowseTest, SumWindowOverTwoHundredFiftyFilteredRecords) {
  // 250 records pass the DEN filter: values cycle -10, 0, 10, 20, 30.
  openTable(numbered(300, [](int i) {
    // For i = 1 to 5 the formula gives -10, 0, 10, 20, 30, and then repeats. The 50 BETA records
    // hold 1000 each, so a scan that ignored the filter would show 52500 over 300 records, not
    // 2500 over 250.
    return Row{std::to_string(i), i <= 250 ? "ALFA" : "BETA", i <= 250 ? ((i - 1) % 5 - 1) * 10.0 : 1000.0};
  }), false);
  // The filter text sits on DEN while the current column is SUMA, so the sum has to respect a
  // filter set on another column. SUMA is built directly because the column helper leaves the
  // third argument empty.
  Value cols = Value::array({column("Cont  ", "CONT", prefix()), column("Den   ", "DEN", prefix(), {}, "", "ALFA"),
                             entry::newFColumn(Value::text("        Suma"), block("{|| SUMA}"), Value::text("999999999.99"),
                                               {}, predicate("Y_FNUM"), {}, {}, {}, {})});
  Value w = newFileWindow(Value::text(""), Value::number(2), Value::number(5), Value::number(22), {}, {}, {}, cols,
                          Value::array({Value::number(1), Value::number(3), {}, {}}));
  // The screen is read while the window waits for "any key".
  static std::vector<std::string> seen;
  // The hook captures nothing and reaches this list because it is static. A static also outlives
  // the test, so rows from an earlier run have to be dropped.
  seen.clear();
  rt::xpr::overrideFunction("Y_IDLE", [](rt::xpr::Args&) -> Value {
    auto& c = rt::term::console();
    for (int r = 0; r <= c.maxRow(); ++r) seen.push_back(c.textAt(r, 0, c.maxCol() + 1));
    return {};
  });
  ui::createWindow(w);
  // Ctrl T opens the sum window, the space answers its wait and Esc ends the browse. The delay
  // before the space gives the idle hook time to record the finished window.
  backend->pushKey(key::kCtrlT);
  backend->pushKey(' ', 100);
  backend->pushKey(key::kEsc, 100);
  run(w);
  rt::xpr::overrideFunction("Y_IDLE", [](rt::xpr::Args&) -> Value { return {}; });
  // Searches from the newest row back, because the hook adds the whole screen at each idle call
  // and older copies may show the window before its figures were complete. A missing label gives
  // an empty string, which fails the checks below.
  auto find = [&](const std::string& label) {
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
      if (it->find(label) != std::string::npos) return *it;
    return std::string();
  };
  std::string total = find("TOTAL:"), plus = find("d.c. pozitive"), minus = find("     negative"), zero = find("     zero");
  // 50 each of -10, 0, 10, 20, 30: total 2500 over 250, positives 3000 over 150.
  EXPECT_NE(total.find("2500.00"), std::string::npos) << total;
  EXPECT_NE(total.find("    250"), std::string::npos) << total;
  // The average, 2500 / 250. The positive line is checked the same way, 3000 / 150 = 20.00, and
  // the negative sum is 50 times -10.
  EXPECT_NE(total.find("10.00"), std::string::npos) << total;
  EXPECT_NE(plus.find("3000.00"), std::string::npos) << plus;
  EXPECT_NE(plus.find("20.00"), std::string::npos) << plus;
  EXPECT_NE(minus.find("-500.00"), std::string::npos) << minus;
  EXPECT_NE(zero.find("     50"), std::string::npos) << zero;
  EXPECT_NE(find("Apasati orice pentru continuare"), "");
  EXPECT_EQ(hiRec(w), 1);  // back on the record it was on
}

TEST_F(BrowseTest, CountWindowOnATextColumn) {
  openTable(numbered(120, [](int i) { return Row{std::to_string(i), i % 2 ? "IMPAR" : "PAR", 0}; }), false);
  Value w = browse(20, true, false, 2);
  // Y_FNAME looks for the text anywhere, and PAR is contained in IMPAR, so filtering on PAR would
  // select all 120 records. IMPAR selects just the 60 odd ones.
  el(columnAt(w, 2), kCFilterText) = Value::text("IMPAR");
  static std::string seen;
  seen.clear();
  rt::xpr::overrideFunction("Y_IDLE", [](rt::xpr::Args&) -> Value {
    auto& c = rt::term::console();
    for (int r = 0; r <= c.maxRow(); ++r)
      if (c.textAt(r, 0, 80).find("Numar articole selectate:") != std::string::npos) seen = c.textAt(r, 0, 80);
    return {};
  });
  ui::createWindow(w);
  backend->pushKey(key::kCtrlT);
  backend->pushKey(' ', 100);
  backend->pushKey(key::kEsc, 100);
  run(w);
  rt::xpr::overrideFunction("Y_IDLE", [](rt::xpr::Args&) -> Value { return {}; });
  EXPECT_NE(seen.find("Numar articole selectate:          60"), std::string::npos) << seen;
}

// Alt T on a text column runs general command X_CONT when the table holds
// one; otherwise it only beeps.
TEST_F(BrowseTest, AltTOnATextColumnRunsTheColumnContentCommand) {
  openTable({{"1", "UNU", 0}, {"2", "DOI", 0}}, false);
  std::string gcmd = dir_.file("GCMD.DBF");
  ASSERT_TRUE(rt::dbf::Table::Create(gcmd, testsupport::demoFields("GCMD")).ok());
  ASSERT_TRUE(areas_.use(2, gcmd, "GCMD", 0, false).ok());
  rt::dbf::Table& t = *areas_.table(2);
  ASSERT_TRUE(t.appendBlank().ok());
  EXPECT_TRUE(t.putString(t.fieldPos("COD"), "X_CONT").ok());
  EXPECT_TRUE(t.putLogical(t.fieldPos("DESCH"), true).ok());
  // The command names the field through the ACC alias, so it reads the browsed record whichever
  // work area is current when it runs.
  ASSERT_TRUE(t.putMemo(t.fieldPos("CMD"), "SEEN += TRIM(ACC->DEN)").ok());
  EXPECT_TRUE(t.commit().ok());
  // The column blocks use bare field names such as CONT, which are looked up in the current area,
  // so ACC must be selected before the browse runs.
  areas_.select(1);
  // The commands table is slot 2 of the catalogue and stays open in its
  // area: opening it again by alias only selects it.
  rt::dbf::WorkAreas* previousAreas = startup::setAreas(&areas_);
  // Puts the previous areas back on every way out of the test, since areas_ belongs to the fixture
  // and the startup code must not keep a pointer to it afterwards.
  struct Restore {
    rt::dbf::WorkAreas* areas;
    ~Restore() { startup::setAreas(areas); }
  } restore{previousAreas};
  // Leaves the first element nil so that the value lands in slot 2, the slot FIL_GCMD points to in
  // the second pass below. Inside this test it hides the fixture's column helper.
  auto column = [](Value second) { return Value::array({Value(), std::move(second)}); };
  rt::xpr::declarePublic("Y_FILEPATHES", column(Value::text(dir_.path().string() + "/")));
  rt::xpr::declarePublic("Y_FILENAMES", column(Value::text(dir_.file("GCMD"))));
  rt::xpr::declarePublic("Y_USERNAMES", column(Value::text("Comenzi")));
  rt::xpr::declarePublic("Y_ACCESMODE", column(Value::text("W")));
  for (const char* a : {"Y_INDEXFILES", "Y_FILEKEY", "Y_LOGKEY"}) rt::xpr::declarePublic(a, column(Value()));
  commands::RegisterCommands();
  rt::xpr::declarePublic("SEEN", Value::text(""));
  // The first pass has no slot for the commands table and the second has slot 2. SEEN is appended
  // to and not reset between them, so a final "UNU" means the command ran in one pass only; two
  // runs would give "UNUUNU".
  for (Value fil : {Value(), Value::number(2)}) {
    rt::xpr::declarePublic("FIL_GCMD", fil);
    Value w = browse(20, false, false, 2);
    ui::createWindow(w);
    backend->pushKey(key::altLetter('T'));
    backend->pushKey(key::kEsc, 100);
    run(w);
  }
  EXPECT_EQ(rt::xpr::findVariable("SEEN")->str(), "UNU");
}

TEST_F(BrowseTest, CodeNameCacheReplacesTheOldestSlot) {
  // The cache lives in these two arrays, which the caller keeps and passes to each call. The
  // checks below show three slots for keys, at zero-based positions 2 to 4, so the fourth
  // different key has to push one out.
  Value keys = Value::array({Value::number(5)}), names = Value::array({Value::number(5)});
  static int calls;
  calls = 0;
  // Counts its calls because the returned text is the same whether the name came from the cache or
  // was asked for again.
  Value nameOf = Value::block(rt::xpr::makeNativeBlock([](std::span<const Value> a) -> Value {
    ++calls;
    return Value::text("N" + a[0].str());
  }));
  auto name = [&](const char* k) {
    return rt::xpr::callFunction("Y_CODENAME", std::vector<Value>{keys, names, Value::text(k), nameOf}).str();
  };
  EXPECT_EQ(name("A"), "NA");
  EXPECT_EQ(name("B"), "NB");
  EXPECT_EQ(name("C"), "NC");
  // Found in the cache, so the count stays at 3. The hit does not make A newer: the next new key
  // still takes A's slot, so slots are reused in the order they were filled, not by last use.
  EXPECT_EQ(name("A"), "NA");
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(name("D"), "ND");  // replaces A, the first slot
  EXPECT_EQ(keys.arr()->size(), 5u);
  EXPECT_EQ((*keys.arr())[2].str(), "D");
  EXPECT_EQ(name("B"), "NB");
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(name("A"), "NA");  // A was dropped: asked again, replacing B
  EXPECT_EQ(calls, 5);
  EXPECT_EQ((*keys.arr())[3].str(), "A");
}

}  // namespace
}  // namespace browsetest
