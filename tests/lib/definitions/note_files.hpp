// The notes table of the rebuild tests as an outside program finds it:
// rows written with their memos and deleted marks, the index over them,
// the check that an index finds every row by its key, and the files a
// rebuild must never leave behind.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"

namespace notefiles {

struct Row {
  std::string code, text;
  double amount = 0;
  std::string memo;
  bool deleted = false;
  bool operator==(const Row&) const = default;
};

// Appends the rows to path (columns 1 code, 2 text, 3 amount, 4 memo), then
// builds the index indexPath on keyText over them.
inline void writeRows(const std::string& path, const std::vector<Row>& rows, const std::string& indexPath,
                      const std::string& keyText) {
  namespace dbf = rt::dbf;
  std::unique_ptr<dbf::Table> t;
  ASSERT_TRUE(dbf::Table::Open(path, {false, false}, &t).ok());
  for (const Row& r : rows) {
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->putString(1, r.code).ok());
    ASSERT_TRUE(t->putString(2, r.text).ok());
    ASSERT_TRUE(t->putNumber(3, r.amount).ok());
    if (!r.memo.empty()) {
      ASSERT_TRUE(t->putMemo(4, r.memo).ok());
    }
    if (r.deleted) {
      ASSERT_TRUE(t->deleteRecord().ok());
    }
  }
  ASSERT_TRUE(t->close().ok());
  ASSERT_TRUE(dbf::Table::Open(path, {false, false}, &t).ok());
  ASSERT_TRUE(dbf::createIndex(*t, indexPath, keyText).ok());
  ASSERT_TRUE(t->close().ok());
}

inline std::string trimmedKey(const std::string& s) {
  const size_t e = s.find_last_not_of(' ');
  return e == std::string::npos ? "" : s.substr(0, e + 1);
}

// "" when the index opens on t and holds exactly one key per row, each
// the row's code; else what is wrong.
inline std::string indexFault(const std::string& indexPath, rt::dbf::Table& t, const std::vector<Row>& rows) {
  namespace dbf = rt::dbf;
  std::unique_ptr<dbf::NtxIndex> ix;
  if (dbf::Status s = dbf::NtxIndex::Open(indexPath, t, &ix); !s.ok()) return "index: " + s.message;
  std::vector<dbf::NtxIndex::Entry> all;
  if (dbf::Status s = ix->all(&all); !s.ok()) return "index: " + s.message;
  if (all.size() != rows.size()) return "index of " + std::to_string(all.size()) + " keys";
  for (const auto& e : all)
    if (e.recNo < 1 || e.recNo > rows.size() || trimmedKey(e.key) != rows[e.recNo - 1].code)
      return "index key " + e.key + " of record " + std::to_string(e.recNo);
  return "";
}

// The temporary tables, backups and journals a rebuild leaves in dir.
inline std::string strayFiles(const std::string& dir) {
  std::string stray;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n.rfind("SALTMP", 0) == 0 || n.find(".BAK") != std::string::npos || n.find(".RB") != std::string::npos)
      stray += n + " ";
  }
  return stray;
}

}  // namespace notefiles
