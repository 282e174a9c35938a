// The demo database's data files: each table has exactly the columns its
// field definitions imply, so the engine opens them without a rebuild.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "definitions/defcodes.hpp"
#include "runtime/dbf/table.hpp"
#include "support/demodb.hpp"
#include "support/tempdir.hpp"

namespace {

namespace dbf = rt::dbf;

std::string trimmed(std::string_view s) {
  const size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? "" : std::string(s.substr(0, e + 1));
}

TEST(DemoDefinitions, EveryDataFileTableMatchesItsFieldDefinitions) {
  testsupport::TempDir dir;
  const std::string db = testsupport::buildDemoDatabase(dir) + "/";
  std::unique_ptr<dbf::Table> cmps;
  ASSERT_TRUE(dbf::Table::Open(db + "CMPS.DBF", {true, true}, &cmps).ok());
  std::map<std::string, std::vector<definitions::FieldShape>> fields;  // by file code, in COMP order
  for (std::uint32_t r = 1; r <= cmps->recCount(); ++r) {
    cmps->goTo(r);
    // Deleted records still count in recCount; taking one in would add a column the table need not
    // have.
    if (cmps->deleted()) continue;
    const std::string comp(cmps->getString(cmps->fieldPos("COMP")));
    // The first two characters of COMP are the file code, so "J_01" is filed under "J_".
    fields[comp.substr(0, 2)].push_back({comp, std::string(cmps->getString(cmps->fieldPos("TIP"))),
                                         static_cast<int>(cmps->getNumber(cmps->fieldPos("LGE"))),
                                         static_cast<int>(cmps->getNumber(cmps->fieldPos("LGZ")))});
  }
  const std::map<std::string, std::string> tables = {{"J_", "NOTE.DBF"}, {"P_", "PART.DBF"}};
  ASSERT_EQ(fields.size(), tables.size());
  for (auto& [code, list] : fields) {
    // Records come in physical order, while the comparison below goes by position and needs code
    // order.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.code < b.code; });
    std::unique_ptr<dbf::Table> t;
    ASSERT_TRUE(dbf::Table::Open(db + tables.at(code), {true, true}, &t).ok()) << code;
    const auto layout = definitions::tableLayout(list);
    // Must stop on a mismatch, or the loop could index past the end of layout.
    ASSERT_EQ(t->fieldCount(), static_cast<int>(layout.size())) << code;
    for (int p = 1; p <= t->fieldCount(); ++p) {
      const auto& c = layout[static_cast<size_t>(p - 1)];
      const dbf::FieldInfo& f = t->field(p);
      EXPECT_EQ(trimmed(f.name), c.name) << code;
      EXPECT_EQ(f.type, c.type) << c.name;
      // Memo and date widths are left out: the layout gives a memo width 0, whatever length the
      // table stores for it.
      if (c.type != 'M' && c.type != 'D') {
        EXPECT_EQ(f.len, c.width) << c.name;
      }
      EXPECT_EQ(f.dec, c.decimals) << c.name;
    }
  }
}

}  // namespace
