// Index keys compiled through the expression language build the same indexes
// as the reference NTX files another xBase engine wrote for the same key
// texts: same keys, same record order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/dbf/key_expr.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "support/tempdir.hpp"
#include "tests/runtime/dbf/binding_support.hpp"

namespace rt::dbf {
namespace {

using testsupport::TempDir;

TEST(CompiledKeys, RebuildEveryReferenceIndexWithTheSameEntries) {
  bindingtest::RegisterFunctions();
  TempDir dir;
  dir.copyFixture("REFDRD.DBT");
  std::unique_ptr<Table> table;
  ASSERT_TRUE(Table::Open(dir.copyFixture("REFDRD.DBF"), OpenOptions{}, &table).ok());
  struct Case {
    const char* file;
    char type;
  };
  const Case kCases[] = {{"REFDRD1.NTX", 'C'}, {"REFDRD2.NTX", 'C'}, {"REFDRD3.NTX", 'C'},
                         {"REFDRD4.NTX", 'C'}, {"REFDRD5.NTX", 'N'}, {"REFDRD6.NTX", 'D'}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    std::unique_ptr<NtxIndex> ref;
    // Opening compiles the stored key text with the default evaluator.
    Status st = NtxIndex::Open(dir.copyFixture(c.file), *table, &ref);
    ASSERT_TRUE(st.ok()) << st.message;
    EXPECT_EQ(ref->keyType(), c.type);
    std::vector<NtxIndex::Entry> want, got;
    ASSERT_TRUE(ref->all(&want).ok());
    std::unique_ptr<NtxIndex> ours;
    st = NtxIndex::Create(dir.file(std::string("OUR") + c.file), *table, ref->keyText(), false, &ours);
    ASSERT_TRUE(st.ok()) << st.message;
    EXPECT_EQ(ours->keySize(), ref->keySize());
    EXPECT_EQ(ours->keyDec(), ref->keyDec());
    ASSERT_TRUE(ours->all(&got).ok());
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
      ASSERT_EQ(got[k].key, want[k].key) << "position " << k;
      ASSERT_EQ(got[k].recNo, want[k].recNo) << "position " << k;
    }
    // The key of each record as the compiled expression builds it matches
    // the key the other engine stored for that record.
    std::string key;
    for (size_t k = 0; k < want.size(); k += 97) {
      table->goTo(want[k].recNo);
      ASSERT_TRUE(ref->buildKey(*table, &key).ok());
      EXPECT_EQ(key, want[k].key) << "record " << want[k].recNo;
    }
  }
}

}  // namespace
}  // namespace rt::dbf
