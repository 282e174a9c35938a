// The layouts of the demo database's tables, read from the same text
// sources (demo/*.txt) that the demobuild program builds the demo from, so
// a test table has every field the program's own tables have: code reading
// a field a hand-written subset forgot would find it missing unnoticed.
// Failures throw std::runtime_error naming the table or the line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/dbf/table.hpp"

namespace testsupport {

struct DemoLayout {
  std::string file;                        // "CMPS.DBF"
  std::vector<rt::dbf::FieldSpec> fields;  // in the order of the structure
  std::string indexFile, indexKey;         // the first index ("" when none)
};

// The layout of the demo table `name` ("CMPS" or "CMPS.DBF", any case).
// Throws when no demo source describes it.
const DemoLayout& demoLayout(std::string_view name);

// Its fields only.
inline const std::vector<rt::dbf::FieldSpec>& demoFields(std::string_view name) { return demoLayout(name).fields; }

}  // namespace testsupport
