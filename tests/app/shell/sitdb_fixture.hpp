// A situation database for the table-module tests: a headless console, the
// catalogue and indexed tables built per test, the forms read by the real
// reader from queued keys (or, for pure logic, by a stand-in that changes
// the record variables the way a user would), the
// bottom-line messages collected in batch mode, the file as an outside
// program reads it and a second station in a child process.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "app/registerall.hpp"
#include "app/shell/tabledefs.hpp"
#include "entry/getsys.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "support/demo_layouts.hpp"
#include "tables/tablemod.hpp"
#include "tables/xaccesb.hpp"
#include "tests/lib/startup/startup_fixture.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace sitdb {

using rt::xpr::Value;
using starttest::Record;

// What the stand-in form does: changes variables, answers accepted or not.
// Without one the real reader reads the form from the keys the test queued
// on the headless terminal, the fields' valid checks included.
inline std::function<bool()>& formAction() {
  static std::function<bool()> f;
  return f;
}
inline Value fakeRead(const Value& w) { return formAction() ? Value::logical(formAction()()) : entry::read(w); }

inline std::string trimmed(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

inline Value var(const std::string& name) {
  rt::xpr::VarCell c = rt::xpr::findVariable(name);
  return c ? *c : Value{};
}

class SituationDbTest : public starttest::World {
 protected:
  // Registers everything, installs the stand-in reader, builds the catalogue
  // entries and lets the test's tables be made before the library starts.
  void startWith(const std::vector<Record>& catalogue, const std::function<void()>& makeTables) {
    World::SetUp();
    app::RegisterAll();
    startup::useTestEndHooks(&out_);
    entry::setFormStandIn(fakeRead);
    formAction() = {};
    rt::xpr::settings().exclusive = false;
    buildDatabase(catalogue);
    makeTables();
    ASSERT_EQ(begin(), -1) << out_;
    rt::xpr::settings().exclusive = false;  // as the main program after its start
  }

  // A catalogue entry of an indexed situation table (user name = file name).
  static Record catalogueEntry(const char* alias, const char* name, const char* key) {
    return Record{
        {"ALIAS", alias}, {"NAME", name}, {"USER", name}, {"OPEN", "B"}, {"INDF1", std::string(name) + ".NTX"},
        {"INDK1", key}};
  }

  // Queues what a user types into the next form: texts as they are, key
  // codes (rt::term::key) as keys.
  struct Stroke {
    Stroke(int k) : code(k) {}                 // NOLINT: a key reads as itself
    Stroke(const char* t) : text(t) {}         // NOLINT
    Stroke(const std::string& t) : text(t) {}  // NOLINT
    int code = 0;
    std::string text;
  };
  void keys(const std::vector<Stroke>& strokes) {
    for (const Stroke& s : strokes)
      if (s.text.empty()) backend_->pushKey(s.code);
      else backend_->pushText(s.text);
  }
  // `n` Enters: past that many fields of a form.
  void enters(int n) {
    for (int i = 0; i < n; ++i) backend_->pushKey(rt::term::key::kEnter);
  }

  // The screen as it stands while `run` waits for keys: F9 reads it after
  // `afterMs`, then Esc ends what runs.
  std::string screenWhile(const std::function<void()>& run, int afterMs = 200) {
    static std::string screen;
    screen.clear();
    ui::setGlobalKey(ui::newKey(Value::number(rt::term::key::kF9), Value::text(""),
                                Value::block(rt::xpr::makeNativeBlock([this](std::span<const Value>) {
                                  rt::term::console().refresh();
                                  screen = backend_->screenText();
                                  return Value();
                                }))));
    backend_->pushKey(rt::term::key::kF9, afterMs);
    backend_->pushKey(rt::term::key::kEsc, 100);
    run();
    return screen;
  }

  static const tables::TableDef& def(const char* alias) { return *tables::findTableDef(alias); }

  void makeIndexed(const std::string& name, const std::vector<rt::dbf::FieldSpec>& fields, const std::string& keyText,
                   const std::vector<Record>& records) {
    starttest::makeIndexedTable(db(), name, fields, keyText, records);
  }

  // The demo database's table `name` (its layout and first index) holding
  // `records`: the fields every program of the system reads are there.
  void makeDemoTable(const std::string& name, const std::vector<Record>& records) {
    const testsupport::DemoLayout& l = testsupport::demoLayout(name);
    starttest::makeIndexedTable(db(), name, l.fields, l.indexKey, records);
  }

  // Marks every field of the field table open (DESCH), as a data file's
  // fields are once their table is in use.
  void openEveryField() {
    std::unique_ptr<rt::dbf::Table> c;
    ASSERT_TRUE(rt::dbf::Table::Open(db() + "CMPS.DBF", {false, false}, &c).ok());
    for (std::uint32_t r = 1; r <= c->recCount(); ++r) {
      c->goTo(r);
      ASSERT_TRUE(c->putLogical(c->fieldPos("DESCH"), true).ok());
    }
    ASSERT_TRUE(c->close().ok());
  }

  // The file as another program reads it: {key, name, NB_UPD, deleted} per record.
  struct Rec {
    std::string key, name;
    int nbUpd;
    bool deleted;
  };
  std::vector<Rec> fileRecords(const std::string& file, const std::string& keyField, const std::string& nameField) {
    std::unique_ptr<rt::dbf::Table> t;
    rt::dbf::OpenOptions o;
    rt::dbf::Status st = rt::dbf::Table::Open(db() + file, o, &t);
    EXPECT_TRUE(st.ok()) << st.message << " " << st.file;
    std::vector<Rec> out;
    if (!t) return out;
    for (std::uint32_t n = 1; n <= t->recCount(); ++n) {
      t->goTo(n);
      out.push_back({std::string(t->getString(t->fieldPos(keyField))),
                     nameField.empty() ? "" : trimmed(t->getString(t->fieldPos(nameField))),
                     static_cast<int>(t->getNumber(t->fieldPos("NB_UPD"))), t->deleted()});
    }
    EXPECT_TRUE(t->close().ok());
    return out;
  }
  void openAndSeek(const std::string& alias, const std::string& key) {
    ASSERT_TRUE(startup::Y_USEALIAS({alias}, nullptr));
    Value name, nb;
    ASSERT_TRUE(tables::tableLookup(def(alias.c_str()), Value::text(key), &name, &nb)) << key;
  }

  std::vector<std::string> messages() {
    Value list = rt::xpr::callFunction("Y_MESBAT");
    std::vector<std::string> out;
    if (list.isArray())
      for (const Value& v : *list.arr()) out.push_back(v.isText() ? v.str() : "?");
    return out;
  }

  // Runs `fn` in a child process (another station with its own handles and
  // locks); returns its exit status.
  int inOtherStation(const std::function<int()>& fn) {
    pid_t pid = fork();
    if (pid == 0) {
      int code = 99;
      try {
        // Fresh handles: after fork the open file descriptions (and their
        // locks) would be shared with this station.
        startup::areas().closeAll();
        code = fn();
      } catch (const std::exception& e) {
        fprintf(stderr, "other station: %s\n", e.what());
        code = 98;
      } catch (const startup::ProgramEnd& e) {
        fprintf(stderr, "other station ended: %s\n", out_.c_str());
        code = 97;
      } catch (...) {
        code = 98;
      }
      _exit(code);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

}  // namespace sitdb
