/*
 * Holds the one process-wide Settings object and derives the date format in effect from its
 * dateFormat and century.
 */
#include "runtime/xpr/settings.hpp"

namespace rt::xpr {

Settings& settings() {
  static Settings instance;
  return instance;
}

std::string Settings::effectiveDateFormat() const {
  std::string out = dateFormat;
  // The four-letter year is looked for first, because "yy" would also match inside it.
  std::size_t pos = out.find("yyyy");
  if (pos == std::string::npos) pos = out.find("YYYY");
  if (pos != std::string::npos) {
    if (!century) out.erase(pos, 2);
    return out;
  }
  pos = out.find("yy");
  if (pos == std::string::npos) pos = out.find("YY");
  if (pos != std::string::npos && century) out.insert(pos, out.substr(pos, 2));
  return out;
}

}  // namespace rt::xpr
