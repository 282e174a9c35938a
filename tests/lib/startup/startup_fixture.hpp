// A start-up test world: a headless console on a virtual clock, the end hooks
// of the tests (standard output collected, Y_END throws ProgramEnd), the
// start-up functions registered, and small database builders.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editors/ymemo.hpp"
#include "entry/getsys.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/ylogop.hpp"
#include "startup/ysubmemo.hpp"
#include "startup/yvrmbeg.hpp"
#include "support/tempdir.hpp"
#include "ui/screen.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace starttest {

using Record = std::map<std::string, std::string>;

// Creates the table at `path` with `fields` and the records (numbers as
// their text, logicals as "T" or "F"); a record naming a field the layout
// lacks is a failure.
inline void makeTable(const std::string& path, const std::vector<rt::dbf::FieldSpec>& fields,
                      const std::vector<Record>& records) {
  ASSERT_TRUE(rt::dbf::Table::Create(path, fields).ok()) << path;
  std::unique_ptr<rt::dbf::Table> t;
  rt::dbf::OpenOptions o;
  o.shared = false;
  ASSERT_TRUE(rt::dbf::Table::Open(path, o, &t).ok());
  for (const Record& r : records) {
    ASSERT_TRUE(t->appendBlank().ok());
    for (const auto& [k, v] : r) {
      int pos = t->fieldPos(k);
      ASSERT_GT(pos, 0) << k;
      switch (t->field(pos).type) {
        case 'N':
          EXPECT_TRUE(t->putNumber(pos, std::stod(v)).ok()) << k;
          break;
        case 'L':
          EXPECT_TRUE(t->putLogical(pos, v == "T").ok()) << k;
          break;
        default:
          EXPECT_TRUE(t->putString(pos, v).ok()) << k;
          break;
      }
    }
  }
  EXPECT_TRUE(t->close().ok());
}

// makeTable, then an index on keyText beside it (name.NTX), built through
// the expression language's key compiler.
inline void makeIndexedTable(const std::string& dir, const std::string& name,
                             const std::vector<rt::dbf::FieldSpec>& fields, const std::string& keyText,
                             const std::vector<Record>& records) {
  makeTable(dir + name + ".DBF", fields, records);
  std::unique_ptr<rt::dbf::Table> t;
  rt::dbf::OpenOptions o;
  o.shared = false;
  ASSERT_TRUE(rt::dbf::Table::Open(dir + name + ".DBF", o, &t).ok());
  ASSERT_TRUE(rt::dbf::createIndex(*t, dir + name + ".NTX", keyText).ok());
  EXPECT_TRUE(t->close().ok());
}

// Writes the parameter text (sub-memo S_PARAM of the state record's DESCR)
// of the database in dir, as another station would.
inline void writeParamText(const std::string& dir, const std::string& text) {
  std::unique_ptr<rt::dbf::Table> t;
  rt::dbf::OpenOptions o;
  ASSERT_TRUE(rt::dbf::Table::Open(dir + "STARE.DBF", o, &t).ok());
  t->goTop();
  ASSERT_TRUE(t->lockRecord());
  std::string memo;
  startup::putSubMemo(&memo, "S_PARAM", text);
  ASSERT_TRUE(t->putMemo(t->fieldPos("DESCR"), memo).ok());
  EXPECT_TRUE(t->unlock().ok());
  EXPECT_TRUE(t->close().ok());
}

inline std::vector<rt::dbf::FieldSpec> catalogueFields() {
  std::vector<rt::dbf::FieldSpec> f = {
      {"ALIAS", 'C', 8, 0}, {"NAME", 'C', 12, 0}, {"PATH", 'C', 40, 0}, {"USER", 'C', 30, 0}, {"OPEN", 'C', 10, 0}};
  for (int i = 1; i <= 8; ++i) f.push_back({"INDF" + std::to_string(i), 'C', 12, 0});
  for (int i = 1; i <= 8; ++i) f.push_back({"INDK" + std::to_string(i), 'C', 60, 0});
  return f;
}

// The entries every start needs.
inline std::vector<Record> requiredEntries() {
  return {{{"ALIAS", "comp"}, {"NAME", "SOCIET"}, {"USER", "Societate"}},
          {{"ALIAS", "apl"}, {"NAME", "APLIC"}, {"USER", "Aplicatii"}},
          {{"ALIAS", "lst"}, {"NAME", "LISTE"}, {"USER", "Catalog liste"}},
          {{"ALIAS", "tmp"}, {"PATH", "TMP"}, {"USER", "Temporare"}}};
}

class World : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only what this world registers: a family another test of the program
    // registered (the screens' colour loader, say) is not part of it.
    rt::xpr::clearRegistrations();
    rt::xpr::registerRuntimeFunctions();
    startup::RegisterStartup();
    startup::useTestEndHooks(&out_);
    auto b = std::make_unique<rt::term::HeadlessBackend>();
    backend_ = b.get();
    rt::term::installConsole(std::make_unique<rt::term::Console>(std::move(b)));
    editors::setViewerStandIn({});
    // The test databases have no colour table: the palettes stay as the
    // test set them.
    ui::setColourLoadStandIn([](const std::string&, const std::string&) {});
    startup::areas().closeAll();
    startup::areas().setNetErr(false);
    scope_ = std::make_unique<rt::xpr::PrivateScope>();
    scope_->declare("Y_APPLCODE", rt::xpr::Value::text("B"));
    scope_->declare("APELBAT", rt::xpr::Value::logical(true));
    std::filesystem::create_directories(dir_.path() / "TMP");
  }
  void TearDown() override {
    startup::useTestEndHooks();   // the output collected here ends with this test
    startup::setIdleStandIn({});  // a test's look at the waits is its own
    ui::setWatchKeyStandIn({});
    editors::setViewerStandIn({});  // and so is one for the text viewer
    ui::setColourLoadStandIn({});
    startup::areas().closeAll();
    rt::xpr::setErrorHandler({});
    scope_.reset();
    rt::term::installConsole(nullptr);
  }

  std::string db() const { return dir_.path().string() + "/"; }

  // Back to the state before the start-up, for a test that starts again.
  void restart() {
    out_.clear();
    startup::resetStartupState();
    startup::areas().closeAll();
    rt::xpr::resetVariables();
    scope_ = std::make_unique<rt::xpr::PrivateScope>();
    scope_->declare("Y_APPLCODE", rt::xpr::Value::text("B"));
    scope_->declare("APELBAT", rt::xpr::Value::logical(true));
  }

  // FILES.DBF with the required entries first (unless told) and `extra`,
  // and the application table with code B.
  void buildDatabase(const std::vector<Record>& extra, bool withRequired = true) {
    std::vector<Record> all = withRequired ? requiredEntries() : std::vector<Record>{};
    all.insert(all.end(), extra.begin(), extra.end());
    makeTable(db() + "FILES.DBF", catalogueFields(), all);
    makeTable(db() + "APLIC.DBF", {{"CODE", 'C', 1, 0}, {"NAME", 'C', 30, 0}, {"COLOR", 'C', 8, 0}},
              {{{"CODE", "B"}, {"NAME", "Situatii"}, {"COLOR", "CULORI"}}});
  }

  // Y_BEGIN; a fatal end is returned as the exit code (-1: started).
  int begin() {
    try {
      startup::Y_BEGIN(db(), {}, false);
      return -1;
    } catch (const startup::ProgramEnd& e) {
      return e.exitCode;
    }
  }

  std::string slotVarText(const char* array, int slot) {
    rt::xpr::VarCell c = rt::xpr::findVariable(array);
    if (!c || !c->isArray() || slot < 1 || slot > static_cast<int>(c->arr()->size())) return "<none>";
    const rt::xpr::Value& v = (*c->arr())[static_cast<size_t>(slot - 1)];
    return v.isText() ? v.str() : "<nil>";
  }

  testsupport::TempDir dir_;
  std::string out_;
  rt::term::HeadlessBackend* backend_ = nullptr;
  std::unique_ptr<rt::xpr::PrivateScope> scope_;
  rt::xpr::ScopedSettings settings_;
};

}  // namespace starttest

namespace startup {
inline std::string detail_trim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}
inline std::string detail_upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace startup
