// The file entry points: Y_EDITFILE writes back only a saved text of
// acceptable length, and Y_VIEWFILE ends with Enter as .T.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "editors/ymemo.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "support/tempdir.hpp"
#include "tests/ui/ui_fixture.hpp"

namespace {

namespace key = rt::term::key;
using rt::xpr::Value;

std::string readAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class FileEntryTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    editors::RegisterMemo();
    name = dir.file("NOTE.TXT");
  }
  void write(const std::string& text) { std::ofstream(name, std::ios::binary) << text; }
  testsupport::TempDir dir;
  std::string name;
};

TEST_F(FileEntryTest, EditFileWritesOnlyASavedTextOfAcceptableLength) {
  struct Case {
    std::string before;
    std::vector<int> keys;
    std::string after;
  };
  std::string big(70000, 'x');
  const Case cases[] = {
      {"nota\r\n", {'A', key::kEsc}, "nota\r\n"},
      {"nota\r\n", {'A', key::kCtrlW}, "Aota\r\n"},  // no insert: A replaces n
      {big, {'A', key::kCtrlW, key::kEsc}, big},  // refused with a message that waits for a key
  };
  for (const Case& c : cases) {
    write(c.before);
    for (int k : c.keys) backend->pushKey(k, k == key::kEsc && c.keys.size() == 3 ? 3000 : 10);
    rt::xpr::evaluateText("Y_EDITFILE('" + name + "', 'Notite', 79, 66, '')");
    EXPECT_EQ(readAll(name) == c.after, true) << c.keys.size();
  }
  EXPECT_FALSE(std::filesystem::exists(name + ".~~~"));
}

TEST_F(FileEntryTest, ViewFileEndsWithEnter) {
  write("rind 1\r\nrind 2\r\n");
  backend->pushKey(key::kEnter, 10);
  EXPECT_TRUE(rt::xpr::evaluateText("Y_VIEWFILE('" + name + "', 'Lista', 80, 66, 'V')").logical());
  backend->pushKey(key::kEsc, 10);
  EXPECT_FALSE(rt::xpr::evaluateText("Y_VIEWFILE('" + name + "', 'Lista', 80, 66, 'V')").logical());
}

}  // namespace
