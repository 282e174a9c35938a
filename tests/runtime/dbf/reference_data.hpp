// The content of the reference table REFDRD.DBF as its README describes it,
// computed record by record, so tests compare every field with what it must be.
#pragma once

#include <cstdio>
#include <string>

#include "runtime/dbf/codec.hpp"
#include "runtime/xpr/dates.hpp"

namespace refdata {

inline constexpr int kRecords = 5000;

struct DrdRecord {
  std::string cods, codr, tip, val, data, note;
  bool desch, deleted;
  int nbUpd;
  int32_t dataJulian;
};

inline DrdRecord Drd(int i) {
  DrdRecord r;
  char b[64];
  std::snprintf(b, sizeof b, "A%03d", i % 37);
  r.cods = b;
  std::snprintf(b, sizeof b, "%04d", i);
  r.codr = b;
  r.tip = i % 7 == 0 ? " " : "D";
  std::snprintf(b, sizeof b, "%15.2f", i * 12.34 - 20000);
  r.val = b;
  r.dataJulian = rt::xpr::julianFromCivil(2024, 1, 1) + i % 400;
  char d[8];
  rt::dbf::FormatDbfDate(r.dataJulian, d);
  r.data.assign(d, 8);
  r.desch = i % 2 == 0;
  r.nbUpd = i % 1000;
  if (i % 97 == 0) r.note = "Nota " + std::to_string(i) + "\n" + std::string(static_cast<size_t>(i % 1500), 'x');
  r.deleted = i % 50 == 0;
  return r;
}

}  // namespace refdata
