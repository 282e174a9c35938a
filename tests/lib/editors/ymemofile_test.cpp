// The file entry points: Y_EDITFILE writes back only a saved text of
// acceptable length, and Y_VIEWFILE ends with Enter as .T.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "editors/ymemo.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "support/tempdir.hpp"
#include "tests/lib/ui/ui_fixture.hpp"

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

// Saving replaces the file, yet it keeps its access rights and its owner
// (the owner only where this user may give it: as root), and a symbolic
// link stays a link to the file that was edited.
TEST_F(FileEntryTest, EditFileKeepsTheFilesModeOwnerAndLink) {
  namespace fs = std::filesystem;
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    mode_t mode;
    bool otherOwner;
    bool throughLink;
  };
  const Case cases[] = {
      {"rights 0640", 0640, false, false},
      {"rights 0604", 0604, false, false},
      {"another owner", 0660, true, false},
      {"through a link", 0640, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.otherOwner && !root) continue;
    write("nota\r\n");
    ASSERT_EQ(::chmod(name.c_str(), c.mode), 0);
    if (c.otherOwner) { ASSERT_EQ(::chown(name.c_str(), 4321, 4322), 0); }
    std::string edited = name;
    if (c.throughLink) {
      edited = dir.file("LINK.TXT");
      fs::remove(edited);
      fs::create_symlink(name, edited);
    }
    backend->pushKey('A', 10);
    backend->pushKey(key::kCtrlW, 10);
    rt::xpr::evaluateText("Y_EDITFILE('" + edited + "', 'Notite', 79, 66, '')");
    EXPECT_EQ(readAll(name), "Aota\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    if (c.otherOwner) {
      EXPECT_EQ(st.st_uid, 4321u);
      EXPECT_EQ(st.st_gid, 4322u);
    }
    if (c.throughLink) { EXPECT_TRUE(fs::is_symlink(edited)); }
  }
}

TEST_F(FileEntryTest, ViewFileEndsWithEnter) {
  write("rind 1\r\nrind 2\r\n");
  backend->pushKey(key::kEnter, 10);
  EXPECT_TRUE(rt::xpr::evaluateText("Y_VIEWFILE('" + name + "', 'Lista', 80, 66, 'V')").logical());
  backend->pushKey(key::kEsc, 10);
  EXPECT_FALSE(rt::xpr::evaluateText("Y_VIEWFILE('" + name + "', 'Lista', 80, 66, 'V')").logical());
}

}  // namespace
