#include "definitions/rebuild.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "definitions/catalogrow.hpp"
#include "definitions/datafilereg.hpp"
#include "definitions/defrec.hpp"
#include "definitions/fieldexpr.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/file.hpp"
#include "runtime/dbf/ntx.hpp"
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

using namespace app::tablekit;
using rt::xpr::Args;
using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace dbf = rt::dbf;

namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string numberText(double v, int dec) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", dec, v);
  return buf;
}

// The old files step aside as hard links, so that the old name is never
// missing: the new file replaces it in one rename, and a failure renames
// the link back.
class FileSwap {
 public:
  ~FileSwap() { rollback(); }
  // Keeps path as path + ".BAK" (a second name of the same file).
  bool keep(const std::string& path) {
    if (!exists(path)) return true;
    const std::string bak = path + ".BAK";
    ::unlink(bak.c_str());
    if (::link(path.c_str(), bak.c_str()) != 0) return false;
    kept_.push_back(path);
    return true;
  }
  bool replace(const std::string& from, const std::string& to) {
    dbf::Status st = dbf::RenameFile(from, to);
    if (!st.ok()) return false;
    replaced_.push_back(to);
    return true;
  }
  void commit() {
    for (const std::string& p : kept_) (void)dbf::RemoveFile(p + ".BAK");
    kept_.clear();
    replaced_.clear();
  }
  void rollback() {
    // Every kept file goes back under its name; a new file that had no old one is removed.
    for (const std::string& p : replaced_)
      if (std::find(kept_.begin(), kept_.end(), p) == kept_.end()) ::unlink(p.c_str());
    for (const std::string& p : kept_) {
      // Still the same file under both names (nothing replaced it): drop the
      // second name; rename() would do nothing between two links of one file.
      const std::string bak = p + ".BAK";
      struct stat a {}, b {};
      if (::stat(p.c_str(), &a) == 0 && ::stat(bak.c_str(), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev)
        ::unlink(bak.c_str());
      else
        (void)::rename(bak.c_str(), p.c_str());
    }
    kept_.clear();
    replaced_.clear();
  }

 private:
  std::vector<std::string> kept_, replaced_;
};

struct CopyPlan {
  int oldPos = 0;
  int newPos = 0;
  char type = 'C';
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
      if (rt::xpr::upperAscii(now) == rt::xpr::upperAscii(f.name)) source = before;
    const int q = from.fieldPos(source);
    if (q <= 0 || from.field(q).type != f.type) continue;  // a new column, or one whose kind changed, starts empty
    plan.push_back({q, p, f.type, f.len, f.dec});
  }
  return plan;
}

struct Scan {
  int cut = 0;       // texts longer than their new column
  int tooLarge = 0;  // numbers that do not fit their new column
};

Scan scanNarrowing(dbf::Table& old, const std::vector<CopyPlan>& plan) {
  Scan s;
  const uint32_t n = old.recCount();
  for (uint32_t r = 1; r <= n; ++r) {
    old.goTo(r);
    bool cut = false, large = false;
    for (const CopyPlan& c : plan) {
      if (c.type == 'C' && old.field(c.oldPos).len > c.width) {
        cut |= static_cast<int>(rt::xpr::trimRight(old.getString(c.oldPos)).size()) > c.width;
      } else if (c.type == 'N') {
        large |= static_cast<int>(numberText(old.getNumber(c.oldPos), c.decimals).size()) > c.width;
      }
    }
    s.cut += cut;
    s.tooLarge += large;
  }
  return s;
}

dbf::Status copyRecords(dbf::Table& old, dbf::Table& tmp, const std::vector<CopyPlan>& plan, uint32_t* deleted) {
  const uint32_t n = old.recCount();
  *deleted = 0;
  for (uint32_t r = 1; r <= n; ++r) {
    old.goTo(r);
    if (dbf::Status st = tmp.appendBlank(); !st.ok()) return st;
    for (const CopyPlan& c : plan) {
      dbf::Status st;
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

}  // namespace

std::vector<ColumnShape> fileLayout(const std::string& fileCode) {
  std::vector<FieldShape> fields;
  AreaKeeper keep;
  OpenedAliases opened({"cmps"});
  dbf::Table* cmps = openTable("cmps");
  if (cmps) {
    const std::uint32_t at = cmps->recNo();
        if (seekPrefix(*cmps, fileCode, "COMP")) {
      for (; !cmps->eof(); cmps->skip(1)) {
        const std::string comp = cmps->fieldText("COMP");
        if (comp.rfind(fileCode, 0) != 0) break;
        fields.push_back({comp, cmps->fieldText("TIP"), static_cast<int>(cmps->getNumber(cmps->fieldPos("LGE"))),
                          static_cast<int>(cmps->getNumber(cmps->fieldPos("LGZ")))});
      }
    }
    cmps->goTo(at);
  }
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
    ::unlink(made->back().c_str());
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

}  // namespace

RebuildResult rebuildDataFile(const RebuildRequest& request) {
  const std::string code = rt::xpr::trimRight(request.fileCode);
  const int slot = startup::slotOf(rt::xpr::upperAscii(code));
  const startup::SlotInfo info = startup::slotInfo(slot);
  if (slot <= 0 || !info.defined) return failed("Fisierul " + code + " nu este in catalog !");
  std::vector<ColumnShape> layout = fileLayout(code);
  if (request.extra) layout.push_back(*request.extra);
  const std::string dbfPath = info.name + ".DBF", dbtPath = info.name + ".DBT";
  const std::string tmpBase = info.dir + "SALTMP" + startup::Y_STATID();
  const std::string tmpDbf = tmpBase + ".DBF", tmpDbt = tmpBase + ".DBT";
  auto indexes = catalogueIndexes(code);

  // Refused before anything is touched.
  if (indexes && keyReadsDroppedColumn(indexes->keys, layout, code))
    return failed("Cimp referit din expresiile cheilor de index ! RECONSTRUIRE ABANDONATA !");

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
  if (dbf::Status st = dbf::Table::Open(tmpDbf, {false, false}, &tmp); !st.ok())
    return failed("Fisier temporar: " + st.message);
  auto dropTemp = [&] {
    if (tmp) (void)tmp->close();
    tmp.reset();
    ::unlink(tmpDbf.c_str());
    ::unlink(tmpDbt.c_str());
  };

  const std::vector<CopyPlan> plan = planCopy(*old, *tmp, request.renamed);
  const Scan scan = scanNarrowing(*old, plan);
  if (scan.tooLarge > 0) {
    dropTemp();
    return failed(std::to_string(scan.tooLarge) +
                  " articole au valori prea mari pentru noua latime. RECONSTRUIRE ABANDONATA !");
  }
  RebuildResult result;
  result.cutValues = scan.cut;
  if (scan.cut > 0 && request.askBeforeCut) {
    std::string answer;
    if (!ui::query(std::to_string(scan.cut) + " articole cu valori trunchiate. Continuati ? [D/N]", "DN", &answer) ||
        answer != "D") {
      dropTemp();
      return failed("RECONSTRUIRE ABANDONATA !");
    }
  }
  uint32_t deleted = 0;
  if (dbf::Status st = copyRecords(*old, *tmp, plan, &deleted); !st.ok()) {
    dropTemp();
    return failed("Copiere nereusita: " + st.message);
  }
  // The copy is checked before the old table is touched.
  if (!copyMatches(*tmp, *old, deleted)) {
    dropTemp();
    return failed("Copia nu corespunde fisierului vechi. RECONSTRUIRE ABANDONATA !");
  }
  // The indexes are built over the copy, from the keys of the catalogue,
  // before anything of the old table is touched; record numbers are kept,
  // so an index built here serves the table under its own name.
  const bool newMemo = tmp->hasMemo();
  std::vector<std::string> indexFiles = info.indexFiles;
  std::vector<std::string> tmpIndexes;
  auto dropTempIndexes = [&] {
    for (const std::string& p : tmpIndexes) ::unlink(p.c_str());
  };
  if (indexes) {
    if (dbf::Status st = buildCopyIndexes(*tmp, *indexes, indexFiles.size(), tmpBase, &tmpIndexes); !st.ok()) {
      dropTemp();
      dropTempIndexes();
      return failed("Reindexare nereusita: " + st.message + ". Fisierul vechi a fost pastrat.");
    }
  }
  if (dbf::Status st = tmp->close(); !st.ok()) {
    dropTemp();
    dropTempIndexes();
    return failed("Fisier temporar: " + st.message);
  }
  tmp.reset();
  (void)old->close();
  old.reset();

  // The swap is a run of renames, each of which leaves a whole table: the
  // memo file stays (or a new one arrives before the table that needs it),
  // the indexes hold the same keys for the same record numbers, and the
  // table itself changes in one rename.
  FileSwap swap;
  const bool oldMemo = exists(dbtPath);
  bool ok = swap.keep(dbfPath) && swap.keep(dbtPath);
  for (const std::string& ix : indexFiles) ok = ok && swap.keep(ix);
  if (!ok) {
    dropTemp();
    dropTempIndexes();
    return failed("Nu pot pastra copia fisierului vechi. RECONSTRUIRE ABANDONATA !");
  }
  if (newMemo && !oldMemo) ok = swap.replace(tmpDbt, dbtPath);
  for (size_t i = 0; ok && i < tmpIndexes.size(); ++i) ok = swap.replace(tmpIndexes[i], indexFiles[i]);
  ok = ok && swap.replace(tmpDbf, dbfPath);
  if (!ok) {
    swap.rollback();
    dropTemp();
    dropTempIndexes();
    return failed("Redenumire nereusita. Fisierul vechi a fost pastrat. RECONSTRUIRE ABANDONATA !");
  }
  (void)dbf::RemoveFile(tmpDbt);
  if (!newMemo && oldMemo) (void)dbf::RemoveFile(dbtPath);  // no memo column left
  swap.commit();
  keepPeriodColumn(code, layout);
  result.ok = true;
  return result;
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
    ui::showMessage(ui::kLevelError, r.message, {});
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
