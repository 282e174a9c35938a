// The workstation bridge against a fake watcher (a thread standing in for the
// companion program: it takes the request, reads the batch file and writes
// the result), the host's shell and program types.
#include "tools/oscmd.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "runtime/term/console.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "support/tempdir.hpp"
#include "runtime/xpr/compiler.hpp"
#include "tools/ytools.hpp"
#include "ui/ykeys.hpp"
#include "ui/userintf.hpp"

namespace {

using rt::xpr::Value;
namespace fs = std::filesystem;

// Binary mode keeps each CR LF as it was written, which the byte comparisons below need. A file
// that cannot be opened gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the watcher leaves as result: the tag found in the batch file with status 3, a tag with an
// old time, or no result file.
enum class Answer { kTag, kStaleTag, kNothing };

// Each test gets its own temporary folder, with TMP for batch and result files and SCAT for
// requests. The code under test runs on the test's thread and the watcher on a second one.
// request_, batch_ and tag_ are written by the watcher without a lock, so the tests read them
// after joining it.
class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::term::installConsole(std::make_unique<rt::term::Console>(std::make_unique<rt::term::HeadlessBackend>(25, 80)));
    rt::xpr::registerRuntimeFunctions();
    ui::RegisterUi();
    tools::RegisterTools();
    fs::create_directories(dir_.path() / "TMP");
    fs::create_directories(dir_.path() / "SCAT");
    tmp_ = dir_.path().string() + "/TMP/";
    scat_ = dir_.path().string() + "/SCAT/";
    // These numbers are positions in Y_FILEPATHES, counted from 1: FIL_TMP picks the first folder
    // and FIL_SCAT the second.
    rt::xpr::declarePublic("FIL_TMP", Value::number(1));
    rt::xpr::declarePublic("FIL_SCAT", Value::number(2));
    rt::xpr::declarePublic("Y_FILEPATHES", Value::array({Value::text(tmp_), Value::text(scat_)}));
    ::setenv("STATION", "07", 1);
    rt::xpr::declarePublic("V1", Value::text(""));
    // A Windows workstation that sees the server's folder as drive W:.
    ::setenv("W", dir_.path().c_str(), 1);
    ::setenv("Y_STOS", "WIN", 1);
  }
  void TearDown() override {
    // The flag must be set before the join: a watcher still waiting for a request would otherwise
    // never leave its loop, and the join would hang.
    stop_ = true;
    if (watcher_.joinable()) watcher_.join();
    ::unsetenv("STATION");
    ::unsetenv("W");
    ::unsetenv("Y_STOS");
    rt::term::installConsole(nullptr);
  }
  // The companion program: waits for the request, keeps both files' bytes
  // and answers as told.
  void watch(Answer answer, std::string base = "YT07", std::string listed = "") {
    // The arguments are captured by copy because the thread goes on after watch() has returned.
    watcher_ = std::thread([this, answer, base, listed] {
      std::string cmd = scat_ + base + ".CMD";
      while (!stop_ && !fs::exists(cmd)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (stop_) return;
      request_ = slurp(cmd);
      batch_ = slurp(tmp_ + base + ".BAT");
      // With the request gone, a second watcher started in the same test waits for a new one
      // instead of taking this one.
      fs::remove(cmd);
      // The directory list is written before the result, so it is already there when the result
      // shows up.
      if (!listed.empty()) std::ofstream(tmp_ + "DIR_07.TXT", std::ios::binary) << listed;
      std::smatch m;
      // The tag is the base name, a date with points and a time with colons. It is taken from the
      // batch because the test cannot know the time in advance. Without a match the watcher leaves
      // no answer.
      if (!std::regex_search(batch_, m, std::regex("echo (" + base + "-[0-9.]+-[0-9:]+:)%ERRORLEVEL%"))) return;
      tag_ = m[1];
      // The blank before CR LF is what the shell's echo writes when a blank stands before the
      // redirection sign.
      std::string text = answer == Answer::kTag ? tag_ + "3 \r\n" : "YT07-2020.01.01-00:00:00:0 \r\n";
      if (answer == Answer::kNothing) return;
      std::ofstream(tmp_ + base + ".TMP", std::ios::binary) << text;
      // The result is written under another name and then renamed, so a reader waiting for .REZ
      // does not find it half written.
      fs::rename(tmp_ + base + ".TMP", tmp_ + base + ".REZ");
    });
  }
  bool run(std::optional<double> wait, std::string* result) {
    return tools::runOnWorkstation("YT", "notepad.exe /WAIT C:\\a b\\x.txt", "Editare & lista 100%", wait, result,
                                   false);
  }

  testsupport::TempDir dir_;
  std::string tmp_, scat_;
  std::thread watcher_;
  std::atomic<bool> stop_{false};
  std::string request_, batch_, tag_;
};

TEST_F(Bridge, BatchAndRequestBytesAndTheTaggedResult) {
  watch(Answer::kTag);
  std::string result;
  ASSERT_TRUE(run(std::nullopt, &result)) << result;
  // The join comes first because the comparisons below read strings that the watcher's thread has
  // written.
  watcher_.join();
  EXPECT_EQ(result, "3");
  // In the title, & and % have a meaning for the batch shell, so they appear as ^& and %%; the
  // command line itself goes in unchanged. The result path under the test folder is written as
  // drive W:.
  EXPECT_EQ(batch_, "@echo off\r\n"
                    "echo Ruleaza: Editare ^& lista 100%%\r\n"
                    "echo.\r\n"
                    "echo Asteptati ... nu inchideti fereastra de comanda !\r\n"
                    "echo.\r\n"
                    "notepad.exe /WAIT C:\\a b\\x.txt\r\n"
                    "\r\n"
                    "echo " + tag_ + "%ERRORLEVEL% >\"W:\\TMP\\YT07.REZ\"\r\n");
  EXPECT_EQ(request_,
            "[RUN]\r\nMODE=/MIN\r\nDIRECTORY=\r\nEXE=W:\\TMP\\YT07.BAT\r\nPARAMETERS=\r\n");
  // The call cleans up after itself.
  for (const char* f : {"YT07.BAT", "YT07.REZ", "YT07.~~~"}) EXPECT_FALSE(fs::exists(tmp_ + f)) << f;
}

TEST_F(Bridge, AStaleResultOrNoneFails) {
  watch(Answer::kStaleTag);
  std::string result;
  EXPECT_FALSE(run(std::nullopt, &result));
  EXPECT_EQ(result, "Rularea porgramului extern nu a decurs corect !");
  // The finished thread has to be joined before watch() assigns a new one: assigning over a
  // joinable std::thread ends the program.
  watcher_.join();
  watcher_ = {};
  watch(Answer::kNothing);
  EXPECT_FALSE(run(5, &result));
  EXPECT_EQ(result, "Timpul disponibil pentru asteptare a epuizat !");
  stop_ = true;
  // With the variables gone the request folder is no longer defined, so the call fails with its
  // own message and needs no watcher.
  rt::xpr::resetVariables();
  EXPECT_FALSE(run(5, &result));
  EXPECT_EQ(result, "scat -nedefinit in Catalogul fisierelor !");
}

TEST_F(Bridge, WorkstationFileLookupReadsTheDirectoryList) {
  struct Case {
    const char* listed;
    const char* expected;
  };
  const Case cases[] = {{"alta.txt\r\nX.TXT\r\n", ".T. "},
                        {"alta.txt\r\n", ".F. C:\\Date\\x.txt nu se gaseste in calea indicata !"}};
  for (const auto& c : cases) {
    // This lookup names its files by the station alone, 07.CMD and not YT07.CMD. The watcher
    // answers status 3 in both cases, so the verdict comes from the list and not from the status.
    watch(Answer::kTag, "07", c.listed);
    Value v = rt::xpr::evaluateText("Y_STFILEEX('C:\\Date\\x.txt', @V1)");
    watcher_.join();
    EXPECT_EQ(rt::xpr::displayValue(v) + " " + rt::xpr::findVariable("V1")->str(), c.expected);
    EXPECT_NE(batch_.find("dir \"C:\\Date\\x.txt\" /b >\"W:\\TMP\\DIR_07.TXT\""),
              std::string::npos)
        << batch_;
    // The list is deleted after use; otherwise the second case could find the name left by the
    // first.
    EXPECT_FALSE(fs::exists(tmp_ + "DIR_07.TXT"));
  }
}

TEST_F(Bridge, KeyboardAndLoopBlocks) {
  // Text gives one key per character, a number is a key code, and a nested array is opened in
  // place. Reading until 0 empties the key queue.
  rt::xpr::evaluateText("Y_KEYBOARD({'ab', 13, {27}})");
  std::vector<int> keys;
  for (int k = ui::xInkey(std::nullopt); k != 0; k = ui::xInkey(std::nullopt)) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<int>{'a', 'b', 13, 27}));
  // V1 goes 2, 4, 6, 8 and the loop stops once it is no longer under 7; the result is the last
  // value of the first block.
  EXPECT_EQ(rt::xpr::displayValue(rt::xpr::evaluateText("V1 := 0, LTRIM(STR(Y_LOOPBLOCK({|| V1 += 2}, {|| V1 < 7})))")), "8");
  // NIL instead of 1 shows that the condition is tested before the first run.
  EXPECT_EQ(rt::xpr::displayValue(rt::xpr::evaluateText("Y_LOOPBLOCK({|| 1}, {|| .F.})")), "NIL");
}

TEST(HostCommands, ShellStatusAndProgramTypes) {
  auto backend = std::make_unique<rt::term::HeadlessBackend>(25, 80);
  // The console takes ownership of the backend, so this plain pointer is valid while that console
  // stays installed, up to the last line of the test.
  rt::term::HeadlessBackend* keys = backend.get();
  rt::term::installConsole(std::make_unique<rt::term::Console>(std::move(backend)));
  testsupport::TempDir dir;
  EXPECT_EQ(tools::runHostCommand("exit 3", std::nullopt, false), 3);
  // Cleared, then a key awaited after the command while the terminal still
  // shows the command's output; the screen comes back.
  auto& con = rt::term::console();
  con.writeText(3, 0, "ecranul de dinainte", 0x07);
  // The key is queued before the call, because the call itself waits for it on this same thread.
  // No event left afterwards proves that it was taken.
  keys->pushKey('x', 1000);
  EXPECT_EQ(tools::runHostCommand("true", true, false), 0);
  EXPECT_EQ(keys->suspendedPrompts(), (std::vector<std::string>{"Apasati orice tasta..."}));
  EXPECT_EQ(keys->pendingEvents(), 0u);
  EXPECT_EQ(con.textAt(3, 0, 19), "ecranul de dinainte");
  EXPECT_FALSE(keys->suspended());
  // With -c, the shell puts the argument after the script into $0, so the path reaches it without
  // being quoted into the script.
  EXPECT_EQ(tools::runProgram({"/bin/sh", "-c", "echo x > \"$0\"", dir.file("out.txt")}), 0);
  EXPECT_EQ(dir.read("out.txt"), "x\n");
  // The recognised samples are 120 bytes long. DOS and Windows programs both begin with MZ, and
  // the sentence further in is what tells them apart. "MZ short" has the same start but is too
  // short to be classified.
  std::string dos = "MZ" + std::string(118, '\0');
  std::string win = "MZ" + std::string(60, '\0') + "This program cannot be run in DOS mode" + std::string(20, '\0');
  struct Case {
    std::string bytes;
    const char* type;
  };
  const Case cases[] = {{dos, "D"}, {win, "W"}, {"\x7f" "ELF" + std::string(116, '\0'), "L"},
                        {"MZ short", "U"}, {std::string(120, 'x'), "U"}};
  for (const auto& c : cases) EXPECT_EQ(tools::programType(dir.write("p.bin", c.bytes)), c.type) << c.type;
  EXPECT_EQ(tools::programType(dir.file("lipsa")), "U");
  rt::term::installConsole(nullptr);
}

}  // namespace
