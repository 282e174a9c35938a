#include "support/error_log.hpp"

#include "support/tempdir.hpp"

namespace testsupport {

const std::string& errorLogAside() {
  static const TempDir dir;
  static const std::string path = dir.file("error.log");
  return path;
}

}  // namespace testsupport
