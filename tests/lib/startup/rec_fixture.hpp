// A small library database for the record modules: the company, applications
// and state tables in a temporary folder, each one in the catalogue as it is
// made (alias = its name), work areas bound to the expression language and
// to the start-up module, which opens and closes them by alias, and an end
// that throws EndCalled so a fatal end is seen (typed and by name).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workareas.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "support/tempdir.hpp"

namespace rectest {

using rt::xpr::Value;

struct EndCalled {
  int level;
  std::string message;
};

struct RecEnv {
  std::string dir;
  rt::dbf::WorkAreas* areas = nullptr;
};
inline RecEnv& env() {
  static RecEnv e;
  return e;
}

inline std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

inline void endStandIn(int level, const Value& message, const Value&) {
  throw EndCalled{level, message.isText() ? message.str() : ""};
}

inline Value endStub(rt::xpr::Args& a) {
  endStandIn(a[1].isNumber() ? static_cast<int>(a[1].num()) : 0, a[2], a[3]);
  return Value();
}

// For a table in the catalogue whose file is missing: every open tries for
// its budget and then asks " Reluare " / " Abandon "; the keys answer
// " Abandon " to the next `opens` of those questions.
inline void abandonOpens(rt::term::HeadlessBackend& backend, int opens) {
  for (int i = 0; i < opens; ++i) {
    backend.pushKey(rt::term::key::kRight, 15000);
    backend.pushKey(rt::term::key::kEnter);
  }
}

using Row = std::map<std::string, Value>;

class RecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::xpr::registerRuntimeFunctions();
    rt::dbf::registerTableFunctions();
    areas_ = std::make_unique<rt::dbf::WorkAreas>();
    previous_ = rt::dbf::installExpressionBinding(areas_.get());
    // The start-up module's locks and appends work on the same areas.
    previousStartupAreas_ = startup::setAreas(areas_.get());
    env() = RecEnv{dir_.path().string(), areas_.get()};
    // Tables open shared, as after the start-up.
    rt::xpr::settings().exclusive = false;
    {
      // The start-up module's own functions, in place of a stand-in an
      // earlier test left under one of their names.
      rt::xpr::OverrideScope replacing;
      startup::RegisterStartup();
    }
    const rt::xpr::RegisteredFunction* end = rt::xpr::findFunction("Y_END");
    previousEnd_ = end ? end->fn : nullptr;
    rt::xpr::overrideFunction("Y_END", endStub);
    startup::setEndStandIn(endStandIn);
  }
  void TearDown() override {
    // The stub that throws goes with this test: the next one finds the Y_END
    // it had, or one that comes back, which every caller takes as none.
    rt::xpr::overrideFunction("Y_END", previousEnd_ ? previousEnd_ : [](rt::xpr::Args&) { return rt::xpr::Value(); });
    startup::setEndStandIn({});
    areas_->closeAll();
    startup::setAreas(previousStartupAreas_);
    rt::dbf::installExpressionBinding(previous_);
  }

  // Creates <name>.DBF with the fields and rows given.
  void makeTable(const std::string& name, const std::vector<rt::dbf::FieldSpec>& fields,
                 const std::vector<Row>& rows) {
    std::string path = dir_.file(name + ".DBF");
    ASSERT_TRUE(rt::dbf::Table::Create(path, fields).ok());
    std::unique_ptr<rt::dbf::Table> t;
    ASSERT_TRUE(rt::dbf::Table::Open(path, rt::dbf::OpenOptions{false, false}, &t).ok());
    for (const Row& row : rows) {
      ASSERT_TRUE(t->appendBlank().ok());
      for (const auto& [field, value] : row) {
        int pos = t->fieldPos(field);
        ASSERT_GT(pos, 0) << field;
        if (value.isNumber()) EXPECT_TRUE(t->putNumber(pos, value.num()).ok());
        else if (value.isDate()) EXPECT_TRUE(t->putDate(pos, value.julian()).ok());
        else if (value.isLogical()) EXPECT_TRUE(t->putLogical(pos, value.logical()).ok());
        else if (t->field(pos).type == 'M') ASSERT_TRUE(t->putMemo(pos, value.str()).ok());
        else EXPECT_TRUE(t->putString(pos, value.str()).ok());
      }
    }
    ASSERT_TRUE(t->close().ok());
    catalogue(name);
  }

  // Puts table `name` of the folder (or of its subfolder `sub`) into the
  // catalogue under the alias `name`: at the slot FIL_<name> already holds
  // (a test may have set the slot's access mode or display name there),
  // else at a new slot.
  void catalogue(const std::string& name, const std::string& sub = "") {
    static const char* const kArrays[] = {"Y_FILEPATHES", "Y_FILENAMES", "Y_INDEXFILES", "Y_USERNAMES",
                                          "Y_FILEKEY",    "Y_ACCESMODE", "Y_LOGKEY"};
    auto array = [](const char* a) {
      rt::xpr::VarCell c = rt::xpr::findVariable(a);
      if (!c || !c->isArray()) {
        rt::xpr::declarePublic(a, Value::array());
        c = rt::xpr::findVariable(a);
      }
      return c->arr();
    };
    std::size_t size = 0;
    for (const char* a : kArrays) size = std::max(size, array(a)->size());
    int slot = startup::slotOf(name);
    if (slot < 1) slot = static_cast<int>(size) + 1;
    size = std::max(size, static_cast<std::size_t>(slot));
    for (const char* a : kArrays) array(a)->resize(size);
    std::size_t i = static_cast<std::size_t>(slot - 1);
    std::string dir = dir_.path().string() + "/" + (sub.empty() ? "" : sub + "/");
    (*array("Y_FILEPATHES"))[i] = Value::text(dir);
    (*array("Y_FILENAMES"))[i] = Value::text(dir + name);
    if (!(*array("Y_USERNAMES"))[i].isText()) (*array("Y_USERNAMES"))[i] = Value::text(name);
    if (!(*array("Y_ACCESMODE"))[i].isText()) (*array("Y_ACCESMODE"))[i] = Value::text("W");
    rt::xpr::declarePublic("FIL_" + name, Value::number(slot));
  }

  void makeState(const std::string& descr) {
    makeTable("STAT",
              {{"DATA", 'D', 8, 0}, {"ARHDATA", 'D', 8, 0}, {"STARE", 'C', 10, 0}, {"CONFIG", 'C', 10, 0},
               {"DESCR", 'M', 10, 0}, {"NB_UPD", 'N', 3, 0}},
              {{{"DESCR", Value::text(descr)}, {"STARE", Value::text("DESCHIS")}, {"CONFIG", Value::text("CFG")},
                {"DATA", Value::date(2460311)}}});
  }

  void makeApl(const std::vector<Row>& rows) {
    makeTable("APL",
              {{"CODE", 'C', 3, 0}, {"NAME", 'C', 30, 0}, {"EXE_FILE", 'C', 12, 0}, {"COLOR", 'C', 8, 0},
               {"OPT", 'C', 20, 0}, {"V", 'C', 10, 0}, {"PW1", 'C', 10, 0}, {"PW2", 'C', 10, 0},
               {"NB_UPD", 'N', 3, 0}},
              rows);
  }

  void makeComp(const std::vector<Row>& rows) {
    std::vector<rt::dbf::FieldSpec> f;
    for (const char* n : {"SH_NAME", "LG_NAME", "COD_FISCAL", "COD_REGCOM", "COD_CAEN", "TELEFON", "LOCALITATE",
                          "JUDET", "SECTOR", "STRADA", "NR", "BLOC", "SCARA", "AP", "COD_POSTAL", "TIT1", "TIT2",
                          "TIT3", "NAME1", "NAME2", "NAME3"})
      f.push_back({n, 'C', 30, 0});
    makeTable("COMP", f, rows);
  }

  rt::xpr::ScopedSettings settings_;
  testsupport::TempDir dir_;
  std::unique_ptr<rt::dbf::WorkAreas> areas_;
  rt::dbf::WorkAreas* previous_ = nullptr;
  rt::dbf::WorkAreas* previousStartupAreas_ = nullptr;
  rt::xpr::NativeFn previousEnd_ = nullptr;
};

}  // namespace rectest
