// Tables the benchmarks share: built once per program in the temporary
// directory, opened exclusively, with random codes so index builds and seeks
// see a realistic spread of keys.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "runtime/dbf/table.hpp"

namespace benchtables {

// A benchmark whose setup failed measures nothing: stop with the reason.
inline void Must(const rt::dbf::Status& st) {
  if (st.ok()) return;
  std::fprintf(stderr, "%s\n", st.message.c_str());
  std::abort();
}

// `records` rows of CODS C4 ("A" + 3 digits, 997 values), CODR C8 (8 random
// digits) and VAL N12.2 (row number / 2), in the temporary directory under
// `fileName`.
inline std::unique_ptr<rt::dbf::Table> MakeCodeTable(const std::string& fileName, int records) {
  std::string p = (std::filesystem::temp_directory_path() / fileName).string();
  benchtables::Must(rt::dbf::Table::Create(p, {{"CODS", 'C', 4, 0}, {"CODR", 'C', 8, 0}, {"VAL", 'N', 12, 2}}));
  std::unique_ptr<rt::dbf::Table> t;
  rt::dbf::OpenOptions o;
  o.shared = false;
  benchtables::Must(rt::dbf::Table::Open(p, o, &t));
  std::mt19937 rng(1);
  char b[16];
  for (int i = 1; i <= records; ++i) {
    benchtables::Must(t->appendBlank());
    std::snprintf(b, sizeof b, "A%03u", static_cast<unsigned>(rng() % 997));
    benchtables::Must(t->putString(1, b));
    std::snprintf(b, sizeof b, "%08u", static_cast<unsigned>(rng() % 100000000));
    benchtables::Must(t->putString(2, b));
    benchtables::Must(t->putNumber(3, i * 0.5));
  }
  benchtables::Must(t->flush());
  return t;
}

}  // namespace benchtables
