// A small HTTP server on 127.0.0.1 for the tests of the web fetch: it answers
// each GET from a table of paths, "404" for any other path, and never answers
// the path "/tacere" (a server that hangs). It runs on its own thread from
// construction to destruction; the port is chosen by the system.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class HttpServer {
 public:
  explicit HttpServer(std::map<std::string, std::string> bodies);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // "http://127.0.0.1:<port>" + path.
  std::string address(const std::string& path) const;

 private:
  void serve();

  std::map<std::string, std::string> bodies_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<int> silent_;  // connections left unanswered until the end
  std::thread thread_;
};

}  // namespace testsupport
