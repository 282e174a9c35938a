// A headless screen with the window manager and the browse registered, and
// a table ACC (CONT C(6), DEN C(12), SUMA N(12,2), NB_UPD N(3)) with an NTX
// index on CONT, opened in work area 1 and bound to the expression language.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "entry/entry_int.hpp"
#include "entry/fscroll.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/workareas.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/settings.hpp"
#include "support/tempdir.hpp"
#include "tests/lib/ui/ui_fixture.hpp"
#include "ui/ykeys.hpp"

namespace browsetest {

using rt::xpr::Value;

struct Row {
  std::string cont, den;
  double suma;
};

class BrowseTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    rt::xpr::registerRuntimeFunctions();
    rt::dbf::registerTableFunctions();
    entry::RegisterEntry();
    rt::xpr::overrideFunction("Y_END", uitest::yEndStub);
    rt::xpr::settings().exclusive = false;
    previous_ = rt::dbf::installExpressionBinding(&areas_);
  }
  void TearDown() override {
    areas_.closeAll();
    rt::dbf::installExpressionBinding(previous_);
    UiTest::TearDown();
  }
  // Creates and opens ACC with the rows, indexed on CONT when `indexed`.
  void openTable(const std::vector<Row>& rows, bool indexed = true) {
    std::string path = dir_.file("ACC.DBF");
    ASSERT_TRUE(rt::dbf::Table::Create(path, {{"CONT", 'C', 6, 0}, {"DEN", 'C', 12, 0}, {"SUMA", 'N', 12, 2},
                                              {"NB_UPD", 'N', 3, 0}})
                    .ok());
    ASSERT_TRUE(areas_.use(1, path, "ACC", 0, false).ok());
    rt::dbf::Table& t = table();
    ASSERT_TRUE(t.lockFile());
    for (const auto& r : rows) {
      ASSERT_TRUE(t.appendBlank().ok());
      EXPECT_TRUE(t.putString(1, r.cont).ok());
      EXPECT_TRUE(t.putString(2, r.den).ok());
      EXPECT_TRUE(t.putNumber(3, r.suma).ok());
    }
    EXPECT_TRUE(t.commit().ok());
    if (indexed) {
      ASSERT_TRUE(rt::dbf::createIndex(t, dir_.file("ACC.NTX"), "CONT").ok());
    }
    EXPECT_TRUE(t.unlock().ok());
    t.goTop();
  }
  rt::dbf::Table& table() { return *areas_.table(1); }

  static Value block(const std::string& text) { return rt::xpr::compileBlock(text); }
  static Value column(const std::string& heading, const std::string& field, Value predicate = {}, Value order = {},
                      const std::string& flags = "", const std::string& filterText = "") {
    return entry::newFColumn(Value::text(heading), block("{|| " + field + "}"), {}, Value::text(flags), predicate,
                             Value::text(filterText), order, {}, {});
  }
  static Value predicate(const std::string& name) { return block("{|v, t| " + name + "(v, t)}"); }
  static Value prefix() { return block("{|v, t| v = t}"); }

  // A browse at rows 2..bottom over ACC; columns CONT (indexed when asked), DEN, SUMA.
  Value browse(int bottom, bool filters, bool indexed, int currentColumn = 1) {
    Value cols = Value::array({column("Cont  ", "CONT", filters ? prefix() : Value{}, indexed ? Value::number(1) : Value{}),
                               column("Denumire    ", "DEN", filters ? predicate("Y_FNAME") : Value{}),
                               column("        Suma", "SUMA", filters ? predicate("Y_FNUM") : Value{})});
    return entry::newFileWindow(Value::text(""), Value::number(2), Value::number(5), Value::number(bottom), {}, {}, {}, cols,
                                Value::array({Value::number(1), Value::number(currentColumn), {}, {}}));
  }
  // Creates and activates the browse, runs it, and leaves it on the screen.
  Value run(const Value& w) {
    if (ui::intOr(ui::el(w, ui::kWState), 0) == ui::kStateMade) ui::createWindow(w);
    ui::activateWindow(w);
    Value r = ui::runWindow();
    ui::deactivateWindow(false, true);
    return r;
  }
  // The texts of the data lines (the CONT column, trimmed).
  std::vector<std::string> shownAccounts(const Value& w) {
    std::vector<std::string> out;
    int top = ui::intOr(ui::el(w, ui::kWOriginRow), 0);
    int col = ui::intOr(ui::el(w, ui::kWOriginCol), 0);
    for (int i = 0; i < entry::dataLines(w); ++i) {
      std::string s = ui::trim(rt::term::console().textAt(top + i, col, 6));
      if (!s.empty()) out.push_back(s);
    }
    return out;
  }
  int row(const Value& w) { return ui::intOr(ui::el(entry::paramsOf(w), entry::kPRow), 0); }
  int hiRec(const Value& w) { return entry::workInt(w, entry::kKRecNo); }

  rt::xpr::ScopedSettings settings_;
  testsupport::TempDir dir_;
  rt::dbf::WorkAreas areas_;
  rt::dbf::WorkAreas* previous_ = nullptr;
};

inline std::vector<Row> numbered(int count, const std::function<Row(int)>& make) {
  std::vector<Row> rows;
  for (int i = 1; i <= count; ++i) rows.push_back(make(i));
  return rows;
}

}  // namespace browsetest
