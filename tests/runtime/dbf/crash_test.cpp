// A program killed between any two file writes of an append/update workload
// (records with memos, two indexes, shared open) must leave every earlier
// record, memo and key intact; only the record being written may be old, new
// or (for an append) blank or missing, and `dbftool check` may complain about
// that record alone. When that record is in the file without a key of its
// own, the index lacking it must say that a write was interrupted, so that
// the next station offers to rebuild it; a workload that ran through leaves
// no such word behind. The workload is replayed once per write point with the
// file layer dropping every write from that point on, as a kill would.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/dbf/file.hpp"
#include "runtime/dbf/key_builtin.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "support/run_tool.hpp"
#include "support/sanitized.hpp"
#include "support/tempdir.hpp"

namespace rt::dbf {
namespace {

using testsupport::TempDir;

constexpr const char* kKeys[] = {"COD", "STR(VAL, 10, 2)"};
constexpr const char* kIndexFiles[] = {"I1.NTX", "I2.NTX"};

struct Rec {
  std::string cod;
  double val = 0;
  std::string memo;
  bool operator==(const Rec&) const = default;
};

std::string Code(int k) {
  char b[8];
  std::snprintf(b, sizeof b, "C%05d", k);
  return b;
}

// Operation i of the workload: an update of an earlier record every third
// time, else an append; keys land all over both indexes.
struct Op {
  bool append = true;
  uint32_t recNo = 0;
  Rec rec;
};

Op OpAt(int i, uint32_t count) {
  Op op;
  op.append = i % 3 != 0;
  op.recNo = op.append ? count + 1 : static_cast<uint32_t>((i * 7) % count) + 1;
  op.rec.cod = Code((i * 53 + (op.append ? 0 : 500)) % 1000);
  op.rec.val = i * 2.25 + (op.append ? 0 : 1000);
  if (i % 4 == 0) op.rec.memo = std::string(600, static_cast<char>('a' + i % 26));  // two blocks
  else if (i % 2 == 0) op.rec.memo = "nota " + std::to_string(i);
  return op;
}

Status Attach(Table& t, const std::string& dir) {
  static BuiltinKeyEvaluator ev;
  for (const char* name : kIndexFiles) {
    std::unique_ptr<NtxIndex> idx;
    Status st = NtxIndex::Open(dir + "/" + name, t, ev, &idx);
    if (!st.ok()) return st;
    st = t.attachIndex(std::move(idx));
    if (!st.ok()) return st;
  }
  return Status::Ok();
}

Status Write(Table& t, const Rec& r) {
  Status st = t.putString(1, r.cod);
  if (st.ok()) st = t.putNumber(2, r.val);
  if (st.ok()) st = t.putMemo(3, r.memo);
  return st;
}

// The base: `initial` records and both indexes, written without faults.
std::vector<Rec> MakeBase(const std::string& dir, int initial) {
  std::vector<Rec> model;
  std::string path = dir + "/T.DBF";
  EXPECT_TRUE(Table::Create(path, {{"COD", 'C', 6, 0}, {"VAL", 'N', 10, 2}, {"NOTE", 'M', 10, 0}}).ok());
  std::unique_ptr<Table> t;
  OpenOptions excl;
  excl.shared = false;
  EXPECT_TRUE(Table::Open(path, excl, &t).ok());
  for (int i = 0; i < initial; ++i) {
    Rec r{Code((i * 389) % 1000), i * 3.5, i % 5 == 0 ? "baza " + std::to_string(i) : ""};
    EXPECT_TRUE(t->appendBlank().ok());
    EXPECT_TRUE(Write(*t, r).ok());
    model.push_back(r);
  }
  BuiltinKeyEvaluator ev;
  for (int k = 0; k < 2; ++k) {
    std::unique_ptr<NtxIndex> idx;
    EXPECT_TRUE(NtxIndex::Create(dir + "/" + kIndexFiles[k], *t, kKeys[k], ev, false, &idx).ok());
  }
  EXPECT_TRUE(t->close().ok());
  return model;
}

Rec ReadRec(Table& t) {
  Rec r{std::string(t.getString(1)), t.getNumber(2), ""};
  EXPECT_TRUE(t.getMemo(3, &r.memo).ok()) << "record " << t.recNo();
  return r;
}

std::string KeyOf(int k, const Rec& r) {
  if (k == 0) return r.cod;
  char b[16];
  std::snprintf(b, sizeof b, "%10.2f", r.val);
  return b;
}

// Runs dbftool check on the table and both indexes; returns its output.
std::string DbftoolCheck(const std::string& dir) {
  return testsupport::RunTool(
      "dbftool", {"check", dir + "/T.DBF", dir + "/" + kIndexFiles[0], dir + "/" + kIndexFiles[1]}, "", true);
}

// A complaint of dbftool check names one record; true when it is `recNo`.
bool OnlyAbout(const std::string& line, uint32_t recNo) {
  for (const char* word : {"inregistrarii ", "inregistrarea ", "inexistenta "}) {
    size_t at = line.find(word);
    if (at != std::string::npos) return std::stoul(line.substr(at + std::string(word).size())) == recNo;
  }
  return false;
}

struct Outcome {
  int crashPoints = 0;
  int damaged = 0;  // points where something other than the in-flight record suffered
  int keyless = 0;  // points where the in-flight record was written without a key of its own
  bool indexGrew = false;  // the finished workload added pages to an index: a page split
  std::vector<std::string> firstFaults;
};

// Replays `ops` operations on a copy of the base, stopping every write from
// point n on, for every n until the workload runs through untouched.
Outcome Replay(int initial, int ops) {
  TempDir base;
  const std::vector<Rec> baseModel = MakeBase(base.path().string(), initial);
  Outcome outcome;
  for (int64_t n = 0;; ++n) {
    TempDir work;
    const std::string dir = work.path().string();
    for (const auto& e : std::filesystem::directory_iterator(base.path()))
      std::filesystem::copy_file(e.path(), work.path() / e.path().filename());
    std::vector<Rec> model = baseModel;
    FaultPlan plan;
    plan.kind = FaultPlan::Kind::kStop;
    plan.after = n;
    Op inflight;
    bool died = false;
    SetFaultPlan(&plan);
    {
      std::unique_ptr<Table> t;
      Status st = Table::Open(dir + "/T.DBF", OpenOptions{}, &t);
      if (st.ok()) st = Attach(*t, dir);
      EXPECT_TRUE(st.ok()) << st.message;
      for (int i = 1; i <= ops && st.ok(); ++i) {
        Op op = OpAt(i, static_cast<uint32_t>(model.size()));
        if (op.append) {
          st = t->appendBlank();
        } else {
          t->goTo(op.recNo);
          st = t->lockRecord() ? Status::Ok() : Status::Make(StatusCode::kLockBusy, "", "lock");
        }
        if (st.ok()) st = Write(*t, op.rec);
        if (st.ok()) st = t->unlock();
        EXPECT_TRUE(st.ok()) << "op " << i << ": " << st.message;
        if (plan.hit) {
          inflight = op;
          died = true;
          break;
        }
        if (op.append) model.push_back(op.rec);
        else model[op.recNo - 1] = op.rec;
      }
      // The process dies here: closing writes nothing more.
      t.reset();
    }
    SetFaultPlan(nullptr);
    if (!died) {
      std::unique_ptr<Table> t;
      OpenOptions ro;
      ro.readOnly = true;
      Status st = Table::Open(dir + "/T.DBF", ro, &t);
      if (st.ok()) st = Attach(*t, dir);
      EXPECT_TRUE(st.ok()) << st.message;
      if (st.ok()) {
        EXPECT_EQ(t->interruptedIndex(), nullptr) << "a finished workload left the pending mark";
      }
      for (const char* name : kIndexFiles)
        if (std::filesystem::file_size(work.path() / name) > std::filesystem::file_size(base.path() / name))
          outcome.indexGrew = true;
      break;
    }
    ++outcome.crashPoints;

    std::vector<std::string> faults;
    std::unique_ptr<Table> t;
    OpenOptions ro;
    ro.readOnly = true;
    Status st = Table::Open(dir + "/T.DBF", ro, &t);
    if (st.ok()) st = Attach(*t, dir);
    if (!st.ok()) {
      faults.push_back("open: " + st.message);
    } else {
      const uint32_t known = static_cast<uint32_t>(model.size());
      uint32_t count = t->recCount();
      if (count < known || count > known + (inflight.append ? 1 : 0))
        faults.push_back("record count " + std::to_string(count));
      for (uint32_t r = 1; r <= std::min(count, known + 1); ++r) {
        t->goTo(r);
        Rec now = ReadRec(*t);
        if (r == inflight.recNo) {
          Rec before = inflight.append ? Rec{std::string(6, ' '), 0, ""} : model[r - 1];
          if (!(now == before || now == inflight.rec)) faults.push_back("torn record " + std::to_string(r));
        } else if (r <= known && !(now == model[r - 1])) {
          faults.push_back("record " + std::to_string(r) + " changed");
        }
      }
      for (int k = 0; k < 2; ++k) {
        std::vector<NtxIndex::Entry> all;
        st = t->index(k + 1)->all(&all);
        if (!st.ok()) {
          faults.push_back(st.message);
          continue;
        }
        std::set<std::pair<std::string, uint32_t>> have;
        for (const auto& e : all) have.insert({e.key, e.recNo});
        for (uint32_t r = 1; r <= known; ++r)
          if (r != inflight.recNo && !have.count({KeyOf(k, model[r - 1]), r}))
            faults.push_back(std::string(kIndexFiles[k]) + ": key of record " + std::to_string(r) + " lost");
        if (inflight.recNo <= count) {
          t->goTo(inflight.recNo);
          if (ReadRec(*t) == inflight.rec && !have.count({KeyOf(k, inflight.rec), inflight.recNo})) {
            ++outcome.keyless;
            if (!t->index(k + 1)->interrupted())
              faults.push_back(std::string(kIndexFiles[k]) + ": record " + std::to_string(inflight.recNo) +
                               " without its key, and no interrupted write told");
          }
        }
      }
      t.reset();
      // A sanitized dbftool costs seconds a start: there it checks every
      // tenth crash point, the checks above still run at every one.
      if (n % (testsupport::kSanitized ? 10 : 1) == 0) {
        std::istringstream check(DbftoolCheck(dir));
        for (std::string line; std::getline(check, line);)
          if (line.find("corect") == std::string::npos && !OnlyAbout(line, inflight.recNo))
            faults.push_back("dbftool: " + line);
      }
    }
    if (!faults.empty()) {
      ++outcome.damaged;
      if (outcome.firstFaults.size() < 5)
        outcome.firstFaults.push_back("write " + std::to_string(n + 1) + ": " + faults.front());
    }
  }
  return outcome;
}

std::string Describe(const Outcome& o) {
  std::string s = std::to_string(o.crashPoints) + " crash points, " + std::to_string(o.damaged) + " with damage, " +
                  std::to_string(o.keyless) + " with the record ahead of its key";
  for (const auto& f : o.firstFaults) s += "\n  " + f;
  return s;
}

// Small enough that no index page ever splits or merges: records, memos,
// headers and in-page key changes.
TEST(DbfCrash, KillAtEveryWriteOfAWorkloadInOnePage) {
  Outcome o = Replay(8, 24);
  std::printf("[ crash ] within one page: %s\n", Describe(o).c_str());
  EXPECT_FALSE(o.indexGrew);
  EXPECT_GT(o.crashPoints, 100);
  EXPECT_GT(o.keyless, 0) << Describe(o);
  EXPECT_EQ(o.damaged, 0) << Describe(o);
}

// Enough keys that pages split and merge under the workload. Under the
// sanitizers each crash point costs many times more (dbftool included), so
// there a shorter workload runs, still past page splits.
TEST(DbfCrash, KillAtEveryWriteOfAWorkloadThatSplitsPages) {
  const int ops = testsupport::kSanitized ? 20 : 60;
  Outcome o = Replay(120, ops);
  std::printf("[ crash ] with page splits: %s\n", Describe(o).c_str());
  EXPECT_TRUE(o.indexGrew) << "no index page split";
  EXPECT_GT(o.crashPoints, testsupport::kSanitized ? 80 : 300);
  EXPECT_GT(o.keyless, 0) << Describe(o);
  EXPECT_EQ(o.damaged, 0) << Describe(o);
}

// An I/O error on one index after the record is written: that index says so
// to every station, also to one that had it open before and writes after,
// and the rebuild makes it sound and silent again.
TEST(DbfCrash, IndexWriteErrorLeavesTheInterruptedMarkForEveryStation) {
  TempDir base;
  const std::string dir = base.path().string();
  std::vector<Rec> model = MakeBase(dir, 40);
  std::unique_ptr<Table> a, b;
  Status st = Table::Open(dir + "/T.DBF", OpenOptions{}, &a);
  if (st.ok()) st = Attach(*a, dir);
  if (st.ok()) st = Table::Open(dir + "/T.DBF", OpenOptions{}, &b);
  if (st.ok()) st = Attach(*b, dir);
  ASSERT_TRUE(st.ok()) << st.message;
  {
    FaultPlan plan;
    plan.kind = FaultPlan::Kind::kFailWrite;
    plan.pathContains = kIndexFiles[1];
    plan.after = 1;  // the change counter with the mark reaches the file, the key does not
    SetFaultPlan(&plan);
    a->goTo(5);
    ASSERT_TRUE(a->lockRecord());
    Rec r = model[4];
    r.val = 98765.5;
    EXPECT_TRUE(Write(*a, r).ok());
    EXPECT_FALSE(a->unlock().ok());
    SetFaultPlan(nullptr);
    EXPECT_TRUE(plan.hit);
  }
  EXPECT_EQ(a->interruptedIndex(), a->index(2));
  // The other station's own change to that index keeps the mark.
  b->goTo(7);
  ASSERT_TRUE(b->lockRecord());
  Rec r7 = model[6];
  r7.val = 4321;
  ASSERT_TRUE(Write(*b, r7).ok());
  ASSERT_TRUE(b->unlock().ok());
  EXPECT_EQ(b->interruptedIndex(), b->index(2));
  a.reset();
  b.reset();
  for (int pass = 0; pass < 2; ++pass) {
    std::unique_ptr<Table> t;
    OpenOptions excl;
    excl.shared = pass == 0;
    ASSERT_TRUE(Table::Open(dir + "/T.DBF", excl, &t).ok());
    ASSERT_TRUE(Attach(*t, dir).ok());
    if (pass == 0) {
      EXPECT_EQ(t->interruptedIndex(), t->index(2));
      EXPECT_EQ(t->index(1)->interrupted(), false);
      t.reset();
      ASSERT_TRUE(Table::Open(dir + "/T.DBF", OpenOptions{false, false}, &t).ok());
      ASSERT_TRUE(Attach(*t, dir).ok());
      ASSERT_TRUE(t->reindex().ok());
      EXPECT_EQ(t->interruptedIndex(), nullptr);
    } else {
      EXPECT_EQ(t->interruptedIndex(), nullptr);
    }
  }
  EXPECT_NE(DbftoolCheck(dir).find("corect"), std::string::npos);
}

}  // namespace
}  // namespace rt::dbf
