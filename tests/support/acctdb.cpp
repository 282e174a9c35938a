/*
 * Builds small accounting databases on disk for tests, from a text description or from a seeded
 * random generator, and opens them again. Both builders fill the same in-memory Db and hand it to
 * WriteDb, which writes the catalogue, the tables and their indexes. Fields are written by
 * position, counted from 1, so the field lists and the put calls must change together. A failed
 * table or index step becomes an exception through Check.
 */
#include "support/acctdb.hpp"

#include "app/compute/openfdb.hpp"

#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "runtime/dbf/codec.hpp"
#include "runtime/dbf/key_builtin.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/dates.hpp"

namespace testsupport {

namespace {

using rt::dbf::FieldSpec;
using rt::dbf::Status;
using rt::dbf::Table;

// Turns a failed Status into an exception that names the step, so a write error stops the build
// instead of leaving a half-filled table to be tested.
void Check(const Status& st, const std::string& what) {
  if (!st.ok()) throw std::runtime_error(what + ": " + st.message);
}

// An empty directory gives the bare name, and a directory that already ends in a slash gets no
// second one.
std::string Join(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::vector<FieldSpec> ContFields() {
  return {{"CONT", 'C', 11, 0}, {"UM", 'C', 3, 0}, {"TITLU", 'C', 40, 0}, {"FUNCTIA", 'C', 1, 0},
          {"DESCH", 'L', 1, 0}};
}

// The order fixes the positions WriteDb computes: the opening balances are fields 3 and 4, the
// debit turnovers RDB01 to RDB12 are 5 to 16, the credit turnovers RCR01 to RCR12 are 17 to 28.
std::vector<FieldSpec> CbalFields() {
  std::vector<FieldSpec> f = {{"CONT", 'C', 11, 0}, {"UM", 'C', 3, 0}, {"S0DB", 'N', 15, 2}, {"S0CR", 'N', 15, 2}};
  char name[8];
  for (int m = 1; m <= 12; ++m) {
    std::snprintf(name, sizeof name, "RDB%02d", m);
    f.push_back({name, 'N', 15, 2});
  }
  for (int m = 1; m <= 12; ++m) {
    std::snprintf(name, sizeof name, "RCR%02d", m);
    f.push_back({name, 'N', 15, 2});
  }
  return f;
}

std::vector<FieldSpec> AcmFields() {
  return {{"CONTDB", 'C', 11, 0}, {"CONTCR", 'C', 11, 0}, {"LUNA", 'C', 2, 0}, {"VAL", 'N', 15, 2}};
}

struct ContRow {
  std::string code, um, title, function;
  bool open = true;
};
struct CbalRow {
  std::string code, um;
  double s0db = 0, s0cr = 0;
  // Thirteen slots so that the month number is the index; slot 0 stays unused.
  double db[13] = {}, cr[13] = {};
};
struct AcmRow {
  std::string debit, credit;
  int month = 0;
  double value = 0;
};
// The whole database in memory. The year holds its default when the description has no year line.
struct Db {
  int year = 2024;
  std::vector<ContRow> cont;
  std::vector<CbalRow> cbal;
  std::vector<AcmRow> acm;
};

// Opens a freshly created table exclusive for the fast bulk write.
std::unique_ptr<Table> CreateTable(const std::string& path, const std::vector<FieldSpec>& fields) {
  Check(Table::Create(path, fields), "creare " + path);
  std::unique_ptr<Table> t;
  rt::dbf::OpenOptions o;
  o.shared = false;
  Check(Table::Open(path, o, &t), "deschidere " + path);
  return t;
}

// Creates the index file and lets its handle go on return. The evaluator is declared before the
// index, so it is destroyed after it.
void Index(Table& table, const std::string& path, const std::string& key) {
  rt::dbf::BuiltinKeyEvaluator evaluator;
  std::unique_ptr<rt::dbf::NtxIndex> index;
  Check(rt::dbf::NtxIndex::Create(path, table, key, evaluator, false, &index), "index " + path);
}

// The catalogue through which the database is opened later: one record per table with its alias,
// file name, index files and key expressions. These must agree with the files and keys WriteDb
// creates. Fields 3 (PATH) and 5 (OPEN) are not filled in.
void WriteCatalogue(const std::string& dir) {
  std::vector<FieldSpec> f = {{"ALIAS", 'C', 10, 0}, {"NAME", 'C', 12, 0}, {"PATH", 'C', 40, 0},
                              {"USER", 'C', 30, 0},  {"OPEN", 'C', 10, 0}, {"INDF1", 'C', 12, 0},
                              {"INDF2", 'C', 12, 0}, {"INDK1", 'C', 60, 0}, {"INDK2", 'C', 60, 0}};
  auto t = CreateTable(Join(dir, "FILES.DBF"), f);
  struct Entry {
    const char *alias, *name, *user, *indf1, *indf2, *indk1, *indk2;
  };
  const Entry entries[] = {
      {"stat", "STAT", "Stare", "", "", "", ""},
      {"cont", "CONT", "Plan de conturi", "CONT.NTX", "", "CONT+UM", ""},
      {"cbal", "CBAL", "Balanta", "CBAL.NTX", "", "CONT+UM", ""},
      {"acm", "ACM", "Carte mare", "ACM1.NTX", "ACM2.NTX", "CONTDB+CONTCR", "CONTCR+CONTDB"},
  };
  for (const Entry& e : entries) {
    Check(t->appendBlank(), "FILES.DBF");
    Check(t->putString(1, e.alias), "write");
    Check(t->putString(2, e.name), "write");
    Check(t->putString(4, e.user), "write");
    Check(t->putString(6, e.indf1), "write");
    Check(t->putString(7, e.indf2), "write");
    Check(t->putString(8, e.indk1), "write");
    Check(t->putString(9, e.indk2), "write");
  }
  Check(t->close(), "FILES.DBF");
}

// Each table lives in a block of its own, so its handle is gone before the next one is created.
// Closing explicitly lets Check report an error that a destructor could not throw.
void WriteDb(const std::string& dir, const Db& db) {
  WriteCatalogue(dir);
  {
    auto t = CreateTable(Join(dir, "STAT.DBF"), {{"DATA", 'D', 8, 0}, {"STARE", 'C', 10, 0}});
    Check(t->appendBlank(), "STAT.DBF");
    // The period's year is stored as a date, 1 January, in the single record of STAT.
    Check(t->putDate(1, rt::xpr::julianFromCivil(db.year, 1, 1)), "write");
    Check(t->close(), "STAT.DBF");
  }
  {
    auto t = CreateTable(Join(dir, "CONT.DBF"), ContFields());
    for (const ContRow& r : db.cont) {
      Check(t->appendBlank(), "CONT.DBF");
      Check(t->putString(1, r.code), "write");
      Check(t->putString(2, r.um), "write");
      Check(t->putString(3, r.title), "write");
      Check(t->putString(4, r.function), "write");
      Check(t->putLogical(5, r.open), "write");
    }
    // The index comes after the last row and the flush, since it is built from the table's
    // contents: a row appended later would not pass through this Index call.
    Check(t->flush(), "CONT.DBF");
    Index(*t, Join(dir, "CONT.NTX"), "CONT+UM");
    Check(t->close(), "CONT.DBF");
  }
  {
    auto t = CreateTable(Join(dir, "CBAL.DBF"), CbalFields());
    for (const CbalRow& r : db.cbal) {
      Check(t->appendBlank(), "CBAL.DBF");
      Check(t->putString(1, r.code), "write");
      Check(t->putString(2, r.um), "write");
      Check(t->putNumber(3, r.s0db), "CBAL.DBF S0DB");
      Check(t->putNumber(4, r.s0cr), "CBAL.DBF S0CR");
      for (int m = 1; m <= 12; ++m) {
        // For March, m = 3, the debit goes to field 7 and the credit to field 19.
        Check(t->putNumber(4 + m, r.db[m]), "CBAL.DBF RDB");
        Check(t->putNumber(16 + m, r.cr[m]), "CBAL.DBF RCR");
      }
    }
    Check(t->flush(), "CBAL.DBF");
    Index(*t, Join(dir, "CBAL.NTX"), "CONT+UM");
    Check(t->close(), "CBAL.DBF");
  }
  {
    auto t = CreateTable(Join(dir, "ACM.DBF"), AcmFields());
    char month[4];
    for (const AcmRow& r : db.acm) {
      Check(t->appendBlank(), "ACM.DBF");
      Check(t->putString(1, r.debit), "write");
      Check(t->putString(2, r.credit), "write");
      // The month is text padded on the left with a blank: 3 is stored as " 3", 12 as "12", both
      // filling the two places of LUNA.
      std::snprintf(month, sizeof month, "%2d", r.month);
      Check(t->putString(3, month), "write");
      Check(t->putNumber(4, r.value), "ACM.DBF VAL");
    }
    Check(t->flush(), "ACM.DBF");
    Index(*t, Join(dir, "ACM1.NTX"), "CONTDB+CONTCR");
    Index(*t, Join(dir, "ACM2.NTX"), "CONTCR+CONTDB");
    Check(t->close(), "ACM.DBF");
  }
}

// std::stod stops quietly at the first character it cannot use, so the count of characters read
// must equal the length: "12x" reads two of three and is refused. Text without a number, or out of
// range, makes stod throw; that is caught and ends in the same message with the line number.
double Number(const std::string& text, int lineNo) {
  try {
    std::size_t used = 0;
    double v = std::stod(text, &used);
    if (used == text.size()) return v;
  } catch (const std::exception&) {
  }
  throw std::runtime_error("descriere baza contabila, linia " + std::to_string(lineNo) + ": numar eronat " + text);
}

}  // namespace

// Reads one statement per line into a Db and writes only after the last line has parsed, so a
// faulty description throws before any file is created. Words are split at blanks, which means no
// value, a title included, can contain one.
void BuildAccountingDb(const std::string& dir, std::string_view description) {
  Db db;
  std::istringstream in{std::string(description)};
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.empty() || w[0][0] == '#') continue;
    auto bad = [&] { return std::runtime_error("descriere baza contabila, linia " + std::to_string(lineNo)); };
    if (w[0] == "year" && w.size() == 2) {
      db.year = static_cast<int>(Number(w[1], lineNo));
    } else if (w[0] == "cont" && w.size() >= 3) {
      ContRow r;
      r.code = w[1];
      r.function = w[2] == "-" ? "" : w[2];
      r.title = "Cont " + w[1];
      // Options may come in any order, and a repeated one overrides the earlier. An unknown word
      // is an error, so a misspelt option cannot pass unnoticed.
      for (std::size_t i = 3; i < w.size(); ++i) {
        if (w[i] == "inchis") r.open = false;
        else if (w[i].rfind("um=", 0) == 0) r.um = w[i].substr(3);
        else if (w[i].rfind("titlu=", 0) == 0) r.title = w[i].substr(6);
        else throw bad();
      }
      db.cont.push_back(r);
    } else if (w[0] == "cbal" && w.size() >= 4) {
      CbalRow r;
      r.code = w[1];
      r.s0db = Number(w[2], lineNo);
      r.s0cr = Number(w[3], lineNo);
      for (std::size_t i = 4; i < w.size(); ++i) {
        const std::string& x = w[i];
        if (x.rfind("um=", 0) == 0) {
          r.um = x.substr(3);
          continue;
        }
        // For "d03=150.25" the equals sign is at 3, so the month is the text "03" and the amount
        // 150.25 goes into db[3]. With no digits, as in "d=5", Number refuses the empty month.
        std::size_t eq = x.find('=');
        if ((x[0] != 'd' && x[0] != 'c') || eq == std::string::npos) throw bad();
        int m = static_cast<int>(Number(x.substr(1, eq - 1), lineNo));
        // Must come before the assignment below, which uses m as an index into the 13 slots.
        if (m < 1 || m > 12) throw bad();
        (x[0] == 'd' ? r.db : r.cr)[m] = Number(x.substr(eq + 1), lineNo);
      }
      db.cbal.push_back(r);
    } else if (w[0] == "acm" && w.size() == 5) {
      db.acm.push_back({w[1], w[2], static_cast<int>(Number(w[3], lineNo)), Number(w[4], lineNo)});
    } else {
      throw bad();
    }
  }
  WriteDb(dir, db);
}

std::string GeneratedAccountCode(int accountNo) {
  // Synthetic accounts: three-digit groups with two-digit sub-accounts, so
  // prefixes of different lengths select different sets.
  char code[16];
  // Account 205 gives 100 + 2 and 05, so "102.05"; account 0 is "100.00".
  std::snprintf(code, sizeof code, "%d.%02d", 100 + accountNo / 100, accountNo % 100);
  return code;
}

// Needs at least one account, because the range 0 to accountCount - 1 must not be empty. The draws
// follow a fixed order from one generator, so adding or moving a draw changes all the data after
// it for the same seed.
void GenerateAccountingDb(const std::string& dir, int accountCount, int ledgerLines, std::uint32_t seed) {
  Db db;
  std::mt19937 rng(seed);
  // Amounts are drawn as whole cents, 0 to 100000.00 after the division, and so fit the two
  // decimals of the fields.
  std::uniform_int_distribution<int> cents(0, 10000000);
  std::uniform_int_distribution<int> account(0, accountCount - 1);
  std::uniform_int_distribution<int> month(1, 12);
  const char* functions[] = {"A", "P", "B"};
  db.cont.reserve(static_cast<std::size_t>(accountCount));
  db.cbal.reserve(static_cast<std::size_t>(accountCount));
  for (int i = 0; i < accountCount; ++i) {
    ContRow c;
    c.code = GeneratedAccountCode(i);
    c.function = functions[i % 3];
    c.title = "Cont " + c.code;
    db.cont.push_back(c);
    CbalRow b;
    b.code = c.code;
    b.s0db = cents(rng) / 100.0;
    b.s0cr = cents(rng) / 100.0;
    for (int m = 1; m <= 12; ++m) {
      b.db[m] = cents(rng) / 100.0;
      b.cr[m] = cents(rng) / 100.0;
    }
    db.cbal.push_back(b);
  }
  db.acm.reserve(static_cast<std::size_t>(ledgerLines));
  for (int i = 0; i < ledgerLines; ++i) {
    // The items of a braced list are evaluated left to right, so debit, credit, month and amount
    // are drawn in that order. Ordinary function arguments would not guarantee it.
    db.acm.push_back({GeneratedAccountCode(account(rng)), GeneratedAccountCode(account(rng)), month(rng),
                      cents(rng) / 100.0});
  }
  WriteDb(dir, db);
}

void OpenAccountingDb(rt::dbf::WorkAreas& areas, const std::string& dir) {
  // Through the period database's own catalogue, as the period opening does.
  rt::dbf::BuiltinKeyEvaluator evaluator;
  std::string failure;
  if (!app::openPeriodDatabase(areas, evaluator, dir, false, 0, "", &failure))
    throw std::runtime_error("cannot open the accounting database in " + dir + ": " + failure);
}

std::int32_t JulianDay(int year, int month, int day) { return rt::xpr::julianFromCivil(year, month, day); }

}  // namespace testsupport
