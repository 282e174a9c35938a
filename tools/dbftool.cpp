// dbftool: look into DBF tables and their NTX indexes by hand.
//   dbftool struct T.DBF               the structure, one field a line
//   dbftool dump T.DBF                 every record: number, deleted mark, fields
//                                      separated by '|' (memo texts with CR, LF
//                                      and backslash escaped)
//   dbftool walk T.DBF I.NTX           record numbers in index order with keys
//   dbftool check T.DBF I.NTX...       every key present, in order, pointing at
//                                      its record; exit 1 otherwise
//   dbftool index T.DBF I.NTX "key"    builds an index; the key is compiled by
//                                      the expression language (every function
//                                      of the runtime may be called)
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/registerall.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/registry.hpp"

using namespace rt::dbf;

namespace {

int Fail(const Status& st) {
  std::fprintf(stderr, "dbftool: %s\n", st.message.c_str());
  return 2;
}

int Usage() {
  std::fprintf(stderr,
               "folosire: dbftool struct T.DBF | dump T.DBF | walk T.DBF I.NTX | check T.DBF I.NTX... |"
               " index T.DBF I.NTX \"cheie\"\n");
  return 2;
}

std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

std::string Printable(std::string_view key) {
  std::string out;
  for (unsigned char c : key) {
    if (c >= 32 && c < 127 && c != '\\') out += static_cast<char>(c);
    else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    }
  }
  return out;
}

int Struct(Table& t) {
  for (int i = 1; i <= t.fieldCount(); ++i) {
    const FieldInfo& f = t.field(i);
    std::printf("%-10s %c %5d %3d\n", f.name.c_str(), f.type, f.len, f.dec);
  }
  std::printf("** inregistrari: %u, lungime: %d\n", t.recCount(), t.recordLen());
  return 0;
}

int Dump(Table& t) {
  std::string memo, line;
  uint32_t n = t.recCount();
  for (uint32_t r = 1; r <= n; ++r) {
    t.goTo(r);
    if (!t.status().ok()) return Fail(t.status());
    line = std::to_string(r);
    line += t.deleted() ? " *" : "  ";
    for (int i = 1; i <= t.fieldCount(); ++i) {
      line += '|';
      if (t.field(i).type == 'M') {
        Status st = t.getMemo(i, &memo);
        if (!st.ok()) return Fail(st);
        line += Escape(memo);
      } else {
        line += t.getRaw(i);
      }
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return 0;
}

int Walk(Table& t, NtxIndex& idx) {
  std::vector<NtxIndex::Entry> all;
  Status st = idx.all(&all);
  if (!st.ok()) return Fail(st);
  for (const auto& e : all) std::printf("%u %s\n", e.recNo, Printable(e.key).c_str());
  return 0;
}

// Every record's key present exactly once, keys in order.
int Check(Table& t, NtxIndex& idx) {
  std::vector<NtxIndex::Entry> all;
  Status st = idx.all(&all);
  if (!st.ok()) {
    std::printf("%s: %s\n", idx.path().c_str(), st.message.c_str());
    return 1;
  }
  uint32_t n = t.recCount();
  std::vector<int> seen(n + 1, 0);
  int errors = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    const auto& e = all[i];
    if (i > 0 && all[i - 1].key > e.key) {
      std::printf("%s: cheie in afara ordinii la pozitia %zu\n", idx.path().c_str(), i + 1);
      ++errors;
    }
    if (e.recNo < 1 || e.recNo > n) {
      std::printf("%s: inregistrare inexistenta %u\n", idx.path().c_str(), e.recNo);
      ++errors;
      continue;
    }
    ++seen[e.recNo];
    t.goTo(e.recNo);
    std::string key;
    st = idx.buildKey(t, &key);
    if (!st.ok() || key != e.key) {
      std::printf("%s: cheia nu corespunde inregistrarii %u\n", idx.path().c_str(), e.recNo);
      ++errors;
    }
  }
  for (uint32_t r = 1; r <= n; ++r)
    if (seen[r] != 1 && !(idx.unique() && seen[r] == 0)) {
      std::printf("%s: inregistrarea %u apare de %d ori\n", idx.path().c_str(), r, seen[r]);
      ++errors;
    }
  if (errors == 0) std::printf("%s: corect (%zu chei)\n", idx.path().c_str(), all.size());
  return errors ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::string cmd = argv[1];
  OpenOptions options;
  options.readOnly = cmd != "index";
  options.shared = cmd != "index";
  std::unique_ptr<Table> t;
  Status st = Table::Open(argv[2], options, &t);
  if (!st.ok()) return Fail(st);
  if (cmd == "struct") return Struct(*t);
  if (cmd == "dump") return Dump(*t);
  // Key texts may call any function of the program (Y_DTOC inside a key).
  app::RegisterAll();
  if (cmd == "walk" || cmd == "check") {
    if (argc < 4) return Usage();
    int rc = 0;
    for (int i = 3; i < argc; ++i) {
      std::unique_ptr<NtxIndex> idx;
      st = NtxIndex::Open(argv[i], *t, &idx);
      if (!st.ok()) {
        if (cmd == "check") {
          std::printf("%s: %s\n", argv[i], st.message.c_str());
          rc = 1;
          continue;
        }
        return Fail(st);
      }
      int r = cmd == "walk" ? Walk(*t, *idx) : Check(*t, *idx);
      if (r) rc = r;
      if (cmd == "walk") break;
    }
    return rc;
  }
  if (cmd == "index") {
    if (argc < 5) return Usage();
    std::unique_ptr<NtxIndex> idx;
    st = NtxIndex::Create(argv[3], *t, argv[4], false, &idx);
    if (!st.ok()) return Fail(st);
    return 0;
  }
  return Usage();
}
