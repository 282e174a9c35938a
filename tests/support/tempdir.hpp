// A temporary directory for one test: created empty, removed with everything
// in it when the object goes away. Tests build their databases in it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / name as a string, for the APIs that take texts.
  std::string file(std::string_view name) const;
  // Writes bytes to path()/name, creating folders on the way; returns the path.
  std::string write(std::string_view name, std::string_view bytes) const;
  // Whole content of path()/name; empty when the file is missing.
  std::string read(std::string_view name) const;
  // Copies a file of the shared xBase reference fixtures into the directory.
  std::string copyFixture(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

// The folder of the reference files written by another xBase engine.
std::filesystem::path fixturesDir();

}  // namespace testsupport
