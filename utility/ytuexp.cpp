#include "utility/ytuexp.hpp"

#include "runtime/xpr/registry.hpp"
#include "ui/ymes.hpp"
#include "utility/ytupack.hpp"

namespace utility {

bool openImportExport(const std::string& dbDir) {
  ui::beepKey();
  return true;
}

void RegisterImportExport() {}

}  // namespace utility
