// The undo journal: its bytes as other stations read them, the rollback
// (newest first, update counters checked, memo texts put back, records past
// the end skipped, a torn write ignored) and the fatal misuses.
#include <filesystem>
#include <fstream>

#include "runtime/dbf/table.hpp"
#include "runtime/term/key_codes.hpp"
#include "startup/journal.hpp"
#include "tests/lib/startup/startup_fixture.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/dates.hpp"
#include "ui/records.hpp"
#include "ui/screen.hpp"

namespace starttest {
namespace {

using rt::xpr::Value;

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Journal : public World {
 protected:
  void SetUp() override {
    World::SetUp();
    buildDatabase({{{"ALIAS", "jrn"}, {"PATH", "JRN"}, {"USER", "Jurnal"}},
                   {{"ALIAS", "acc"}, {"NAME", "ACC"}, {"USER", "Conturi"}}});
    std::filesystem::create_directories(dir_.path() / "JRN");
    makeTable(db() + "JRN/TRANS.DBF", {{"X", 'C', 1, 0}}, {});
    ASSERT_TRUE(rt::dbf::Table::Create(db() + "ACC.DBF", {{"COD", 'C', 4, 0},
                                                          {"SUMA", 'N', 8, 2},
                                                          {"DATA", 'D', 8, 0},
                                                          {"ACTIV", 'L', 1, 0},
                                                          {"NOTA", 'M', 10, 0},
                                                          {"NB_UPD", 'N', 3, 0}})
                    .ok());
    ASSERT_EQ(begin(), -1) << out_;
    ui::setPalettes({uiPalette("BACKGROUND"), uiPalette(""), uiPalette("HELP"), uiPalette("WARNING")});
    startup::resetJournalState();
    ASSERT_TRUE(startup::Y_USEALIAS({"acc"}, nullptr, "SW"));
    for (int i = 1; i <= 3; ++i) {
      ASSERT_TRUE(startup::Y_ADDREC());
      EXPECT_TRUE(acc().putString(1, "C" + std::to_string(i)).ok());
      EXPECT_TRUE(acc().putNumber(2, i * 1.5).ok());
      EXPECT_TRUE(acc().putDate(3, 2460311 + i).ok());
      EXPECT_TRUE(acc().putLogical(4, true).ok());
      ASSERT_TRUE(acc().putMemo(5, "nota " + std::to_string(i)).ok());
      EXPECT_TRUE(acc().putNumber(6, 5).ok());
    }
    EXPECT_TRUE(acc().commit().ok());
    EXPECT_TRUE(acc().unlock().ok());
  }
  static Value uiPalette(const std::string& name) {
    rt::xpr::ValueVector p{Value::text(name)};
    for (int i = 0; i < 12; ++i) p.push_back(Value::text("w/b"));
    return Value::array(std::move(p));
  }
  rt::dbf::Table& acc() { return *startup::areas().table(startup::areas().areaOf("acc")); }
  std::string jur() { return db() + "JRN/TRANS.JUR"; }
  // COD, SUMA, deleted mark, NB_UPD and memo of record n.
  std::string record(int n) {
    acc().goTo(static_cast<std::uint32_t>(n));
    std::string memo;
    (void)acc().getMemo(5, &memo);
    return std::string(acc().getRaw(1)) + "|" + std::string(acc().getRaw(2)) + "|" + (acc().deleted() ? "*" : " ") +
           "|" + std::to_string(static_cast<int>(acc().getNumber(6))) + "|" + memo;
  }
  void edit(int n, const std::string& cod, int counter, const std::string& memo) {
    acc().goTo(static_cast<std::uint32_t>(n));
    ASSERT_TRUE(acc().lockRecord());
    EXPECT_TRUE(acc().putString(1, cod).ok());
    EXPECT_TRUE(acc().putNumber(6, counter).ok());
    ASSERT_TRUE(acc().putMemo(5, memo).ok());
    EXPECT_TRUE(acc().commit().ok());
    EXPECT_TRUE(acc().unlock().ok());
  }
  // The message of the fatal end `f` runs into.
  template <class F>
  std::string fatalOf(F&& f) {
    out_.clear();
    try {
      f();
    } catch (const startup::ProgramEnd&) {
      return out_;
    }
    return "(no end)";
  }
};

TEST_F(Journal, ANewJournalIsItsHeaderAndTheEndMark) {
  Value none;
  EXPECT_EQ(rt::xpr::displayValue(startup::Y_EXISTTRANSACTION("TRANS", &none)), ".F.");
  EXPECT_EQ(ui::elText(none, 1) + "|" + ui::elText(none, 4), std::string(15, ' ') + "|  :  ");
  EXPECT_EQ(rt::xpr::displayValue(startup::Y_BEGTRANSACTION("TRANS")), ".T.");
  std::string b = bytesOf(jur());
  ASSERT_EQ(b.size(), 47u);
  std::string station = startup::Y_STATID();
  station.resize(15, ' ');
  EXPECT_EQ(b.substr(0, 15), station);
  EXPECT_EQ(b.substr(15, 1), "B");
  EXPECT_EQ(b.substr(18, 1) + b.substr(21, 1) + b.substr(26, 1), "//:");
  EXPECT_EQ(b.substr(29), std::string(18, '#'));
  Value info;
  EXPECT_EQ(rt::xpr::displayValue(startup::Y_EXISTTRANSACTION("TRANS", &info)), ".T.");
  EXPECT_EQ(ui::elText(info, 4), b.substr(24, 5));
  // A program that stopped here leaves the journal: the next begin says so.
  startup::resetJournalState();
  startup::areas().closeArea(startup::areas().areaOf("jrn"));
  EXPECT_EQ(rt::xpr::displayValue(startup::Y_BEGTRANSACTION("TRANS")), ".F.");
  EXPECT_EQ(startup::areas().areaOf("jrn"), 0);  // the claim was released
}

TEST_F(Journal, RecordsAreWrittenHeaderLastWithTheEndMarkAfterThem) {
  ASSERT_EQ(rt::xpr::displayValue(startup::Y_BEGTRANSACTION("TRANS")), ".T.");
  acc().goTo(3);
  startup::Y_WRITETRANSACTION("acc", 1, "E");
  EXPECT_EQ(acc().recNo(), 3u);  // the current record is kept
  startup::Y_WRITETRANSACTION("acc", 2, "D");
  std::string image = " C1      1.50" + rt::xpr::dateToSortable(2460312) + "T" + std::string(10, ' ') + "  5" +
                      "         6nota 1";
  std::string expected = std::string(47 - 18, '?') + "    " + std::to_string(image.size()) + "acc       1E" + image +
                         "     0acc       2D" + std::string(18, '#');
  std::string b = bytesOf(jur());
  ASSERT_EQ(b.size(), expected.size());
  EXPECT_EQ(b.substr(29), expected.substr(29));
  startup::Y_ENDTRANSACTION();
  EXPECT_FALSE(std::filesystem::exists(jur()));
}

TEST_F(Journal, RollbackUndoesNewestFirst) {
  acc().goTo(1);
  ASSERT_TRUE(acc().lockRecord());
  EXPECT_TRUE(acc().deleteRecord().ok());
  EXPECT_TRUE(acc().unlock().ok());
  ASSERT_EQ(rt::xpr::displayValue(startup::Y_BEGTRANSACTION("TRANS")), ".T.");
  // Record 1 (deleted) recalled and edited by us; record 2 edited, then
  // another station's record took its place (the counter jumped); record 3
  // edited and deleted.
  startup::Y_WRITETRANSACTION("acc", 1, "E");
  edit(1, "X1", 6, "schimbat");
  acc().goTo(1);
  ASSERT_TRUE(acc().lockRecord());
  EXPECT_TRUE(acc().recall().ok());
  EXPECT_TRUE(acc().unlock().ok());
  startup::Y_WRITETRANSACTION("acc", 2, "E");
  edit(2, "Z2", 9, "alt articol");
  startup::Y_WRITETRANSACTION("acc", 3, "E");
  edit(3, "X3", 6, "nota 3");
  startup::Y_WRITETRANSACTION("acc", 3, "D");
  acc().goTo(3);
  ASSERT_TRUE(acc().lockRecord());
  EXPECT_TRUE(acc().deleteRecord().ok());
  // An appended record is journalled after the append; one more journalled
  // number lies past the table's end.
  ASSERT_TRUE(startup::Y_ADDREC());
  EXPECT_TRUE(acc().putString(1, "NOU").ok());
  EXPECT_TRUE(acc().commit().ok());
  EXPECT_TRUE(acc().unlock().ok());
  startup::Y_WRITETRANSACTION("acc", 4, "A");
  startup::Y_WRITETRANSACTION("acc", 9, "D");
  EXPECT_EQ(rt::xpr::displayValue(startup::Y_ROLLBACKTRANSACTION("ALTUL")), ".T.");
  EXPECT_FALSE(std::filesystem::exists(jur()));
  EXPECT_EQ(record(1), "C1  |    1.50|*|5|nota 1");
  EXPECT_EQ(record(2), "Z2  |    3.00| |9|alt articol");
  EXPECT_EQ(record(3), "C3  |    4.50| |5|nota 3");
  EXPECT_EQ(record(4).substr(0, 4) + record(4).substr(14, 1), "NOU *");
  EXPECT_EQ(startup::areas().areaOf("jrn"), 0);
}

// A record journalled twice gets its first image back: the newer image is
// put back first, and only then the older one (whose counter is now the
// expected one). Put back in the order written, the older image would meet
// a counter two steps ahead and be skipped, leaving the record half undone.
TEST_F(Journal, ARecordJournalledTwiceGetsItsOldestImageBack) {
  ASSERT_EQ(rt::xpr::displayValue(startup::Y_BEGTRANSACTION("TRANS")), ".T.");
  startup::Y_WRITETRANSACTION("acc", 2, "E");
  edit(2, "X2", 6, "prima");
  startup::Y_WRITETRANSACTION("acc", 2, "E");
  edit(2, "Y2", 7, "a doua");
  EXPECT_EQ(rt::xpr::displayValue(startup::Y_ROLLBACKTRANSACTION("TRANS")), ".T.");
  EXPECT_EQ(record(2), "C2  |    3.00| |5|nota 2");
}

TEST_F(Journal, ATornWriteEndsTheJournalWhereItStopped) {
  ASSERT_EQ(rt::xpr::displayValue(startup::Y_BEGTRANSACTION("TRANS")), ".T.");
  startup::Y_WRITETRANSACTION("acc", 1, "E");
  edit(1, "X1", 6, "x");
  startup::Y_WRITETRANSACTION("acc", 2, "E");
  edit(2, "X2", 6, "x");
  // The second record's header never reached the file.
  std::string b = bytesOf(jur());
  size_t second = b.find("acc       2E") - 6;
  std::fstream f(jur(), std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(second));
  f << std::string(18, '#');
  f.close();
  startup::resetJournalState();  // the program stopped
  startup::areas().closeArea(startup::areas().areaOf("jrn"));
  EXPECT_EQ(rt::xpr::displayValue(startup::Y_ROLLBACKTRANSACTION("TRANS")), ".T.");
  EXPECT_EQ(record(1).substr(0, 4), "C1  ");
  EXPECT_EQ(record(2).substr(0, 4), "X2  ");
  // A journal cut inside a record is damaged.
  ASSERT_EQ(rt::xpr::displayValue(startup::Y_BEGTRANSACTION("TRANS")), ".T.");
  startup::Y_WRITETRANSACTION("acc", 1, "E");
  std::filesystem::resize_file(jur(), 29 + 30);
  EXPECT_NE(fatalOf([] { startup::Y_ROLLBACKTRANSACTION(""); }).find("EROARE: Fisier jurnal distrus"),
            std::string::npos);
}

TEST_F(Journal, MisusesEndTheProgram) {
  struct Case {
    std::function<void()> run;
    const char* message;
  };
  const Case cases[] = {
      {[] { startup::Y_WRITETRANSACTION("acc", 1, "E"); }, "Incercare de jurnalizare in afara unei tranzactii !"},
      {[] { startup::Y_ENDTRANSACTION(); }, "Incercare de a termina o tranzactie neinceputa"},
      {[] {
         startup::Y_BEGTRANSACTION("TRANS");
         startup::Y_WRITETRANSACTION("acc", 1, "X");
       },
       "Operatie eronata la jurnalizare articole"},
      {[] { startup::Y_WRITETRANSACTION("acc", 10000000, "A"); }, "depasire numar maxim de articole admise in acc"},
  };
  for (const auto& c : cases) {
    startup::resetStartupState();  // each case ends a run of its own
    ASSERT_EQ(begin(), -1) << out_;
    EXPECT_NE(fatalOf(c.run).find(c.message), std::string::npos) << c.message;
  }
}

TEST_F(Journal, ACriticalRecordNumberWarnsAtTheEnd) {
  ASSERT_EQ(rt::xpr::displayValue(startup::Y_BEGTRANSACTION("TRANS")), ".T.");
  startup::Y_WRITETRANSACTION("acc", 1000000, "A");
  startup::Y_WRITETRANSACTION("acc", 1000001, "A");
  static std::string shown;
  static rt::term::HeadlessBackend* screen = nullptr;
  screen = backend_;
  shown.clear();
  startup::setIdleStandIn([](std::string_view) {
    if (screen->screenText().find("Atentie !") != std::string::npos) shown = screen->screenText();
  });
  backend_->pushKey(rt::term::key::kEnter, 1000);
  startup::Y_ENDTRANSACTION();
  startup::setIdleStandIn({});
  for (const char* line : {"Fisiere implicate in jurnalizare,", "care au depasit numarul critic de articole:",
                           "-acc -Conturi", "Luati legatura cu administratorul de sistem !", " Continuare "})
    EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
  EXPECT_EQ(shown.find("-acc -Conturi", shown.find("-acc -Conturi") + 1), std::string::npos);  // once
  EXPECT_FALSE(std::filesystem::exists(jur()));
}

}  // namespace
}  // namespace starttest

namespace starttest {
namespace {

TEST_F(Journal, ALeftJournalIsOfferedForRollbackAndTheBeginTriedAgain) {
  ASSERT_EQ(rt::xpr::displayValue(startup::Y_BEGTRANSACTION("TRANS")), ".T.");
  startup::Y_WRITETRANSACTION("acc", 1, "E");
  edit(1, "X1", 6, "x");
  startup::resetJournalState();  // the program stopped
  startup::areas().closeArea(startup::areas().areaOf("jrn"));
  // " Renunt " leaves everything as it is.
  backend_->pushKey(rt::term::key::kRight, 1000);
  backend_->pushKey(rt::term::key::kEnter);
  EXPECT_EQ(rt::xpr::displayValue(startup::beginTransactionOfferingRollback("TRANS")), ".F.");
  EXPECT_EQ(record(1).substr(0, 4), "X1  ");
  // " Refacere " rolls back and starts the new transaction.
  backend_->pushKey(rt::term::key::kEnter, 1000);
  EXPECT_EQ(rt::xpr::displayValue(startup::beginTransactionOfferingRollback("TRANS")), ".T.");
  EXPECT_EQ(record(1).substr(0, 4), "C1  ");
  EXPECT_EQ(bytesOf(jur()).size(), 47u);
  startup::Y_ENDTRANSACTION();
}

}  // namespace
}  // namespace starttest
