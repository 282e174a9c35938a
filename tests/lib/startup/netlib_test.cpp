// Opening by alias with save lists, the retry loop on the virtual clock and
// its dialog, and the end of a run.
#include <cctype>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/dbf/binding.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "startup_fixture.hpp"

namespace starttest {
namespace {

using rt::xpr::Value;

// Counts the waits of the retry loops and what the bottom line said then.
int idleCalls = 0;
std::string lastBottom;
std::string lastDialog;  // the screen while the " Reluare " dialog was up
rt::term::HeadlessBackend* watched = nullptr;
std::function<void()> onDialog;
void countingIdle(std::string_view event) {
  if (event == "<") {
    ++idleCalls;
    bool dialog = watched && watched->screenText().find(" Reluare ") != std::string::npos;
    if (watched && !dialog) lastBottom = watched->rowText(24);
    if (dialog) lastDialog = watched->screenText();
    if (dialog && onDialog) onDialog();
  }
}

class Netlib : public World {
 protected:
  void SetUp() override {
    World::SetUp();
    buildDatabase({{{"ALIAS", "grsd"}, {"NAME", "GRUPDEF"}, {"USER", "Grupe"}, {"INDF1", "GRUPDEF.NTX"}, {"INDK1", "COD"}}});
    makeTable(db() + "GRUPDEF.DBF", {{"COD", 'C', 1, 0}, {"DEN", 'C', 20, 0}},
              {{{"COD", "C"}}, {{"COD", "A"}}, {{"COD", "E"}}, {{"COD", "B"}}, {{"COD", "D"}}});
    std::unique_ptr<rt::dbf::Table> t;
    rt::dbf::OpenOptions o;
    o.shared = false;
    ASSERT_TRUE(rt::dbf::Table::Open(db() + "GRUPDEF.DBF", o, &t).ok());
    std::unique_ptr<rt::dbf::NtxIndex> idx;
    ASSERT_TRUE(rt::dbf::NtxIndex::Create(db() + "GRUPDEF.NTX", *t, "COD", startup::keyEvaluator(), false, &idx).ok());
    idx.reset();
    EXPECT_TRUE(t->close().ok());
    ASSERT_EQ(begin(), -1) << out_;
    idleCalls = 0;
    lastBottom.clear();
    lastDialog.clear();
    watched = backend_;
    startup::setIdleStandIn(countingIdle);
  }
  void TearDown() override {
    watched = nullptr;
    onDialog = nullptr;
    World::TearDown();
  }
  std::int64_t now() { return backend_->virtualClock().nowMs(); }

  // Another holder of the table: a second open file description.
  std::unique_ptr<rt::dbf::Table> other(bool shared = true) {
    std::unique_ptr<rt::dbf::Table> t;
    rt::dbf::OpenOptions o;
    o.shared = shared;
    EXPECT_TRUE(rt::dbf::Table::Open(db() + "GRUPDEF.DBF", o, &t).ok());
    return t;
  }
};

TEST_F(Netlib, SaveListPutsBackOrderFilterAndRecord) {
  ASSERT_TRUE(startup::Y_USEALIAS({"grsd"}, nullptr, "S"));
  rt::dbf::Table* t = startup::areas().table(startup::slotOf("grsd"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->order(), 1);
  rt::xpr::declarePublic("FLT_ON", Value::logical(true));
  t->setOrder(0);
  t->setFilter([] { return true; }, "FLT_ON");
  t->goTo(3);

  auto save = std::make_shared<rt::xpr::ValueVector>();
  ASSERT_TRUE(startup::Y_USEALIAS({"grsd"}, save, "S"));
  ASSERT_EQ(save->size(), 1u);
  EXPECT_EQ((*save)[0].arr()->size(), 4u);
  EXPECT_EQ(t->order(), 1) << "an open table gets order 1";
  t->goTo(1);
  t->clearFilter();

  startup::Y_CLOSEALIAS({}, save);
  EXPECT_TRUE(save->empty());
  EXPECT_EQ(startup::areas().table(startup::slotOf("grsd")), t) << "a table found open stays open";
  EXPECT_EQ(t->order(), 0);
  EXPECT_EQ(t->filterText(), "FLT_ON");
  EXPECT_EQ(t->recNo(), 3u);

  // A record deleted meanwhile: one record forward.
  ASSERT_TRUE(t->lockRecord());
  EXPECT_TRUE(t->deleteRecord().ok());
  EXPECT_TRUE(t->unlock().ok());
  t->clearFilter();
  save->clear();
  ASSERT_TRUE(startup::Y_USEALIAS({"grsd"}, save, "S"));
  startup::Y_CLOSEALIAS({"grsd"}, save);
  EXPECT_EQ(t->recNo(), 4u);

  // Opened by the call: closed by the matching close; other aliases' entries stay.
  startup::areas().closeAll();
  save->clear();
  save->push_back(Value::array(rt::xpr::ValueVector{Value::text("other")}));
  ASSERT_TRUE(startup::Y_USEALIAS({"grsd"}, save, "S"));
  ASSERT_EQ(save->size(), 2u);
  startup::Y_CLOSEALIAS({"grsd"}, save);
  EXPECT_EQ(save->size(), 1u);
  EXPECT_FALSE(startup::areas().used(startup::slotOf("grsd")));
}

TEST_F(Netlib, OpenRetriesAreTriesOneSecondApart) {
  auto holder = other(false);  // exclusive elsewhere
  startup::areas().select(startup::slotOf("grsd"));
  std::int64_t t0 = now();
  EXPECT_FALSE(startup::Y_NETUSE(db() + "GRUPDEF", "S", -3, "Grupe", "grsd"));
  EXPECT_EQ(now() - t0, 2000) << "three tries, two pauses of a second";
  EXPECT_EQ(idleCalls, 2);
  EXPECT_NE(lastBottom.find("Incerc sa deschid PARTAJAT fisierul Grupe"), std::string::npos) << lastBottom;
  EXPECT_EQ(backend_->rowText(24).find("Incerc"), std::string::npos) << "the bottom row is restored";

  t0 = now();
  EXPECT_FALSE(startup::Y_NETUSE(db() + "GRUPDEF", "S", 0, "Grupe", "grsd"));
  EXPECT_EQ(now() - t0, 0) << "a wait of 0 is a single try";
  holder.reset();
  EXPECT_TRUE(startup::Y_NETUSE(db() + "GRUPDEF", "S", 0, "Grupe", "grsd"));
}

// Only another station's hold is waited for: a missing or damaged index
// ends the open at once with what is wrong.
TEST_F(Netlib, AMissingOrDamagedIndexIsToldWithoutTheSharingWait) {
  struct Case {
    const char* what;
    bool damaged;
    std::string message;
  };
  const Case cases[] = {
      {"missing", false, "EROARE: Fisierul " + db() + "GRUPDEF.NTX NU exista !"},
      {"damaged", true, "EROARE: Indecsii fisierului Grupe distrusi !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(db() + "GRUPDEF.NTX");
    if (c.damaged) dir_.write("GRUPDEF.NTX", std::string(1024, '\x7f'));
    restart();
    ASSERT_EQ(begin(), -1) << out_;
    std::int64_t t0 = now();
    int code = -1;
    try {
      startup::Y_USEALIAS({"grsd"}, nullptr, "S");
    } catch (const startup::ProgramEnd& e) {
      code = e.exitCode;
    }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(now() - t0, 0) << "no wait";
    EXPECT_EQ(lastBottom.find("Incerc"), std::string::npos) << lastBottom;
    EXPECT_NE(out_.find(c.message), std::string::npos) << out_;
    EXPECT_EQ(startup::areas().areaOf("grsd"), 0);
  }
}

// An index that another station's interrupted write left behind (its pending
// mark set, a record without its key) is offered for rebuilding when the
// table opens: " Nu " leaves it as it is, " Da " rebuilds it.
TEST_F(Netlib, AnInterruptedWriteOffersTheReindexOnOpen) {
  {
    std::unique_ptr<rt::dbf::Table> t = other(false);
    t->goTo(2);
    ASSERT_TRUE(t->putString(1, "Z").ok());  // the key of record 2 stays "A"
    ASSERT_TRUE(t->close().ok());
  }
  auto mark = [&](char value) {
    std::FILE* f = std::fopen((db() + "GRUPDEF.NTX").c_str(), value ? "r+b" : "rb");
    EXPECT_NE(f, nullptr);
    char b = 0;
    std::fseek(f, 1020, SEEK_SET);
    if (value) std::fwrite(&value, 1, 1, f);
    else b = static_cast<char>(std::fgetc(f));
    std::fclose(f);
    return b;
  };
  mark(1);
  auto findsZ = [] {
    rt::dbf::Table* t = startup::areas().table(startup::slotOf("grsd"));
    t->seek("Z", false);
    return t->found();
  };
  // The keys come while the question is up (it clears what was typed before).
  backend_->pushKey(rt::term::key::kRight, 3000);
  backend_->pushKey(rt::term::key::kEnter, 100);
  ASSERT_TRUE(startup::Y_USEALIAS({"grsd"}, nullptr, "S"));
  EXPECT_EQ(backend_->pendingEvents(), 0u);
  EXPECT_FALSE(findsZ());
  startup::areas().closeAll();
  EXPECT_EQ(mark(0), 1) << "declined: the mark stays for the next station";

  backend_->pushKey(rt::term::key::kEnter, 3000);
  ASSERT_TRUE(startup::Y_USEALIAS({"grsd"}, nullptr, "S"));
  EXPECT_EQ(backend_->pendingEvents(), 0u);
  EXPECT_TRUE(findsZ());
  startup::areas().closeAll();
  EXPECT_EQ(mark(0), 0);

  // Opened again: no question asked (a key typed ahead stays unread).
  backend_->pushKey('x', 100);
  ASSERT_TRUE(startup::Y_USEALIAS({"grsd"}, nullptr, "S"));
  EXPECT_EQ(backend_->pendingEvents(), 1u);
}

// A table this user may read but not write opens for reading at once, and
// its slot turns read-only so that writing operations are refused; the
// other user is a child process that gave up the superuser's rights.
TEST_F(Netlib, ATableOnlyReadableByThisUserOpensForReadingWithoutWaiting) {
  std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755));
  for (const char* f : {"GRUPDEF.DBF", "GRUPDEF.NTX"}) std::filesystem::permissions(db() + f, std::filesystem::perms(0644));
  pid_t pid = fork();
  if (pid == 0) {
    alarm(20);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    std::int64_t t0 = now();
    bool opened = false;
    try {
      opened = startup::Y_USEALIAS({"grsd"}, nullptr, "S");
    } catch (...) {
      _exit(11);
    }
    int slot = startup::slotOf("grsd");
    rt::dbf::Table* t = startup::areas().table(slot);
    if (!opened || !t) _exit(12);
    if (!t->readOnly()) _exit(13);
    if (startup::slotInfo(slot).accessMode != "R") _exit(14);
    if (now() != t0) _exit(15);
    // A write that reaches the table says that this user may only read it.
    rt::xpr::declarePublic("SEEN");
    rt::xpr::setErrorHandler(rt::xpr::compileBlock("{|e| SEEN := e:description, .F.}"));
    t->goTo(1);
    try {
      if (rt::dbf::writeFieldValue(*t, t->fieldPos("DEN"), Value::text("x"))) _exit(16);
    } catch (...) {
      // not a fault the handler can pass over: the write ends here
    }
    std::string said = rt::xpr::evaluateText("SEEN").str();
    if (said.find("poate fi doar citit de acest utilizator !") == std::string::npos) _exit(17);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "10 no other user, 11 ended, 12 not opened, 13 writable, 14 mode, 15 waited, 16 written, 17 message";
}

TEST_F(Netlib, LockBudgetIsTwentyOneTriesForTenSecondsThenTheDialog) {
  ASSERT_TRUE(startup::Y_USEALIAS({"grsd"}, nullptr, "S"));
  auto holder = other();
  holder->goTo(1);
  ASSERT_TRUE(holder->lockRecord());
  rt::dbf::Table* t = startup::areas().table(0);
  t->setOrder(0);
  t->goTo(1);

  std::int64_t t0 = now();
  // The dialog comes up at 10 s; the key arrives after that and picks " Abandon ".
  backend_->pushKey(rt::term::key::kRight, 15000);
  backend_->pushKey(rt::term::key::kEnter);
  EXPECT_FALSE(startup::Y_RECLOCK());
  EXPECT_EQ(now() - t0, 15000);
  EXPECT_EQ(idleCalls, 20 + 2) << "20 pauses between 21 tries, then the dialog's two key reads";
  EXPECT_NE(lastBottom.find("Incerc sa blochez un articol in fis. " + db() + "GRUPDEF"), std::string::npos)
      << lastBottom;

  // Wait 0: one try, no dialog.
  idleCalls = 0;
  t0 = now();
  EXPECT_FALSE(startup::Y_RECLOCK(0));
  EXPECT_EQ(now() - t0, 0);
  EXPECT_EQ(idleCalls, 0);

  // " Reluare " after the other side let go: the whole budget again, and the lock.
  onDialog = [&] { EXPECT_TRUE(holder->unlock().ok()); };
  backend_->pushKey(rt::term::key::kEnter, 3000);
  t0 = now();
  EXPECT_TRUE(startup::Y_RECLOCK(2));
  EXPECT_EQ(now() - t0, 3000);
  EXPECT_TRUE(t->recordLocked(1));
}

// The record lock held by another process: the other station of a shared
// database. The child takes the lock, reports through a pipe, and frees it
// when told; the parent waits on its virtual clock, so the test takes no time.
TEST_F(Netlib, RecordLockHeldByAnotherProcessWaitsThenAsksAndReluareTakesIt) {
  ASSERT_TRUE(startup::Y_USEALIAS({"grsd"}, nullptr, "S"));
  rt::dbf::Table* t = startup::areas().table(0);
  t->setOrder(0);
  t->goTo(1);
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  std::string path = db() + "GRUPDEF.DBF";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(toChild[1]);
    close(toParent[0]);
    std::unique_ptr<rt::dbf::Table> mine;
    char c = 'E';
    if (rt::dbf::Table::Open(path, {}, &mine).ok()) {
      mine->goTo(1);
      if (mine->lockRecord()) c = 'L';
    }
    if (write(toParent[1], &c, 1) != 1 || c != 'L') _exit(2);
    if (read(toChild[0], &c, 1) != 1) _exit(3);
    EXPECT_TRUE(mine->unlock().ok());
    c = 'U';
    _exit(write(toParent[1], &c, 1) == 1 ? 0 : 4);
  }
  close(toChild[0]);
  close(toParent[1]);
  char c = 0;
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  ASSERT_EQ(c, 'L') << "the child could not lock the record";

  // The budget spent, the dialog comes up; " Abandon " gives up.
  backend_->pushKey(rt::term::key::kRight, 10500);
  backend_->pushKey(rt::term::key::kEnter);
  EXPECT_FALSE(startup::Y_RECLOCK(1));
  EXPECT_NE(lastBottom.find("Incerc sa blochez un articol in fis. " + db() + "GRUPDEF"), std::string::npos)
      << lastBottom;
  EXPECT_NE(lastDialog.find(" Abandon "), std::string::npos) << lastDialog;
  EXPECT_FALSE(t->recordLocked(1));

  // The other station lets go while the dialog is up: " Reluare " takes the lock.
  bool released = false;
  onDialog = [&] {
    if (released) return;
    released = true;
    char go = 'G', ack = 0;
    ASSERT_EQ(write(toChild[1], &go, 1), 1);
    ASSERT_EQ(read(toParent[0], &ack, 1), 1);
    EXPECT_EQ(ack, 'U');
  };
  backend_->pushKey(rt::term::key::kEnter, 10500);
  EXPECT_TRUE(startup::Y_RECLOCK(1));
  EXPECT_TRUE(released);
  EXPECT_TRUE(t->recordLocked(1));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(toChild[1]);
  close(toParent[0]);
}

TEST_F(Netlib, SafeEraseAndSmallServices) {
  EXPECT_TRUE(startup::Y_SAFEERASE(db() + "NOSUCH.TXT", 5));
  dir_.write("GONE.TXT", "x");
  EXPECT_TRUE(startup::Y_SAFEERASE(db() + "GONE.TXT"));
  EXPECT_FALSE(std::filesystem::exists(db() + "GONE.TXT"));

  struct Station {
    const char* env;
    const char* id;
  };
  for (Station s : {Station{"7", "7 "}, Station{"ST123", "23"}}) {
    setenv("STATION", s.env, 1);
    EXPECT_EQ(startup::Y_STATID(), s.id) << s.env;
  }
  // Without STATION a station still gets a number of its own (from its
  // terminal or its process), never the empty one every such station shares.
  for (bool set : {true, false}) {
    if (set) setenv("STATION", "", 1);
    else unsetenv("STATION");
    std::string own = startup::Y_STATID();
    ASSERT_EQ(own.size(), 2u);
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(own[0])) && std::isdigit(static_cast<unsigned char>(own[1])))
        << own;
    EXPECT_EQ(startup::Y_STATID(), own);
  }

  ASSERT_TRUE(startup::Y_USEALIAS({"grsd"}, nullptr, "S"));
  EXPECT_EQ(startup::Y_GETINDORD("COD"), 1);
  EXPECT_EQ(startup::Y_GETINDORD("DEN"), 0);
  EXPECT_TRUE(startup::Y_VFCODE(Value::text("D"), {}, 1));
  EXPECT_EQ(startup::areas().table(0)->recNo(), 5u);
  EXPECT_FALSE(startup::Y_VFCODE(Value::text("Z"), {}, 1));
  EXPECT_EQ(startup::areas().table(0)->recNo(), 5u) << "not found goes back to the record";
  // A situation code sought among the one-letter group codes: a miss, not a damaged index.
  EXPECT_FALSE(startup::Y_VFCODE(Value::text("D004"),
                                 [] { return startup::areas().table(0)->getString(1).starts_with("D004"); }, 1));
  EXPECT_EQ(startup::areas().table(0)->recNo(), 5u);
  EXPECT_TRUE(startup::Y_VFCODE(Value(), [] { return startup::areas().table(0)->getString(1) == "E"; }, 0));
  EXPECT_EQ(startup::areas().table(0)->recNo(), 3u);

  Value rec = startup::Y_GETREC();
  ASSERT_TRUE(rec.isObject());
  auto* h = dynamic_cast<rt::xpr::Hash*>(rec.obj().get());
  h->put("COD", Value::text("F"));
  h->put("NOTAFIELD", Value::number(1));
  EXPECT_TRUE(startup::Y_PUTREC(rec));
  EXPECT_EQ(startup::areas().table(0)->recCount(), 6u);
  EXPECT_EQ(startup::areas().table(0)->getString(1), "F");
  EXPECT_FALSE(startup::Y_PUTREC(Value::number(3)));
  // A value the field cannot take is not stored and the error handler hears
  // of it; the answer is .F.
  rt::xpr::declarePublic("SEEN");
  rt::xpr::setErrorHandler(rt::xpr::compileBlock("{|e| SEEN := e:description, .F.}"));
  h->put("COD", Value::number(7));
  EXPECT_FALSE(startup::Y_PUTREC(rec));
  EXPECT_EQ(rt::xpr::evaluateText("SEEN").str(), "Tip de data gresit: se astepta un text");
  rt::xpr::setErrorHandler(Value());
}

TEST_F(Netlib, ReadOnlyRequestsAndTheProbe) {
  int slot = startup::slotOf("grsd");
  startup::Y_GETACCESMODE({slot, startup::slotOf("comp")});
  EXPECT_EQ(startup::slotInfo(slot).accessMode, "W");
  EXPECT_EQ(startup::slotInfo(startup::slotOf("comp")).accessMode, "A");
  // Another station working in the table does not make it read-only.
  auto holder = other();
  startup::Y_GETACCESMODE({slot});
  EXPECT_EQ(startup::slotInfo(slot).accessMode, "W");
  holder.reset();

  startup::setAccessMode(slot, "R");
  ASSERT_TRUE(startup::Y_USEALIAS({"grsd"}, nullptr, "SW"));
  EXPECT_TRUE(startup::areas().table(slot)->readOnly()) << "W on a read-only table opens it read-only";
  EXPECT_EQ(startup::Y_SETACCESMODE("X"), "W");
  EXPECT_EQ(startup::Y_SETACCESMODE("R"), "W");
  EXPECT_EQ(startup::Y_SETACCESMODE(), "R");
}

}  // namespace
}  // namespace starttest
