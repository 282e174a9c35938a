// The demo layouts the test tables are made from are the demo database's own:
// every table the demo builder writes at the top of the demo has, field by
// field, the layout the helper reads, and an unknown table is an error.
#include "support/demo_layouts.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "support/demodb.hpp"
#include "support/tempdir.hpp"

namespace {

namespace dbf = rt::dbf;

TEST(DemoLayouts, EveryBuiltTableHasTheLayoutTheHelperReads) {
  testsupport::TempDir dir;
  const std::string db = testsupport::buildDemoDatabase(dir);
  int tables = 0;
  for (const auto& e : std::filesystem::directory_iterator(db)) {
    if (e.path().extension() != ".DBF") continue;
    const std::string name = e.path().filename().string();
    SCOPED_TRACE(name);
    std::unique_ptr<dbf::Table> t;
    ASSERT_TRUE(dbf::Table::Open(e.path().string(), {true, true}, &t).ok());
    const testsupport::DemoLayout& layout = testsupport::demoLayout(name);
    ASSERT_EQ(t->fieldCount(), static_cast<int>(layout.fields.size()));
    for (int p = 1; p <= t->fieldCount(); ++p) {
      const dbf::FieldSpec& want = layout.fields[static_cast<size_t>(p - 1)];
      EXPECT_EQ(t->field(p).name, want.name);
      EXPECT_EQ(t->field(p).type, want.type) << want.name;
      EXPECT_EQ(t->field(p).len, want.len) << want.name;
      EXPECT_EQ(t->field(p).dec, want.dec) << want.name;
    }
    if (!layout.indexFile.empty()) {
      EXPECT_TRUE(std::filesystem::exists(db + "/" + layout.indexFile)) << layout.indexFile;
    }
    ++tables;
  }
  EXPECT_GE(tables, 20);
  EXPECT_EQ(testsupport::demoLayout("cmps").indexKey, "COMP");
  EXPECT_EQ(&testsupport::demoLayout("CMPS"), &testsupport::demoLayout("CMPS.DBF"));
  EXPECT_THROW(testsupport::demoLayout("NOSUCH"), std::runtime_error);
}

}  // namespace
