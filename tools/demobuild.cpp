// Builds the demo database from its text sources:
//   demobuild <demo-source-dir> <target-dir>
// Every *.txt below the source directory is a list of directives, building
// tables in the matching folder below the target:
//   # comment
//   mkdir <folder>                       an empty folder (temporary files, listings)
//   table <FILE.DBF>                     starts a table
//   field <NAME> <type> <len> [dec]      a structure row (types C N D L M)
//   fields <PREFIX> <from> <to> <digits> <type> <len> [dec]
//                                        numbered rows: PREFIX01..PREFIX15
//   index <FILE.NTX> <key expression>    an index built once the records are in
//   rec <FIELD>=<value>|<FIELD>=<value>  one record; dates as YYYYMMDD, logicals T/F,
//                                        "\n" in a memo text is a line break
// Existing files of the same names are replaced.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/dbf/key_builtin.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/dates.hpp"

namespace fs = std::filesystem;
namespace dbf = rt::dbf;

namespace {

// One table as read from a directive file, held until the whole block is known. buildFile fills it
// line by line and buildTable turns it into a DBF and its indexes, so a table's directives may
// come in any order after its "table" line.
struct TableSource {
  std::string file;
  std::vector<dbf::FieldSpec> fields;
  std::vector<std::pair<std::string, std::string>> indexes;
  // Raw text after "rec", split into fields only in buildTable. A bad record is therefore reported
  // at the line of its table directive, not at its own.
  std::vector<std::string> records;
  int line = 0;
};

// Turns each backslash followed by n into CR LF. Any other backslash, also one at the very end, is
// copied unchanged.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Always returns false, so a caller can report and give up in one return statement.
bool fail(const std::string& where, const std::string& what) {
  std::fprintf(stderr, "demobuild: %s: %s\n", where.c_str(), what.c_str());
  return false;
}

// Converts the text by the type the table itself reports for the field, so the field must exist in
// the structure.
bool putField(dbf::Table& t, const std::string& name, const std::string& value, const std::string& where) {
  int pos = t.fieldPos(name);
  if (pos == 0) return fail(where, "camp necunoscut " + name);
  const dbf::FieldInfo& f = t.field(pos);
  dbf::Status st;
  switch (f.type) {
    // std::stod throws on empty text, hence the explicit 0 for an empty value.
    case 'N': st = t.putNumber(pos, value.empty() ? 0 : std::stod(value)); break;
    case 'D':
      // "20240315" is cut into 2024, 03 and 15. A value of any other length writes nothing, and
      // the field stays as appendBlank left it.
      if (value.size() == 8) {
        st = t.putDate(pos, rt::xpr::julianFromCivil(std::stoi(value.substr(0, 4)), std::stoi(value.substr(4, 2)),
                                          std::stoi(value.substr(6, 2))));
      }
      break;
    case 'L': st = t.putLogical(pos, value == "T" || value == "t" || value == "Y"); break;
    case 'M': st = t.putMemo(pos, unescape(value)); break;
    default: st = t.putString(pos, value); break;
  }
  if (!st.ok()) return fail(where, st.message);
  return true;
}

// Creates the file, opens it unshared, appends and commits the records, and only then builds the
// indexes from them. The first error ends the build and leaves on disk what was already written.
bool buildTable(const TableSource& src, const fs::path& dir, const std::string& where) {
  std::string path = (dir / src.file).string();
  dbf::Status st = dbf::Table::Create(path, src.fields);
  if (!st.ok()) return fail(where, st.message);
  std::unique_ptr<dbf::Table> t;
  dbf::OpenOptions opt;
  opt.shared = false;
  st = dbf::Table::Open(path, opt, &t);
  if (!st.ok()) return fail(where, st.message);
  for (const std::string& rec : src.records) {
    if (!(st = t->appendBlank()).ok()) return fail(where, st.message);
    std::stringstream ss(rec);
    std::string item;
    // The split at '|' comes before the one at '=', so a value may contain '=' but not '|'. An
    // empty record text gives a blank record.
    while (std::getline(ss, item, '|')) {
      auto eq = item.find('=');
      if (eq == std::string::npos) return fail(where, "lipseste '=' in " + item);
      if (!putField(*t, item.substr(0, eq), item.substr(eq + 1), where)) return false;
    }
  }
  if (!(st = t->commit()).ok()) return fail(where, st.message);
  dbf::BuiltinKeyEvaluator keys;
  for (const auto& [file, key] : src.indexes) {
    // Declared inside the loop, so each index object is gone before the next one is made and
    // before the table is closed.
    std::unique_ptr<dbf::NtxIndex> idx;
    st = dbf::NtxIndex::Create((dir / file).string(), *t, key, keys, false, &idx);
    if (!st.ok()) return fail(where, file + ": " + st.message);
  }
  if (!(st = t->close()).ok()) return fail(where, st.message);
  return true;
}

bool buildFile(const fs::path& txt, const fs::path& targetDir) {
  std::ifstream in(txt);
  std::string line;
  int lineNo = 0;
  std::unique_ptr<TableSource> cur;
  // Builds the pending table, if there is one. The reset keeps it from being built a second time.
  auto flush = [&]() {
    if (!cur) return true;
    bool ok = buildTable(*cur, targetDir, txt.string() + ":" + std::to_string(cur->line));
    cur.reset();
    return ok;
  };
  fs::create_directories(targetDir);
  while (std::getline(in, line)) {
    ++lineNo;
    // Lines ending in CR LF would otherwise leave a CR in the last value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string where = txt.string() + ":" + std::to_string(lineNo);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string word;
    ls >> word;
    // Tested before the check for an open table, so mkdir may stand anywhere and does not end the
    // current table.
    if (word == "mkdir") {
      std::string d;
      ls >> d;
      fs::create_directories(targetDir / d);
    } else if (word == "table") {
      if (!flush()) return false;
      cur = std::make_unique<TableSource>();
      ls >> cur->file;
      cur->line = lineNo;
    } else if (!cur) {
      // The branches below use cur, so this test must stay ahead of them.
      return fail(where, "directiva in afara unui tabel: " + word);
    } else if (word == "field") {
      dbf::FieldSpec f;
      ls >> f.name >> f.type >> f.len;
      if (!(ls >> f.dec)) f.dec = 0;
      cur->fields.push_back(f);
    } else if (word == "fields") {
      std::string prefix;
      int from = 0, to = 0, digits = 0;
      dbf::FieldSpec f;
      ls >> prefix >> from >> to >> digits >> f.type >> f.len;
      if (!(ls >> f.dec)) f.dec = 0;
      // The width is a minimum: from 9 to 11 with 2 digits gives 09, 10, 11. Both ends are
      // included.
      for (int n = from; n <= to; ++n) {
        std::string num = std::to_string(n);
        while (static_cast<int>(num.size()) < digits) num = "0" + num;
        f.name = prefix + num;
        cur->fields.push_back(f);
      }
    } else if (word == "index") {
      std::string file, key;
      ls >> file;
      // Takes the rest of the line, so the key expression may contain spaces.
      std::getline(ls, key);
      key.erase(0, key.find_first_not_of(' '));
      cur->indexes.emplace_back(file, key);
    } else if (word == "rec") {
      // Cut from the line itself so that spaces inside and after values survive; only those before
      // the first field name are dropped.
      std::string rest = line.substr(line.find("rec") + 3);
      rest.erase(0, rest.find_first_not_of(' '));
      cur->records.push_back(rest);
    } else {
      return fail(where, "directiva necunoscuta: " + word);
    }
  }
  // No further "table" line follows the last table, so it is built here.
  return flush();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "utilizare: demobuild <director-surse-demo> <director-tinta>\n");
    return 2;
  }
  fs::path source = argv[1], target = argv[2];
  std::error_code ec;
  if (!fs::is_directory(source, ec)) {
    std::fprintf(stderr, "demobuild: %s nu este un director\n", argv[1]);
    return 2;
  }
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(source))
    if (e.is_regular_file() && e.path().extension() == ".txt") files.push_back(e.path());
  // Directory iteration has no fixed order; sorting makes the build order repeatable.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    // A file in source/a builds into target/a.
    fs::path rel = fs::relative(f.parent_path(), source);
    if (!buildFile(f, target / rel)) return 1;
  }
  std::printf("Baza de date demonstrativa creata in %s\n", argv[2]);
  return 0;
}
