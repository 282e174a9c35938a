// The web fetch against a server of the test's own on 127.0.0.1: a body into
// a text and into a file, a failed fetch that leaves the old file, a server
// that never answers (the time limit stops it), and addresses that are never
// handed to the downloader.
#include "tools/webget.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "lib/tools/tools_calls.hpp"
#include "support/http_server.hpp"
#include "support/tempdir.hpp"

namespace {

using rt::xpr::Value;
using toolstest::call;
using toolstest::num;
using toolstest::text;

class WebFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's server is local: no proxy of the machine may stand between.
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  }
  testsupport::HttpServer server{
      {{"/curs.xml", "<curs>4.97</curs>\r\n"}, {"/gol", ""}, {"/mare", std::string(100000, 'x')}}};
  testsupport::TempDir dir;
};

TEST_F(WebFetch, ABodyComesIntoATextOrAFile) {
  Value body = call("HTTPGET", {text(server.address("/curs.xml").c_str())});
  ASSERT_TRUE(body.isText()) << call("HTTPERROR").str();
  EXPECT_EQ(body.str(), "<curs>4.97</curs>\r\n");
  EXPECT_EQ(call("HTTPERROR").str(), "");
  EXPECT_EQ(call("HTTPGET", {text(server.address("/gol").c_str()), num(5)}).str(), "");

  const std::string file = dir.write("CURS.XML", "vechi");
  EXPECT_TRUE(
      call("HTTPGETFILE", {text(("  " + server.address("/curs.xml") + " ").c_str()), text(file.c_str())}).logical());
  EXPECT_EQ(dir.read("CURS.XML"), "<curs>4.97</curs>\r\n");
  // A page the server does not have: the file keeps what it held, and no
  // stray file is left beside it.
  EXPECT_FALSE(call("HTTPGETFILE", {text(server.address("/lipsa").c_str()), text(file.c_str())}).logical());
  EXPECT_EQ(dir.read("CURS.XML"), "<curs>4.97</curs>\r\n");
  EXPECT_NE(call("HTTPERROR").str().find("wget: cod 8"), std::string::npos) << call("HTTPERROR").str();
  EXPECT_TRUE(call("HTTPGET", {text(server.address("/lipsa").c_str())}).isNil());
  std::size_t files = 0;
  for (auto it = std::filesystem::directory_iterator(dir.path()); it != std::filesystem::directory_iterator(); ++it)
    ++files;
  EXPECT_EQ(files, 1u);
}

// An answer longer than the caller allows is refused as such and leaves
// nothing behind: the old file stays, no stray file beside it.
TEST_F(WebFetch, AnAnswerLongerThanAllowedIsRefused) {
  const std::string file = dir.write("MARE.XML", "vechi");
  const std::pair<std::uintmax_t, tools::WebFetchStatus> cases[] = {
      {1000, tools::WebFetchStatus::kTooLarge},
      {99999, tools::WebFetchStatus::kTooLarge},
      {100000, tools::WebFetchStatus::kDone},
      {0, tools::WebFetchStatus::kDone},  // no limit
  };
  for (const auto& [limit, status] : cases) {
    dir.write("MARE.XML", "vechi");
    const tools::WebFetchResult r = tools::fetchAddress(server.address("/mare"), file, 30, limit);
    EXPECT_EQ(r.status, status) << limit;
    EXPECT_EQ(dir.read("MARE.XML"), status == tools::WebFetchStatus::kDone ? std::string(100000, 'x') : "vechi")
        << limit;
    std::size_t files = 0;
    for (auto it = std::filesystem::directory_iterator(dir.path()); it != std::filesystem::directory_iterator(); ++it)
      ++files;
    EXPECT_EQ(files, 1u) << limit;
  }
}

TEST_F(WebFetch, AServerThatNeverAnswersIsLeftAtTheLimit) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(call("HTTPGET", {text(server.address("/tacere").c_str()), num(1)}).isNil());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_NE(call("HTTPERROR").str().find("cod -1"), std::string::npos) << call("HTTPERROR").str();
}

TEST_F(WebFetch, OnlyPlainWebAddressesReachTheDownloader) {
  const std::string file = dir.write("X.TXT", "pastrat");
  for (const char* address :
       {"ftp://127.0.0.1/x", "file:///etc/passwd", "-O/tmp/x http://a", "http://a b/", "http://a/\nx", "http://"}) {
    EXPECT_TRUE(call("HTTPGET", {text(address)}).isNil()) << address;
    EXPECT_NE(call("HTTPERROR").str().find("Adresa web nepermisa"), std::string::npos) << address;
    EXPECT_FALSE(call("HTTPGETFILE", {text(address), text(file.c_str())}).logical()) << address;
  }
  EXPECT_EQ(dir.read("X.TXT"), "pastrat");
  EXPECT_EQ(tools::fetchAddress("gopher://a/", file, 5).status, tools::WebFetchStatus::kRefusedAddress);
  // Wrong types are the language's argument error.
  EXPECT_EQ(toolstest::errorCodeOf("HTTPGET", {num(5)}), rt::xpr::kGenArgument);
  EXPECT_EQ(toolstest::errorCodeOf("HTTPGETFILE", {text("http://a/"), Value()}), rt::xpr::kGenArgument);
}

}  // namespace
