// A small library database for the record modules: the company, applications
// and state tables in a temporary folder, work areas bound to the expression
// language, and stand-ins for the start-up module's Y_USEALIAS /
// Y_CLOSEALIAS (open <ALIAS>.DBF of the folder; "absent" aliases fail) and
// an end that throws EndCalled so a fatal end is seen (typed and by name).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workareas.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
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
  std::set<std::string> refused;  // aliases whose open fails
  int opens = 0;
};
inline RecEnv& env() {
  static RecEnv e;
  return e;
}

inline std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

inline Value useAliasStub(rt::xpr::Args& a) {
  std::string alias = upper(a[1].str());
  if (env().refused.count(alias)) return Value::logical(false);
  if (env().areas->areaOf(alias) > 0) {
    env().areas->select(alias);
    return Value::logical(true);
  }
  ++env().opens;
  bool readOnly = a[3].isText() && a[3].str().find('R') != std::string::npos;
  auto st = env().areas->use(env().areas->freeArea(), env().dir + "/" + alias + ".DBF", alias, 0, readOnly);
  if (st.ok() && a[2].isArray()) a[2].arr()->push_back(Value::array({Value::text(alias)}));
  return Value::logical(st.ok());
}

inline Value closeAliasStub(rt::xpr::Args& a) {
  std::string alias = upper(a[1].str());
  if (!a[2].isArray()) return Value();
  auto& save = *a[2].arr();
  for (auto it = save.begin(); it != save.end(); ++it) {
    if (it->isArray() && upper((*it->arr())[0].str()) == alias) {
      int area = env().areas->areaOf(alias);
      if (area > 0) env().areas->closeArea(area);
      save.erase(it);
      break;
    }
  }
  return Value();
}

inline void endStandIn(int level, const Value& message, const Value&) {
  throw EndCalled{level, message.isText() ? message.str() : ""};
}

inline Value endStub(rt::xpr::Args& a) {
  endStandIn(a[1].isNumber() ? static_cast<int>(a[1].num()) : 0, a[2], a[3]);
  return Value();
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
    env() = RecEnv{dir_.path().string(), areas_.get(), {}, 0};
    rt::xpr::overrideFunction("Y_USEALIAS", useAliasStub);
    rt::xpr::overrideFunction("Y_CLOSEALIAS", closeAliasStub);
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
    rt::xpr::resetVariables();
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

  testsupport::TempDir dir_;
  std::unique_ptr<rt::dbf::WorkAreas> areas_;
  rt::dbf::WorkAreas* previous_ = nullptr;
  rt::dbf::WorkAreas* previousStartupAreas_ = nullptr;
  rt::xpr::NativeFn previousEnd_ = nullptr;
};

}  // namespace rectest
