// dbftool: look into DBF tables and their NTX indexes by hand.
//   dbftool struct T.DBF               the structure, one field a line
//   dbftool dump T.DBF                 every record: number, deleted mark, fields
//                                      separated by '|' (memo texts with CR, LF
//                                      and backslash escaped)
//   dbftool walk T.DBF I.NTX           record numbers in index order with keys
//   dbftool check T.DBF I.NTX...       every key present, in order, pointing at
//                                      its record; exit 1 otherwise
//   dbftool reindex DIR                rebuilds every index the database
//                                      directory's FILES.DBF lists, each table
//                                      opened exclusively (refused while
//                                      another station has it open)
//   dbftool index T.DBF I.NTX "key"    builds an index; the key is compiled by
//                                      the expression language (every function
//                                      of the runtime may be called)
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/registerall.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"

using namespace rt::dbf;

namespace {

int Fail(const Status& st) {
  std::fprintf(stderr, "dbftool: %s\n", st.message.c_str());
  return 2;
}

int Usage() {
  std::fprintf(stderr,
               "folosire: dbftool struct T.DBF | dump T.DBF | walk T.DBF I.NTX | check T.DBF I.NTX... |"
               " index T.DBF I.NTX \"cheie\" | reindex DIR\n");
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
    if (i > 0 && (idx.descending() ? all[i - 1].key < e.key : all[i - 1].key > e.key)) {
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
  for (uint32_t r = 1; r <= n; ++r) {
    bool in = true;
    if (!idx.forText().empty()) {
      t.goTo(r);
      if (!idx.accepts(t, &in).ok()) in = true;
    }
    if (seen[r] != (in ? 1 : 0) && !(idx.unique() && seen[r] == 0)) {
      std::printf("%s: inregistrarea %u apare de %d ori\n", idx.path().c_str(), r, seen[r]);
      ++errors;
    }
  }
  if (errors == 0) std::printf("%s: corect (%zu chei)\n", idx.path().c_str(), all.size());
  return errors ? 1 : 0;
}

// name inside dir, matched without regard to case when the exact name is absent.
std::string FindFile(const std::string& dir, const std::string& name) {
  namespace fs = std::filesystem;
  fs::path exact = fs::path(dir) / name;
  std::error_code ec;
  if (fs::exists(exact, ec)) return exact.string();
  fs::path want = fs::path(name);
  fs::path sub = (fs::path(dir) / want).parent_path();
  std::string leaf = want.filename().string();
  for (const auto& e : fs::directory_iterator(sub, ec)) {
    std::string got = e.path().filename().string();
    if (got.size() == leaf.size() &&
        std::equal(got.begin(), got.end(), leaf.begin(), [](char a, char b) { return std::toupper(a) == std::toupper(b); }))
      return e.path().string();
  }
  return exact.string();
}

// Every index FILES.DBF lists (INDF1..INDF8, their key texts in INDK1..INDK8)
// rebuilt from its table, opened exclusively: a table another station has
// open is refused and left as it is.
int Reindex(const std::string& dir) {
  std::unique_ptr<Table> cat;
  OpenOptions ro;
  ro.readOnly = true;
  Status st = Table::Open(FindFile(dir, "FILES.DBF"), ro, &cat);
  if (!st.ok()) return Fail(st);
  int rc = 0;
  for (cat->goTop(); !cat->eof() && cat->status().ok(); cat->skip(1)) {
    auto field = [&](const std::string& name) {
      int pos = cat->fieldPos(name);
      return pos ? rt::xpr::trimBoth(cat->getString(pos)) : std::string();
    };
    std::string name = field("NAME");
    if (name.empty()) continue;
    std::vector<std::pair<std::string, std::string>> indexes;  // file, key text
    for (int i = 1; i <= 8; ++i) {
      std::string file = field("INDF" + std::to_string(i));
      if (!file.empty()) indexes.emplace_back(file, field("INDK" + std::to_string(i)));
    }
    if (indexes.empty()) continue;
    std::string path = field("PATH");
    std::string base = path.empty() ? dir : (path[0] == '/' ? path : (std::filesystem::path(dir) / path).string());
    std::string tablePath = FindFile(base, name + ".DBF");
    std::unique_ptr<Table> t;
    OpenOptions excl;
    excl.shared = false;
    st = Table::Open(tablePath, excl, &t);
    if (!st.ok()) {
      if (st.code == StatusCode::kLockBusy)
        std::printf("%s: deschisa de alta statie, indecsii nu au fost refacuti\n", tablePath.c_str());
      else
        std::printf("%s: %s\n", tablePath.c_str(), st.message.c_str());
      rc = 1;
      continue;
    }
    for (const auto& [file, key] : indexes) {
      std::string ntx = FindFile(base, file.find('.') == std::string::npos ? file + ".NTX" : file);
      std::unique_ptr<NtxIndex> idx;
      // The file's own header (key, condition, order) when it can be read;
      // else the key text of the catalogue.
      st = NtxIndex::Open(ntx, *t, &idx);
      if (st.ok()) st = idx->rebuild(*t);
      else if (!key.empty()) st = NtxIndex::Create(ntx, *t, key, false, &idx);
      if (st.ok()) {
        std::printf("%s: refacut\n", ntx.c_str());
      } else {
        std::printf("%s: %s\n", ntx.c_str(), st.message.c_str());
        rc = 1;
      }
    }
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::string cmd = argv[1];
  if (cmd == "reindex") {
    app::RegisterAll();
    return Reindex(argv[2]);
  }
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
