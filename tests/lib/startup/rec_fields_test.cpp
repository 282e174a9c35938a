// Record fields read as values through the one conversion of the table
// engine: texts trimmed when asked, numbers with their shape, and a memo
// that cannot be read raising the read error instead of an empty text a
// later write would store over the real one.
#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/dbf/table.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "startup/rec_int.hpp"
#include "support/tempdir.hpp"

namespace {

using rt::xpr::Value;

TEST(RecordFields, ValuesOfEveryKindAndAnUnreadableMemo) {
  testsupport::TempDir dir;
  std::string path = dir.file("NOTE.DBF");
  ASSERT_TRUE(rt::dbf::Table::Create(path, {{"COD", 'C', 6, 0}, {"SUMA", 'N', 8, 2}, {"TEXT", 'M', 10, 0}}).ok());
  {
    std::unique_ptr<rt::dbf::Table> t;
    ASSERT_TRUE(rt::dbf::Table::Open(path, {.shared = false, .readOnly = false}, &t).ok());
    ASSERT_TRUE(t->appendBlank().ok());
    EXPECT_TRUE(t->putString(1, "ab").ok());
    EXPECT_TRUE(t->putNumber(2, 12.5).ok());
    ASSERT_TRUE(t->putMemo(3, "un text lung").ok());
    ASSERT_TRUE(t->close().ok());
  }
  std::unique_ptr<rt::dbf::Table> t;
  ASSERT_TRUE(rt::dbf::Table::Open(path, {.shared = true, .readOnly = true}, &t).ok());
  t->goTop();
  struct Case {
    const char* field;
    bool trim;
    const char* shown;
  };
  for (Case c : {Case{"COD", false, "ab    "}, Case{"COD", true, "ab"}, Case{"SUMA", false, "   12.50"},
                 Case{"TEXT", false, "un text lung"}}) {
    Value v = startup::rec::fieldValue(*t, c.field, c.trim);
    EXPECT_EQ(rt::xpr::displayValue(v), c.shown) << c.field;
  }
  EXPECT_TRUE(t->close().ok());
  // The memo file cut after its header: the text's block is gone.
  std::filesystem::resize_file(dir.file("NOTE.DBT"), 512);
  ASSERT_TRUE(rt::dbf::Table::Open(path, {.shared = true, .readOnly = true}, &t).ok());
  t->goTop();
  EXPECT_THROW(startup::rec::fieldValue(*t, "TEXT"), rt::xpr::Error);
}

}  // namespace
