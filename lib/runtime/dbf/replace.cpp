#include "runtime/dbf/replace.hpp"

#include <algorithm>

#include "runtime/dbf/file.hpp"

namespace rt::dbf {

namespace {

std::string directoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// Adds the text of a failure to what a status already says.
void note(Status* all, const Status& st) {
  if (st.ok()) return;
  if (all->ok()) {
    *all = st;
    return;
  }
  all->message += "; " + st.message;
}

}  // namespace

FileReplacement::~FileReplacement() {
  if (open_) {
    Status lost = rollback();
    (void)lost.ok();  // nobody is left to tell: run() callers roll back themselves
  }
}

Status FileReplacement::run() {
  open_ = true;
  for (size_t i = 0; i < moves_.size(); ++i) {
    const FileMove& m = moves_[i];
    FileIdentity old;
    Status st = StatFile(m.to, &old);
    if (st.ok()) st = MatchRights(m.from, m.to);
    if (st.ok() && old.exists) {
      const std::string bak = BackupName(m.to);
      st = RemoveFile(bak);
      if (st.ok()) st = LinkFile(m.to, bak);
      if (st.ok()) kept_.push_back(i);
    }
    if (!st.ok()) {
      note(&st, rollback());
      return st;
    }
  }
  for (; renamed_ < moves_.size(); ++renamed_) {
    if (Status st = RenameFile(moves_[renamed_].from, moves_[renamed_].to); !st.ok()) {
      note(&st, rollback());
      return st;
    }
  }
  Status st = SyncDirectory(directoryOf(moves_.empty() ? std::string() : moves_.back().to));
  if (!st.ok()) note(&st, rollback());
  return st;
}

Status FileReplacement::rollback() {
  Status all = Status::Ok();
  open_ = false;
  auto kept = [&](size_t i) { return std::find(kept_.begin(), kept_.end(), i) != kept_.end(); };
  // Backwards: the last file that changed goes back first.
  while (renamed_ > 0) {
    --renamed_;
    const FileMove& m = moves_[renamed_];
    Status st = RenameFile(m.to, m.from);
    if (st.ok() && kept(renamed_)) st = RenameFile(BackupName(m.to), m.to);
    if (!st.ok()) {
      st.message = "Fisierul " + m.to + " nu a putut fi refacut: " + st.message;
      note(&all, st);
    }
  }
  // Backups of files that were never replaced are second names of the same file.
  for (size_t i : kept_) {
    FileIdentity a, b;
    Status st = StatFile(moves_[i].to, &a);
    if (st.ok()) st = StatFile(BackupName(moves_[i].to), &b);
    if (st.ok() && b.exists && a.exists && a.device == b.device && a.inode == b.inode)
      st = RemoveFile(BackupName(moves_[i].to));
    note(&all, st);
  }
  kept_.clear();
  putBack_ = all.ok();
  return all;
}

Status FileReplacement::finish() {
  Status all = Status::Ok();
  open_ = false;
  for (size_t i : kept_) note(&all, RemoveFile(BackupName(moves_[i].to)));
  kept_.clear();
  return all;
}

Status FileReplacement::Redo(const std::vector<FileMove>& moves) {
  Status all = Status::Ok();
  for (const FileMove& m : moves) {
    FileIdentity from;
    Status st = StatFile(m.from, &from);
    if (st.ok() && from.exists) {
      st = MatchRights(m.from, m.to);
      if (st.ok()) st = RenameFile(m.from, m.to);
    }
    note(&all, st);
  }
  if (!all.ok()) return all;
  for (const FileMove& m : moves) note(&all, RemoveFile(BackupName(m.to)));
  if (!moves.empty()) note(&all, SyncDirectory(directoryOf(moves.back().to)));
  return all;
}

Status ReplaceFiles(std::vector<FileMove> moves) {
  FileReplacement r(std::move(moves));
  if (Status st = r.run(); !st.ok()) return st;
  return r.finish();
}

}  // namespace rt::dbf
