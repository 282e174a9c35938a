// Y_END levels, the error handler's rules and log, and the operation log.
#include "runtime/dbf/file.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/xpr/compiler.hpp"
#include "startup/errorsys.hpp"
#include "startup_fixture.hpp"
#include "support/error_log.hpp"
#include "support/demo_layouts.hpp"

namespace starttest {
namespace {

using rt::xpr::Value;

class EndAndErrors : public World {
 protected:
  void SetUp() override {
    World::SetUp();
    buildDatabase({{{"ALIAS", "ylog"}, {"NAME", "YLOG"}, {"USER", "Lista evenimente"}},
                   {{"ALIAS", "grsd"}, {"NAME", "GRUPDEF"}, {"USER", "Grupe"}, {"INDK1", "COD"}},
                   {{"ALIAS", "gone"}, {"NAME", "MISSING"}}});
    makeTable(db() + "YLOG.DBF", testsupport::demoFields("YLOG"), {});
    makeTable(db() + "GRUPDEF.DBF", testsupport::demoFields("GRUPDEF"),
              {{{"COD", "A"}, {"NB_UPD", "4"}}});
    ASSERT_EQ(begin(), -1) << out_;
    startup::areas().settings().exclusive = false;
  }

  int end(int level, const std::string& message) {
    try {
      startup::Y_END(level, Value::text(message));
    } catch (const startup::ProgramEnd& e) {
      return e.exitCode;
    }
    return -1;
  }

  std::vector<std::string> logColumn(const char* field) {
    std::unique_ptr<rt::dbf::Table> t;
    EXPECT_TRUE(rt::dbf::Table::Open(db() + "YLOG.DBF", {}, &t).ok());
    std::vector<std::string> out;
    int pos = t->fieldPos(field);
    for (t->goTop(); !t->eof(); t->skip(1)) out.push_back(startup::detail_trim(t->getString(pos)));
    return out;
  }
};

// The end of a run closes a table changed but not yet written (or whose
// write failed) while the expression layer its index key needs is alive; the
// static destructors used to close it after that layer was gone. Each run
// ends the process for real, in a child.
TEST_F(EndAndErrors, EndClosesChangedTablesBeforeTheProcessLeaves) {
  struct Case {
    bool failWrites;
    const char* stored;  // what the file holds afterwards
  };
  for (const Case c : {Case{false, "B"}, Case{true, "a"}}) {
    makeIndexedTable(db(), "T", {{"COD", 'C', 4, 0}}, "UPPER(COD)", {{{"COD", "a"}}});
    auto changeAndEnd = [&] {
          rt::dbf::WorkAreas& a = startup::areas();
          if (!a.use(0, db() + "T.DBF", "", 1, false).ok()) std::exit(3);
          rt::dbf::Table* t = a.table();
          std::unique_ptr<rt::dbf::NtxIndex> idx;
          if (!rt::dbf::NtxIndex::Open(db() + "T.NTX", *t, &idx).ok() || !t->attachIndex(std::move(idx)).ok())
            std::exit(4);
          t->goTop();
          if (!t->putString(1, "B").ok()) std::exit(5);
          static rt::dbf::FaultPlan plan{rt::dbf::FaultPlan::Kind::kFailWrite, 0, "/T."};
          if (c.failWrites) rt::dbf::SetFaultPlan(&plan);
          startup::endHooks() = {};  // the real end: tables closed, then exit
          startup::Y_END(0);
    };
    EXPECT_EXIT(changeAndEnd(), ::testing::ExitedWithCode(0), "");
    std::unique_ptr<rt::dbf::Table> t;
    ASSERT_TRUE(rt::dbf::Table::Open(db() + "T.DBF", {}, &t).ok());
    std::unique_ptr<rt::dbf::NtxIndex> idx;
    ASSERT_TRUE(rt::dbf::NtxIndex::Open(db() + "T.NTX", *t, &idx).ok());
    ASSERT_TRUE(t->attachIndex(std::move(idx)).ok());
    t->goTop();
    EXPECT_EQ(startup::detail_trim(t->getString(1)), c.stored);
    // The record and its key stayed in step either way.
    t->seek(startup::detail_upper(c.stored), false);
    EXPECT_TRUE(t->found()) << c.stored;
    EXPECT_TRUE(t->close().ok());
  }
}

TEST_F(EndAndErrors, EndLevelsExitCodesStdoutAndTrace) {
  EXPECT_EQ(end(0, "Gata"), 0);
  EXPECT_EQ(out_, "\r\n\r\nGata");

  out_.clear();
  startup::resetStartupState();
  {
    rt::xpr::CallFrame outer("MAIN", 7);
    rt::xpr::CallFrame inner("OP_GRSD", 42);
    EXPECT_EQ(end(2, "Stop"), 2);
  }
  EXPECT_EQ(out_, "\r\n\r\nEROARE: Stop\r\nApelat din OP_GRSD(42)  \r\nApelat din MAIN(7)  \r\n");

  // Level 3, the handler's stop: the trace leaves out the handler's frame,
  // and the operation log gets the message as a "!" record.
  out_.clear();
  startup::resetStartupState();
  startup::Y_LOGSTATE(true);
  {
    rt::xpr::CallFrame outer("MAIN", 7);
    rt::xpr::CallFrame handler("Y_ERROR", 3);
    EXPECT_EQ(end(3, "Tehnic"), 3);
  }
  EXPECT_EQ(out_, "\r\n\r\nEROARE: Tehnic\r\nApelat din MAIN(7)  \r\n");
  EXPECT_EQ(logColumn("SD01"), (std::vector<std::string>{"!"}));
  EXPECT_EQ(logColumn("SD03"), (std::vector<std::string>{"Tehnic"}));
}

std::vector<std::string>& watched() {
  static std::vector<std::string> events;
  return events;
}
TEST_F(EndAndErrors, TheWatchHookSeesTheStartAndTheEnd) {
  ui::setWatchKeyStandIn([](std::string_view event) { watched().emplace_back(event); });
  watched().clear();
  startup::resetStartupState();
  startup::areas().closeAll();
  ASSERT_EQ(begin(), -1) << out_;
  EXPECT_EQ(end(0, "Gata"), 0);
  EXPECT_EQ(watched(), (std::vector<std::string>{"<", ">"}));
}

// A failed end sounds the error signal, which BEEP=OFF silences.
TEST_F(EndAndErrors, AFailedEndSoundsTheErrorSignal) {
  struct Case {
    const char* beep;
    std::vector<double> tones;
  };
  for (const Case& c : {Case{"ON", {349, 300}}, Case{"OFF", {}}}) {
    SCOPED_TRACE(c.beep);
    ::setenv("BEEP", c.beep, 1);
    auto b = std::make_unique<rt::term::HeadlessBackend>();
    rt::term::HeadlessBackend* backend = b.get();
    rt::term::installConsole(std::make_unique<rt::term::Console>(std::move(b)));
    ::unsetenv("BEEP");
    startup::resetStartupState();
    startup::areas().closeAll();
    scope_->declare("APELBAT", Value::logical(false));
    ASSERT_EQ(begin(), -1) << out_;
    backend->pushKey(' ', 5000);  // the message's wait
    EXPECT_EQ(end(1, "Oprire"), 1);
    std::vector<double> heard;
    for (const auto& t : backend->tones()) heard.push_back(t.frequencyHz);
    EXPECT_EQ(heard, c.tones);
  }
}

TEST_F(EndAndErrors, HandlerRules) {
  // 10 / 0 inside a formula is 0, without a message.
  Value v = rt::xpr::Expression::compile("10/0").eval();
  ASSERT_TRUE(v.isNumber());
  EXPECT_EQ(v.num(), 0);

  // A bounded lock retry.
  auto lockErr = rt::xpr::makeError(rt::xpr::kGenLock, "Lock");
  lockErr->canRetry = lockErr->canDefault = true;
  lockErr->tries = startup::kMaxLockErrorRetries;
  Value answer = startup::Y_ERROR(lockErr);
  EXPECT_TRUE(answer.isLogical() && !answer.logical());
  EXPECT_TRUE(startup::areas().netErr());

  // A missing file stops with the short message.
  try {
    startup::Y_USEALIAS({"gone"}, nullptr, "S");
    FAIL();
  } catch (const startup::ProgramEnd& e) {
    EXPECT_EQ(e.exitCode, 1);
  }
  // The directory is shown as it is spelt: on this system its case matters.
  std::string expected = "EROARE: Fisierul " + db() + "MISSING.DBF NU exista !";
  EXPECT_NE(out_.find(expected), std::string::npos) << out_;
}

// The short message names the file that is really missing: the table, or
// the memo file of a table that is there.
TEST_F(EndAndErrors, MissingFileMessagesNameTheMissingFile) {
  makeTable(db() + "NOTE.DBF", {{"COD", 'C', 2, 0}, {"TEXT", 'M', 10, 0}}, {});
  std::filesystem::remove(db() + "NOTE.DBT");
  struct Case {
    const char* file;
    std::string message;
  };
  const Case cases[] = {
      {"MISSING", "EROARE: Fisierul " + db() + "MISSING.DBF NU exista !"},
      {"NOTE", "EROARE: Fisierul " + db() + "NOTE.DBT NU exista !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    out_.clear();
    startup::resetStartupState();
    try {
      startup::Y_NETUSE(db() + c.file, "E", 1, "", "");
      ADD_FAILURE() << "opened";
    } catch (const startup::ProgramEnd& e) {
      EXPECT_EQ(e.exitCode, 1);
    }
    EXPECT_NE(out_.find(c.message), std::string::npos) << out_;
  }
}

TEST_F(EndAndErrors, TechnicalStopWritesTheLogWithCredentialsMasked) {
  std::string logPath = db() + "err.log";
  startup::setErrorLog(logPath, true);
  auto e = rt::xpr::makeError(rt::xpr::kGenWrite, "Eroare la scriere ftp://ion:secret@host/x", "COPY");
  for (int i = 0; i < 2; ++i) {
    e->operation = i == 0 ? "FIRST" : "SECOND";
    try {
      startup::Y_ERROR(e);
      FAIL();
    } catch (const startup::ProgramEnd& end) {
      EXPECT_EQ(end.exitCode, 3);
    }
    startup::resetStartupState();
  }
  startup::setErrorLog(testsupport::errorLogAside(), false);
  std::string log = dir_.read("err.log");
  EXPECT_EQ(log.find("secret"), std::string::npos);
  EXPECT_NE(log.find("ftp://***:***@host"), std::string::npos);
  EXPECT_LT(log.find("SECOND"), log.find("FIRST")) << "with append on the newest report comes first";
  EXPECT_NE(log.find("Operation .........: SECOND"), std::string::npos);
}

TEST_F(EndAndErrors, OperationLogRecordsSequencesAndNesting) {
  startup::Y_LOGSTATE(true);
  rt::xpr::PrivateScope ops;
  ops.declare("X_OPER", Value::text("E"));
  ASSERT_TRUE(startup::Y_USEALIAS({"grsd"}, nullptr, "S"));
  ASSERT_TRUE(startup::Y_LOGLOCK());
  ASSERT_TRUE(startup::Y_LOG("<", std::nullopt, "modificare"));
  EXPECT_TRUE(startup::Y_LOG("?"));
  // A logged operation inside the first one ends its own record.
  ASSERT_TRUE(startup::Y_LOG("<", std::nullopt, "interior"));
  ASSERT_TRUE(startup::Y_LOG(">"));
  ASSERT_TRUE(startup::Y_LOG(">"));
  EXPECT_FALSE(startup::Y_LOG("?"));
  startup::Y_LOGUNLOCK();
  startup::Y_LOGCLOSE();

  EXPECT_EQ(logColumn("SA00"), (std::vector<std::string>{"00000001", "00000002"}));
  EXPECT_EQ(logColumn("SD02"), (std::vector<std::string>{">", ">"}));
  EXPECT_EQ(logColumn("SC01"), (std::vector<std::string>{"grsd", "grsd"}));
  EXPECT_EQ(logColumn("SC02"), (std::vector<std::string>{"A", "A"}));
  EXPECT_EQ(logColumn("SC04"), (std::vector<std::string>{"4", "4"}));
  EXPECT_EQ(logColumn("SD03"), (std::vector<std::string>{"modificare", "interior"}));

  // A hand-typed number is passed over when finding the next one.
  {
    std::unique_ptr<rt::dbf::Table> t;
    ASSERT_TRUE(rt::dbf::Table::Open(db() + "YLOG.DBF", {}, &t).ok());
    ASSERT_TRUE(t->appendBlank().ok());
    EXPECT_TRUE(t->putString(1, "12").ok());
    EXPECT_TRUE(t->close().ok());
  }
  ASSERT_TRUE(startup::Y_LOGLOCK());
  ASSERT_TRUE(startup::Y_LOG("<"));
  EXPECT_EQ(logColumn("SA00").back(), "00000003");

  // Ending a record that is not the current one stops the program.
  startup::areas().table(startup::slotOf("ylog"))->goTo(1);
  try {
    startup::Y_LOG(">");
    FAIL();
  } catch (const startup::ProgramEnd& e) {
    EXPECT_EQ(e.exitCode, 1);
  }
  EXPECT_NE(out_.find("secventa de apelare y_log()"), std::string::npos) << out_;
}

// The disk refuses the write that ends a logged operation: the error is
// told and ends the run, the records already in the log stay as they were,
// and the end of the operation is not lost once the disk takes it again.
TEST_F(EndAndErrors, OperationLogWriteThatFailsIsReportedAndLosesNothing) {
  startup::Y_LOGSTATE(true);
  rt::xpr::PrivateScope ops;
  ops.declare("X_OPER", Value::text("E"));
  ASSERT_TRUE(startup::Y_USEALIAS({"grsd"}, nullptr, "S"));
  ASSERT_TRUE(startup::Y_LOGLOCK());
  ASSERT_TRUE(startup::Y_LOG("<", std::nullopt, "prima"));
  ASSERT_TRUE(startup::Y_LOG(">"));
  ASSERT_TRUE(startup::Y_LOG("<", std::nullopt, "a doua"));
  rt::dbf::FaultPlan plan;
  plan.kind = rt::dbf::FaultPlan::Kind::kFailWrite;
  plan.pathContains = "YLOG.DBF";
  rt::dbf::SetFaultPlan(&plan);
  int code = -1;
  try {
    startup::Y_LOG(">");
  } catch (const startup::ProgramEnd& e) {
    code = e.exitCode;
  }
  rt::dbf::SetFaultPlan(nullptr);
  EXPECT_TRUE(plan.hit);
  EXPECT_NE(code, -1);
  EXPECT_NE(out_.find("Eroare la scriere"), std::string::npos) << out_;
  EXPECT_EQ(logColumn("SD03"), (std::vector<std::string>{"prima", "a doua"}));
  EXPECT_EQ(logColumn("SD02"), (std::vector<std::string>{">", "<"}));
  startup::areas().closeAll();
  EXPECT_EQ(logColumn("SD02"), (std::vector<std::string>{">", ">"}));
}

TEST_F(EndAndErrors, ReadOnlyRunLogsNothing) {
  startup::Y_LOGSTATE(true);
  startup::Y_SETACCESMODE("R");
  rt::xpr::PrivateScope ops;
  ops.declare("X_OPER", Value::text("E"));
  EXPECT_FALSE(startup::XLOG());
  EXPECT_TRUE(startup::Y_LOG("<"));
  EXPECT_TRUE(logColumn("SA00").empty());
}

}  // namespace
}  // namespace starttest
