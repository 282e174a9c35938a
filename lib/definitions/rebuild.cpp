#include "definitions/rebuild.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>

#include "definitions/catalogrow.hpp"
#include "definitions/datafilereg.hpp"
#include "definitions/defrec.hpp"
#include "definitions/fieldexpr.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/file.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/replace.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/ylogop.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/tablemod.hpp"
#include "ui/ymes.hpp"

namespace definitions {

using namespace tables::kit;
using rt::xpr::Args;
using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace dbf = rt::dbf;
using namespace std::string_view_literals;

namespace {

bool exists(const std::string& path) {
  dbf::FileIdentity id;
  return dbf::StatFile(path, &id).ok() && id.exists;
}

std::string numberText(double v, int dec) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", dec, v);
  return buf;
}

struct CopyPlan {
  int oldPos = 0;
  int newPos = 0;
  char from = 'C';  // the old column's type
  char type = 'C';  // the new column's
  int width = 0;
  int decimals = 0;
};

std::vector<CopyPlan> planCopy(const dbf::Table& from, const dbf::Table& to,
                               const std::vector<std::pair<std::string, std::string>>& renamed) {
  std::vector<CopyPlan> plan;
  for (int p = 1; p <= to.fieldCount(); ++p) {
    const dbf::FieldInfo& f = to.field(p);
    std::string source = f.name;
    for (const auto& [now, before] : renamed)
      if (rt::xpr::upperAscii(now) == rt::xpr::upperAscii(f.name) && from.fieldPos(before) > 0) source = before;
    const int q = from.fieldPos(source);
    if (q <= 0) continue;  // a new column starts empty
    plan.push_back({q, p, from.field(q).type, f.type, f.len, f.dec});
  }
  return plan;
}

bool blankText(std::string_view v) { return v.find_first_not_of(" \0"sv) == std::string_view::npos; }

// Whether the old column holds a value in the current record.
bool holdsValue(const dbf::Table& t, int pos) {
  switch (t.field(pos).type) {
    case 'N': return t.getNumber(pos) != 0;
    case 'D': return t.getDate(pos) != 0;
    case 'L': return t.getLogical(pos);
    case 'M': return t.memoBlock(pos) != 0;
    default: return !blankText(t.getRaw(pos));
  }
}

// A text read as a number: nullopt when it is not one.
std::optional<double> textNumber(std::string_view v) {
  std::string t = rt::xpr::trimBoth(std::string(v));
  if (t.empty()) return 0.0;
  for (char& c : t)
    if (c == ',') c = '.';
  char* end = nullptr;
  const double d = std::strtod(t.c_str(), &end);
  if (end == t.c_str() || *end != '\0' || !std::isfinite(d)) return std::nullopt;
  return d;
}

// The value of one column converted to the new type; nullopt when it
// cannot be converted without a loss (a text that is no number or date, a
// number or date wider than its text column, any value going to or from a
// memo or logical column). A text cut to a narrower column is not a loss
// here: it is counted apart and asked about.
struct Converted {
  char kind = 'C';  // C N D
  std::string text;
  double number = 0;
  std::int32_t date = 0;
};
std::optional<Converted> convert(const dbf::Table& old, const CopyPlan& c) {
  Converted v;
  v.kind = c.type;
  const bool empty = !holdsValue(old, c.oldPos);
  if (c.from == 'C' && c.type == 'N') {
    auto n = textNumber(old.getRaw(c.oldPos));
    if (!n) return std::nullopt;
    v.number = *n;
  } else if (c.from == 'C' && c.type == 'D') {
    const std::string t = rt::xpr::trimBoth(std::string(old.getRaw(c.oldPos)));
    if (!t.empty()) {
      v.date = t.size() == 8 && t.find_first_not_of("0123456789") == std::string::npos ? rt::xpr::dateFromSortable(t)
                                                                                        : rt::xpr::dateFromText(t);
      if (v.date == 0) return std::nullopt;
    }
  } else if ((c.from == 'N' || c.from == 'D') && c.type == 'C') {
    if (!empty) {
      v.text = c.from == 'N' ? rt::xpr::trimBoth(numberText(old.getNumber(c.oldPos), old.field(c.oldPos).dec))
                             : rt::xpr::dateToText(old.getDate(c.oldPos));
      if (static_cast<int>(v.text.size()) > c.width) return std::nullopt;
    }
  } else if (!empty) {
    return std::nullopt;
  }
  return v;
}

struct Scan {
  int cut = 0;            // texts longer than their new column
  int tooLarge = 0;       // numbers that do not fit their new column
  int unconvertible = 0;  // values a change of type cannot carry over
  std::string orphan;     // a column with values that no definition names
};

Scan scanOld(dbf::Table& old, const std::vector<CopyPlan>& plan, const std::vector<int>& dropped) {
  Scan s;
  const uint32_t n = old.recCount();
  for (uint32_t r = 1; r <= n; ++r) {
    old.goTo(r);
    bool cut = false, large = false, lost = false;
    for (const CopyPlan& c : plan) {
      if (c.from != c.type) {
        auto v = convert(old, c);
        lost |= !v;
        if (v && v->kind == 'N')
          large |= static_cast<int>(numberText(v->number, c.decimals).size()) > c.width;
      } else if (c.type == 'C' && old.field(c.oldPos).len > c.width) {
        cut |= static_cast<int>(rt::xpr::trimRight(old.getString(c.oldPos)).size()) > c.width;
      } else if (c.type == 'N') {
        large |= static_cast<int>(numberText(old.getNumber(c.oldPos), c.decimals).size()) > c.width;
      }
    }
    for (int p : dropped)
      if (s.orphan.empty() && holdsValue(old, p)) s.orphan = old.field(p).name;
    s.cut += cut;
    s.tooLarge += large;
    s.unconvertible += lost;
  }
  return s;
}

dbf::Status copyRecords(dbf::Table& old, dbf::Table& tmp, const std::vector<CopyPlan>& plan, int blankPos,
                        uint32_t* deleted) {
  const uint32_t n = old.recCount();
  *deleted = 0;
  for (uint32_t r = 1; r <= n; ++r) {
    old.goTo(r);
    if (dbf::Status st = tmp.appendBlank(); !st.ok()) return st;
    for (const CopyPlan& c : plan) {
      dbf::Status st;
      // A closed field's column stays empty, except in deleted records.
      if (c.newPos == blankPos && !old.deleted()) continue;
      if (c.from != c.type) {
        auto v = convert(old, c);
        if (!v) continue;  // only empty values reach here (the scan refused the others)
        switch (v->kind) {
          case 'N': st = tmp.putNumber(c.newPos, v->number); break;
          case 'D': st = tmp.putDate(c.newPos, v->date); break;
          case 'C': st = tmp.putString(c.newPos, v->text); break;
          default: break;
        }
        if (!st.ok()) return st;
        continue;
      }
      switch (c.type) {
        case 'C': {
          std::string_view v = old.getString(c.oldPos);
          st = tmp.putString(c.newPos, v.substr(0, std::min<size_t>(v.size(), static_cast<size_t>(c.width))));
          break;
        }
        case 'N': st = tmp.putNumber(c.newPos, old.getNumber(c.oldPos)); break;
        case 'D': st = tmp.putDate(c.newPos, old.getDate(c.oldPos)); break;
        case 'L': st = tmp.putLogical(c.newPos, old.getLogical(c.oldPos)); break;
        // A memo keeps its block number: the new table goes on using the
        // old memo file, so the two never have to change together.
        case 'M': st = tmp.putRaw(c.newPos, old.getRaw(c.oldPos)); break;
        default: st = tmp.putRaw(c.newPos, old.getRaw(c.oldPos)); break;
      }
      if (!st.ok()) return st;
    }
    if (old.deleted()) {
      if (dbf::Status st = tmp.deleteRecord(); !st.ok()) return st;
      ++*deleted;
    }
  }
  return tmp.commit();
}

RebuildResult failed(std::string why) {
  RebuildResult r;
  r.message = std::move(why);
  return r;
}

std::string padCode(std::string code) {
  code.resize(6, ' ');
  return code;
}

int numberOf(const rt::xpr::Value& v) { return v.isNumber() ? static_cast<int>(v.num()) : 0; }

// A field's shape with what a change writes over it.
FieldShape shapeOf(const std::vector<std::pair<std::string, Value>>& fields, FieldShape f) {
  for (const auto& [name, v] : fields) {
    if (name == "TIP" && v.isText()) f.type = v.str();
    if (name == "LGE") f.width = numberOf(v);
    if (name == "LGZ") f.decimals = numberOf(v);
  }
  return f;
}

}  // namespace

std::vector<ColumnShape> fileLayout(const std::string& fileCode, const DefinitionChange* pending) {
  using Kind = DefinitionChange::Kind;
  std::vector<FieldShape> fields;
  AreaKeeper keep;
  OpenedAliases opened({"cmps"});
  dbf::Table* cmps = openTable("cmps");
  const Kind kind = pending ? pending->kind : Kind::kNone;
  if (cmps) {
    const std::uint32_t at = cmps->recNo();
    if (seekPrefix(*cmps, fileCode, "COMP")) {
      for (; !cmps->eof(); cmps->skip(1)) {
        const std::string comp = cmps->fieldText("COMP");
        if (comp.rfind(fileCode, 0) != 0) break;
        FieldShape f{comp, cmps->fieldText("TIP"), static_cast<int>(cmps->getNumber(cmps->fieldPos("LGE"))),
                     static_cast<int>(cmps->getNumber(cmps->fieldPos("LGZ")))};
        if (kind != Kind::kNone && comp == padCode(pending->comp)) {
          if (kind == Kind::kDelete || kind == Kind::kAdd) continue;
          if (kind == Kind::kEdit) f = shapeOf(pending->fields, f);
          if (kind == Kind::kRecode) f.code = padCode(pending->newComp);
        }
        fields.push_back(f);
      }
    }
    cmps->goTo(at);
  }
  if (kind == Kind::kAdd && padCode(pending->comp).rfind(fileCode, 0) == 0)
    fields.push_back(shapeOf(pending->fields, FieldShape{padCode(pending->comp), "C", 0, 0}));
  std::stable_sort(fields.begin(), fields.end(), [](const FieldShape& a, const FieldShape& b) { return a.code < b.code; });
  return tableLayout(fields);
}

namespace {

// Whether an index key reads a column of the file the new layout drops: such
// a key could not be built over the copy.
bool keyReadsDroppedColumn(const std::vector<std::string>& keys, const std::vector<ColumnShape>& layout,
                           const std::string& code) {
  for (const std::string& key : keys) {
    const std::string k = rt::xpr::upperAscii(key);
    for (size_t i = 0; i < k.size(); ++i) {
      if (k[i] != 'S' || (i > 0 && isIdentChar(k[i - 1]))) continue;
      size_t j = i + 1;
      while (j < k.size() && isIdentChar(k[j])) ++j;
      const std::string col = k.substr(i, j - i);
      if (col.size() > 3 && col.compare(1, code.size(), code) == 0) {
        bool kept = false;
        for (const ColumnShape& c : layout) kept |= c.name == col;
        if (!kept) return true;
      }
      i = j;
    }
  }
  return false;
}

// Whether the copy holds as many records, and as many deleted ones, as the
// old table.
bool copyMatches(dbf::Table& tmp, dbf::Table& old, uint32_t deleted) {
  uint32_t tmpDeleted = 0;
  const uint32_t count = tmp.recCount();
  for (uint32_t r = 1; r <= count; ++r) {
    tmp.goTo(r);
    tmpDeleted += tmp.deleted();
  }
  return count == old.recCount() && tmpDeleted == deleted;
}

// The indexes of the catalogue built over the copy as tmpBase1.NTX, ...;
// the names made so far are in *made, to be removed on failure.
dbf::Status buildCopyIndexes(dbf::Table& tmp, const CatalogueIndexes& indexes, size_t fileCount,
                             const std::string& tmpBase, std::vector<std::string>* made) {
  for (size_t i = 0; i < indexes.files.size() && i < fileCount; ++i) {
    made->push_back(tmpBase + std::to_string(i + 1) + ".NTX");
    std::unique_ptr<dbf::NtxIndex> ix;
    if (dbf::Status st = dbf::RemoveFile(made->back()); !st.ok()) return st;
    if (dbf::Status st = dbf::NtxIndex::Create(made->back(), tmp, indexes.keys[i], false, &ix); !st.ok()) return st;
  }
  return dbf::Status::Ok();
}

// The period column of the file's catalogue entry keeps its place by name.
void keepPeriodColumn(const std::string& code, const std::vector<ColumnShape>& layout) {
  Value entry = dataFileEntry(findDataFile(code));
  if (entry.isArray() && entry.arr()->size() >= kDfPeriodColumn) {
    Value& period = (*entry.arr())[kDfPeriodColumn - 1];
    if (period.isNumber() && period.num() > 0) {
      int pos = 0;
      for (size_t i = 0; i < layout.size(); ++i)
        if (layout[i].name == "S" + code + "00") pos = static_cast<int>(i + 1);
      period = Value::number(pos);
    }
  }
}

// The columns of the old table the new layout has no place for; those a
// change drops on purpose (the deleted field's, the old code's) are left
// out: the others must be empty, or the rebuild would lose a user's values
// that no definition accounts for.
std::vector<int> unplannedDrops(const dbf::Table& old, const std::vector<CopyPlan>& plan,
                                const RebuildRequest& request) {
  std::vector<int> out;
  for (int p = 1; p <= old.fieldCount(); ++p) {
    bool carried = false;
    for (const CopyPlan& c : plan) carried |= c.oldPos == p;
    if (carried) continue;
    const std::string name = rt::xpr::upperAscii(old.field(p).name);
    bool meant = false;
    if (request.change.kind == DefinitionChange::Kind::kDelete ||
        request.change.kind == DefinitionChange::Kind::kRecode)
      meant |= name == fieldColumn(rt::xpr::trimRight(request.change.comp));
    for (const auto& [now, before] : request.renamed) meant |= name == rt::xpr::upperAscii(before);
    if (!meant) out.push_back(p);
  }
  return out;
}

// ---- The journal of a rebuild past its point of no return.

std::string hexOf(std::string_view s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? "-" : out;
}
std::string unhex(std::string_view s) {
  std::string out;
  if (s == "-") return out;
  auto v = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  for (size_t i = 0; i + 1 < s.size(); i += 2) out += static_cast<char>(v(s[i]) * 16 + v(s[i + 1]));
  return out;
}

struct Journal {
  std::string code;
  std::vector<dbf::FileMove> moves;
  std::vector<std::string> drops;  // removed once the moves are done (a memo file no column uses)
  std::vector<std::string> temps;  // what is left of the temporary files
  DefinitionChange change;
};

std::string valueCode(const Value& v) {
  if (v.isNumber()) return "N " + hexOf(numberText(v.num(), 6));
  if (v.isLogical()) return std::string("L ") + (v.logical() ? "T" : "F");
  return "C " + hexOf(v.isText() ? v.str() : std::string());
}

std::string journalText(const Journal& j) {
  std::string t = "YTAV-RECONSTRUIRE 1\n";
  t += "CODE " + hexOf(j.code) + "\n";
  for (const auto& m : j.moves) t += "MOVE " + hexOf(m.from) + " " + hexOf(m.to) + "\n";
  for (const auto& d : j.drops) t += "DROP " + hexOf(d) + "\n";
  for (const auto& d : j.temps) t += "TEMP " + hexOf(d) + "\n";
  const DefinitionChange& c = j.change;
  t += "CHANGE " + std::to_string(static_cast<int>(c.kind)) + " " + std::to_string(c.recNo) + " " + hexOf(c.comp) +
       " " + hexOf(c.newComp) + "\n";
  for (const auto& [name, v] : c.fields) t += "FIELD " + name + " " + valueCode(v) + "\n";
  t += "END\n";
  return t;
}

bool parseJournal(const std::string& text, Journal* j) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != "YTAV-RECONSTRUIRE 1") return false;
  bool end = false;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string word, a, b, c, d;
    l >> word;
    if (word == "CODE" && l >> a) j->code = unhex(a);
    else if (word == "MOVE" && l >> a >> b) j->moves.push_back({unhex(a), unhex(b)});
    else if (word == "DROP" && l >> a) j->drops.push_back(unhex(a));
    else if (word == "TEMP" && l >> a) j->temps.push_back(unhex(a));
    else if (word == "CHANGE" && l >> a >> b >> c >> d) {
      const int k = std::atoi(a.c_str());
      if (k < 0 || k > static_cast<int>(DefinitionChange::Kind::kRecode)) return false;
      j->change.kind = static_cast<DefinitionChange::Kind>(k);
      j->change.recNo = static_cast<std::uint32_t>(std::strtoul(b.c_str(), nullptr, 10));
      j->change.comp = unhex(c);
      j->change.newComp = unhex(d);
    } else if (word == "FIELD" && l >> a >> b >> c) {
      Value v = b == "N" ? Value::number(std::strtod(unhex(c).c_str(), nullptr))
                : b == "L" ? Value::logical(c == "T")
                           : Value::text(unhex(c));
      j->change.fields.emplace_back(a, v);
    } else if (word == "END") {
      end = true;
    } else {
      return false;
    }
  }
  return end && !j->code.empty();
}

std::string journalPath(const startup::SlotInfo& info) { return info.name + ".RBJ"; }

// The journal written whole under a name of its own, then given its name in
// one rename: it exists complete or not at all. The handle stays open with
// a lock, which tells another station's recovery that this rebuild is alive.
dbf::Status writeJournal(const std::string& path, const Journal& j, dbf::File* held) {
  const std::string tmp = path.substr(0, path.size() - 1) + "~";
  const std::string text = journalText(j);
  if (dbf::Status st = held->create(tmp); !st.ok()) return st;
  if (!held->lock(0, 1, true)) return dbf::OsStatus(held->lastLockErrno(), tmp, "Nu pot bloca");
  if (dbf::Status st = held->writeAt(0, text.data(), text.size()); !st.ok()) return st;
  if (dbf::Status st = held->sync(); !st.ok()) return st;
  return dbf::RenameFile(tmp, path);
}

// Takes the definitions' locks the change needs unless this program holds
// them already (the field editor does); releases what it took.
class ChangeLocks {
 public:
  bool take(const DefinitionChange& c) {
    std::vector<std::string> aliases = {"cmps"};
    if (c.kind == DefinitionChange::Kind::kRecode) aliases = {"cmps", "cmpf", "tfl"};
    for (const std::string& a : aliases) {
      dbf::Table* t = openTable(a);
      if (!t || t->fileLocked()) continue;
      if (!t->lockFile()) return false;
      taken_.push_back(t);
    }
    return true;
  }
  ~ChangeLocks() {
    for (dbf::Table* t : taken_) (void)t->unlock();
  }

 private:
  std::vector<dbf::Table*> taken_;
};

// Whether this program may write every definitions table the change
// writes (a session that may only read them opens them read-only).
bool definitionsWritable(const DefinitionChange& c) {
  std::vector<std::string> aliases = {"cmps"};
  if (c.kind == DefinitionChange::Kind::kRecode) aliases = {"cmps", "cmpf", "tfl"};
  for (const std::string& a : aliases) {
    dbf::Table* t = openTable(a);
    if (a == "cmps" && !t) return false;
    if (t && t->readOnly()) return false;
  }
  return true;
}

// The rest of a journal, done: the files take their names, the definitions
// are written, the journal goes. Each step done twice changes nothing more.
// The definitions are opened, locked and known writable before any file
// moves: a program that cannot write them leaves everything to the next.
bool finishJournal(const std::string& path, const Journal& j, std::string* why) {
  const bool definitions = j.change.kind != DefinitionChange::Kind::kNone;
  AreaKeeper keep;
  std::optional<OpenedAliases> opened;
  ChangeLocks locks;
  if (definitions) {
    opened.emplace(std::vector<std::string>{"cmps", "cmpf", "tfl"});
    if (!opened->ok() || !locks.take(j.change)) {
      *why = "Descrierile sunt blocate de alta statie.";
      return false;
    }
    if (!definitionsWritable(j.change)) {
      *why = "Descrierile pot fi doar consultate de acest program.";
      return false;
    }
  }
  if (dbf::Status st = dbf::FileReplacement::Redo(j.moves); !st.ok()) {
    *why = st.message;
    return false;
  }
  for (const std::string& d : j.drops)
    if (dbf::Status st = dbf::RemoveFile(d); !st.ok()) {
      *why = st.message;
      return false;
    }
  if (definitions) {
    if (!applyDefinitionChange(j.change, why)) return false;
    resetFieldList(true);
  }
  for (const std::string& t : j.temps)
    if (dbf::Status st = dbf::RemoveFile(t); !st.ok()) {
      *why = st.message;
      return false;
    }
  if (dbf::Status st = dbf::RemoveFile(path); !st.ok()) {
    *why = st.message;
    return false;
  }
  return true;
}

// A deleted blank record of cmps for a field about to be added.
bool reserveRecord(std::uint32_t* recNo, std::string* why) {
  AreaKeeper keep;
  OpenedAliases opened({"cmps"});
  dbf::Table* cmps = openTable("cmps");
  if (!cmps) {
    *why = "Descrierile nu pot fi deschise !";
    return false;
  }
  const std::uint32_t at = cmps->recNo();
  dbf::Status st = cmps->appendBlank();
  if (st.ok()) st = cmps->deleteRecord();
  if (st.ok()) st = cmps->commit();
  if (st.ok()) *recNo = cmps->recNo();
  else *why = st.message;
  cmps->goTo(at);
  return st.ok();
}

}  // namespace

RebuildResult rebuildDataFile(const RebuildRequest& request) {
  const std::string code = rt::xpr::trimRight(request.fileCode);
  const int slot = startup::slotOf(rt::xpr::upperAscii(code));
  const startup::SlotInfo info = startup::slotInfo(slot);
  if (slot <= 0 || !info.defined) return failed("Fisierul " + code + " nu este in catalog !");
  // Whatever an earlier rebuild left is finished first.
  if (std::string left = recoverDataFile(code); !left.empty() && !exists(journalPath(info)))
    ui::showMessage(ui::kLevelWarning, left, Value::number(0));
  if (exists(journalPath(info)))
    return failed("Fisierul " + info.user + " are o reconstruire neterminata. RECONSTRUIRE ABANDONATA !");
  std::vector<ColumnShape> layout = fileLayout(code, &request.change);
  if (request.extra) layout.push_back(*request.extra);
  const std::string dbfPath = info.name + ".DBF", dbtPath = info.name + ".DBT";
  const std::string tmpBase = info.dir + "SALTMP" + startup::Y_STATID();
  const std::string tmpDbf = tmpBase + ".DBF", tmpDbt = tmpBase + ".DBT";
  auto indexes = catalogueIndexes(code);

  // Refused before anything is touched.
  if (indexes && keyReadsDroppedColumn(indexes->keys, layout, code))
    return failed("Cimp referit din expresiile cheilor de index ! RECONSTRUIRE ABANDONATA !");
  if (request.change.kind != DefinitionChange::Kind::kNone) {
    AreaKeeper keep;
    OpenedAliases opened({"cmps", "cmpf", "tfl"});
    if (!definitionsWritable(request.change))
      return failed("Descrierile pot fi doar consultate de acest program. RECONSTRUIRE ABANDONATA !");
  }

  // Our own handle would keep the exclusive open out.
  startup::areas().closeArea(slot);
  std::unique_ptr<dbf::Table> old;
  if (dbf::Status st = dbf::Table::Open(dbfPath, {false, false}, &old); !st.ok())
    return failed(st.code == dbf::StatusCode::kLockBusy
                      ? "Fisierul " + info.user + " este deschis la alta statie. RECONSTRUIRE ABANDONATA !"
                      : "Fisierul " + info.user + " nu poate fi deschis: " + st.message);

  std::vector<dbf::FieldSpec> specs;
  for (const ColumnShape& c : layout) specs.push_back({c.name, c.type, c.width, c.decimals});
  if (dbf::Status st = dbf::Table::Create(tmpDbf, specs); !st.ok()) return failed("Fisier temporar: " + st.message);
  std::unique_ptr<dbf::Table> tmp;
  std::vector<std::string> tmpIndexes;
  // Until the journal is written nothing visible has changed: a failure
  // only takes the temporary files away.
  auto dropTemp = [&] {
    if (tmp) (void)tmp->close().ok();  // its files are removed next
    tmp.reset();
    std::vector<std::string> all = {tmpDbf, tmpDbt};
    all.insert(all.end(), tmpIndexes.begin(), tmpIndexes.end());
    for (const std::string& p : all)
      if (dbf::Status st = dbf::RemoveFile(p); !st.ok()) ui::showMessage(ui::kLevelWarning, st.message, {});
  };
  if (dbf::Status st = dbf::Table::Open(tmpDbf, {false, false}, &tmp); !st.ok()) {
    dropTemp();
    return failed("Fisier temporar: " + st.message);
  }

  const std::vector<CopyPlan> plan = planCopy(*old, *tmp, request.renamed);
  const Scan scan = scanOld(*old, plan, unplannedDrops(*old, plan, request));
  if (!scan.orphan.empty()) {
    dropTemp();
    return failed("Coloana " + scan.orphan + " are valori dar nici un cimp nu o descrie. RECONSTRUIRE ABANDONATA !");
  }
  if (scan.unconvertible > 0) {
    dropTemp();
    return failed(std::to_string(scan.unconvertible) +
                  " articole au valori care nu pot fi convertite la noul tip. RECONSTRUIRE ABANDONATA !");
  }
  if (scan.tooLarge > 0) {
    dropTemp();
    return failed(std::to_string(scan.tooLarge) +
                  " articole au valori prea mari pentru noua latime. RECONSTRUIRE ABANDONATA !");
  }
  RebuildResult result;
  result.cutValues = scan.cut;
  if (scan.cut > 0 && request.askBeforeCut) {
    // Cutting loses the end of the texts: only a deliberate D goes on.
    std::string answer = "N";
    if (!ui::query(std::to_string(scan.cut) + " articole cu valori trunchiate. Continuati ? [D/N]", "DN", &answer) ||
        answer != "D") {
      dropTemp();
      return failed("RECONSTRUIRE ABANDONATA !");
    }
  }
  uint32_t deleted = 0;
  const int blankPos = request.blankColumn.empty() ? 0 : tmp->fieldPos(request.blankColumn);
  if (dbf::Status st = copyRecords(*old, *tmp, plan, blankPos, &deleted); !st.ok()) {
    dropTemp();
    return failed("Copiere nereusita: " + st.message);
  }
  // The copy is checked before the old table is touched.
  if (!copyMatches(*tmp, *old, deleted)) {
    dropTemp();
    return failed("Copia nu corespunde fisierului vechi. RECONSTRUIRE ABANDONATA !");
  }
  // The indexes are built over the copy, from the keys of the catalogue;
  // record numbers are kept, so an index built here serves the table under
  // its own name.
  const bool newMemo = tmp->hasMemo();
  std::vector<std::string> indexFiles = info.indexFiles;
  if (indexes) {
    if (dbf::Status st = buildCopyIndexes(*tmp, *indexes, indexFiles.size(), tmpBase, &tmpIndexes); !st.ok()) {
      dropTemp();
      return failed("Reindexare nereusita: " + st.message + ". Fisierul vechi a fost pastrat.");
    }
  }
  if (dbf::Status st = tmp->close(); !st.ok()) {
    tmp.reset();
    dropTemp();
    return failed("Fisier temporar: " + st.message);
  }
  tmp.reset();
  // On the disk before the journal says they are the new files.
  std::vector<std::string> made = {tmpDbf, tmpDbt};
  made.insert(made.end(), tmpIndexes.begin(), tmpIndexes.end());
  for (const std::string& p : made) {
    if (!exists(p)) continue;
    dbf::File f;
    dbf::Status st = f.open(p, true);
    if (st.ok()) st = f.sync();
    if (!st.ok()) {
      dropTemp();
      return failed("Fisier temporar: " + st.message);
    }
  }

  // The order of the moves: a new memo file before the table that needs
  // it, the indexes, the table last. The table's memo file otherwise stays:
  // the copy kept its block numbers.
  const bool oldMemo = exists(dbtPath);
  Journal journal;
  journal.code = code;
  journal.change = request.change;
  // An added field's record is appended now, deleted and blank: a program
  // killed before the journal leaves only that, and the journal names the
  // record it will fill.
  if (journal.change.kind == DefinitionChange::Kind::kAdd) {
    std::string why;
    if (!reserveRecord(&journal.change.recNo, &why)) {
      dropTemp();
      return failed("Descrierea noului cimp nu poate fi adaugata: " + why + ". RECONSTRUIRE ABANDONATA !");
    }
  }
  if (newMemo && !oldMemo) journal.moves.push_back({tmpDbt, dbtPath});
  else journal.temps.push_back(tmpDbt);
  for (size_t i = 0; i < tmpIndexes.size(); ++i) journal.moves.push_back({tmpIndexes[i], indexFiles[i]});
  journal.moves.push_back({tmpDbf, dbfPath});
  if (!newMemo && oldMemo) journal.drops.push_back(dbtPath);

  // The point of no return: once the journal stands, the change is made
  // whole here or by whoever opens the file next.
  const std::string jPath = journalPath(info);
  dbf::File held;
  if (dbf::Status st = writeJournal(jPath, journal, &held); !st.ok()) {
    held.close();
    (void)dbf::RemoveFile(jPath.substr(0, jPath.size() - 1) + "~").ok();
    dropTemp();
    return failed("Jurnalul reconstruirii nu poate fi scris: " + st.message + ". RECONSTRUIRE ABANDONATA !");
  }
  // The old table stays open (exclusive) until its files have been
  // replaced: another station waits for it, or for the journal's lock.
  dbf::FileReplacement swap(journal.moves);
  dbf::Status swapped = swap.run();
  (void)old->close().ok();  // the old files: nothing of theirs is kept
  old.reset();
  if (dbf::Status st = swapped; !st.ok()) {
    // Put back whole by the replacement itself: the journal goes too, and
    // nothing has changed. When the putting back failed, the journal
    // stays and the next open finishes the change.
    if (swap.putBack()) {
      if (dbf::Status r = dbf::RemoveFile(jPath); r.ok()) {
        held.close();
        dropTemp();
        return failed("Redenumire nereusita: " + st.message + ". Fisierul vechi a fost pastrat. RECONSTRUIRE ABANDONATA !");
      }
    }
    held.close();
    return failed("Redenumire nereusita: " + st.message + ". Fisierul se reface la urmatoarea deschidere.");
  }
  if (dbf::Status st = swap.finish(); !st.ok()) ui::showMessage(ui::kLevelWarning, st.message, {});
  std::string why;
  if (!finishJournal(jPath, journal, &why)) {
    held.close();
    return failed("Reconstruire neterminata: " + why + ". Se reia la urmatoarea deschidere a fisierului.");
  }
  held.close();
  keepPeriodColumn(code, layout);
  result.ok = true;
  return result;
}

bool columnFitsDefinition(const std::string& fileCode, const FieldShape& field) {
  const int slot = startup::slotOf(rt::xpr::upperAscii(rt::xpr::trimRight(fileCode)));
  const startup::SlotInfo info = startup::slotInfo(slot);
  if (slot <= 0 || !info.defined) return true;
  std::unique_ptr<dbf::Table> t;
  if (!dbf::Table::Open(info.name + ".DBF", {true, true}, &t).ok()) return true;  // nothing to tell
  const ColumnShape want = columnOf(field);
  const int p = t->fieldPos(want.name);
  if (p <= 0) return false;
  const dbf::FieldInfo& f = t->field(p);
  return f.type == want.type && (want.type == 'M' || (f.len == want.width && f.dec == want.decimals));
}

std::string recoverDataFile(const std::string& fileCode) {
  const std::string code = rt::xpr::trimRight(fileCode);
  const int slot = startup::slotOf(rt::xpr::upperAscii(code));
  const startup::SlotInfo info = startup::slotInfo(slot);
  if (slot <= 0 || !info.defined) return "";
  const std::string jPath = journalPath(info);
  std::string said;
  if (exists(jPath)) {
    // Our own handle would go on reading the files that are replaced.
    startup::areas().closeArea(slot);
    dbf::File j;
    if (!j.open(jPath, true).ok()) return "";
    // A rebuild that is alive holds its journal: wait for it to end.
    if (!j.lockWithin(0, 1, true, 10'000'000'000LL)) return "";
    dbf::FileIdentity still;
    if (!dbf::StatFile(jPath, &still).ok() || !still.exists) return "";  // finished while we waited
    int64_t size = 0;
    std::string text;
    if (j.size(&size).ok() && size > 0 && size < (1 << 24)) {
      text.resize(static_cast<size_t>(size));
      if (!j.readAt(0, text.data(), text.size()).ok()) text.clear();
    }
    Journal journal;
    std::string why;
    if (!parseJournal(text, &journal))
      return "Jurnalul reconstruirii fisierului " + info.user + " este deteriorat: " + jPath;
    if (!finishJournal(jPath, journal, &why))
      return "Reconstruirea fisierului " + info.user + " nu a putut fi terminata: " + why;
    keepPeriodColumn(code, fileLayout(code));
    said = "Reconstruirea intrerupta a fisierului " + info.user + " a fost terminata.";
  }
  // What a rebuild left before its journal: this station's temporary files
  // and backups of the table's files.
  const std::string tmpBase = info.dir + "SALTMP" + startup::Y_STATID();
  std::vector<std::string> leftovers = {tmpBase + ".DBF", tmpBase + ".DBT"};
  // A journal being written holds its lock: only an abandoned one goes.
  if (const std::string half = info.name + ".RB~"; exists(half)) {
    dbf::File f;
    if (f.open(half, true).ok() && f.lock(0, 1, true)) leftovers.push_back(half);
  }
  for (size_t i = 0; i < 8; ++i) leftovers.push_back(tmpBase + std::to_string(i + 1) + ".NTX");
  std::vector<std::string> own = {info.name + ".DBF", info.name + ".DBT"};
  own.insert(own.end(), info.indexFiles.begin(), info.indexFiles.end());
  bool cleaned = false;
  for (const std::string& p : own) {
    const std::string bak = dbf::FileReplacement::BackupName(p);
    if (!exists(bak)) continue;
    // A file whose name went missing comes back from its backup.
    if (!exists(p) && !dbf::RenameFile(bak, p).ok()) continue;
    leftovers.push_back(bak);
  }
  for (const std::string& p : leftovers) {
    if (!exists(p)) continue;
    if (dbf::RemoveFile(p).ok()) cleaned = true;
  }
  if (cleaned && said.empty()) said = "Fisierele ramase de la o reconstruire intrerupta a fisierului " + info.user + " au fost sterse.";
  return said;
}

bool recoverAndSay(const std::string& fileCode) {
  const std::string said = fileCode.empty() ? recoverDataFiles() : recoverDataFile(fileCode);
  if (!said.empty()) ui::showMessage(ui::kLevelWarning, said, Value::number(0));
  if (fileCode.empty()) return true;
  const startup::SlotInfo info = startup::slotInfo(startup::slotOf(rt::xpr::upperAscii(rt::xpr::trimRight(fileCode))));
  return !info.defined || !exists(journalPath(info));
}

std::string recoverDataFiles() {
  std::string said;
  for (int n = 1; n <= dataFileCount(); ++n) {
    Value entry = dataFileEntry(n);
    if (!entry.isArray() || entry.arr()->empty() || !(*entry.arr())[0].isText()) continue;
    std::string s = recoverDataFile((*entry.arr())[0].str());
    if (!s.empty()) said += (said.empty() ? "" : " ") + s;
  }
  return said;
}

bool applyDefinitionChange(const DefinitionChange& change, std::string* why) {
  using Kind = DefinitionChange::Kind;
  dbf::Table* cmps = openTable("cmps");
  if (!cmps) {
    *why = "Descrierile nu pot fi deschise !";
    return false;
  }
  const std::uint32_t at = cmps->recNo();
  const std::string comp = padCode(change.comp);
  // The record of the field, by its number when it still holds the field,
  // else by its code.
  auto locate = [&](const std::string& code) {
    if (change.recNo > 0 && change.recNo <= cmps->recCount()) {
      cmps->goTo(change.recNo);
      if (cmps->fieldText("COMP") == code && !cmps->deleted()) return true;
    }
    return seekPrefix(*cmps, code, "COMP") && cmps->fieldText("COMP") == code && !cmps->deleted();
  };
  auto writeAll = [&] {
    for (const auto& [name, v] : change.fields) {
      const int pos = cmps->fieldPos(name);
      if (pos > 0) dbf::writeFieldValue(*cmps, pos, v);
    }
  };
  bool ok = true;
  switch (change.kind) {
    case Kind::kNone: break;
    case Kind::kEdit:
      if (!locate(comp)) {
        *why = "Cimpul " + rt::xpr::trimRight(comp) + " nu mai exista in descrieri !";
        ok = false;
        break;
      }
      writeAll();
      break;
    case Kind::kAdd:
      // The record reserved for the field (deleted and blank until now), or
      // the field's record when an earlier run wrote it already.
      if (!locate(comp)) {
        const bool reserved = change.recNo > 0 && change.recNo <= cmps->recCount() &&
                              (cmps->goTo(change.recNo), cmps->deleted()) &&
                              (rt::xpr::trimRight(cmps->fieldText("COMP")).empty() || cmps->fieldText("COMP") == comp);
        if (!reserved) {
          if (dbf::Status st = cmps->appendBlank(); !st.ok()) {
            *why = st.message;
            ok = false;
            break;
          }
        }
      }
      writeAll();
      if (cmps->deleted())
        if (dbf::Status st = cmps->recall(); !st.ok()) {
          *why = st.message;
          ok = false;
        }
      break;
    case Kind::kDelete:
      if (locate(comp))
        if (dbf::Status st = cmps->deleteRecord(); !st.ok()) {
          *why = st.message;
          ok = false;
        }
      break;
    case Kind::kRecode:
      if (locate(comp)) dbf::writeFieldValue(*cmps, cmps->fieldPos("COMP"), Value::text(padCode(change.newComp)));
      if (dbf::Status st = cmps->commit(); !st.ok()) {
        *why = st.message;
        ok = false;
        break;
      }
      renameFieldEverywhere(change.comp, change.newComp);
      break;
  }
  if (ok) {
    if (dbf::Status st = cmps->commit(); !st.ok()) {
      *why = st.message;
      ok = false;
    }
  }
  cmps->goTo(at);
  return ok;
}

namespace {

Value layoutArray(const std::vector<ColumnShape>& layout) {
  ValueVector rows;
  for (const ColumnShape& c : layout)
    rows.push_back(Value::array({Value::text(c.name), Value::text(std::string(1, c.type)), Value::number(c.width),
                                 Value::number(c.decimals)}));
  return Value::array(std::move(rows));
}

Value fnBldStr(Args&) { return layoutArray(fileLayout(currentFileCode())); }

void reportFailure(const RebuildResult& r) {
  if (!r.ok && !r.message.empty())
    ui::showMessage(ui::kLevelError, r.message, Value::number(0));
}

// CMPS_SALSTR (cExtraCode): answers whether the table was rebuilt.
Value fnSalStr(Args& a) {
  RebuildRequest req;
  req.fileCode = currentFileCode();
  const std::string extra = a[1].isText() ? rt::xpr::trimRight(a[1].str()) : "";
  if (!extra.empty()) {
    dbf::Table* cmps = openTable("cmps");
    if (cmps && !cmps->eof()) {
      FieldShape f{extra, cmps->fieldText("TIP"), static_cast<int>(cmps->getNumber(cmps->fieldPos("LGE"))),
                   static_cast<int>(cmps->getNumber(cmps->fieldPos("LGZ")))};
      req.extra = columnOf(f);
    }
  }
  RebuildResult r = rebuildDataFile(req);
  reportFailure(r);
  return Value::logical(r.ok);
}

}  // namespace

void RegisterRebuild() {
  static constexpr rt::xpr::FunctionEntry kFunctions[] = {{"CMPS_BLDSTR", fnBldStr}, {"CMPS_SALSTR", fnSalStr}};
  rt::xpr::registerFunctions(kFunctions);
}

}  // namespace definitions
