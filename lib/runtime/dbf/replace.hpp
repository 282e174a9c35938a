// Replacing a table's files (its .DBF, .DBT and indexes, or any file made
// anew beside the one it replaces) by complete new ones, the one way every
// caller does it. Each new file first takes the mode and group of the file
// it replaces (a file with no predecessor gets the database rights); the
// old file stays reachable under a second name, path + ".BAK" (a hard link),
// until the replacement is finished; then each new file takes its name in
// one rename, in the order given, so that a name is never missing. Every
// step goes through the file layer (LinkFile, RenameFile, RemoveFile,
// StatFile), so an installed FaultPlan sees each of them.
//
// A step that fails puts back what was done. When that rollback fails too
// the status names what is left instead of dropping it, so the caller can
// say so and leave the rest to its own recovery. A killed program leaves at
// most a run of renames half done and the .BAK names: making that whole is
// the caller's journal's work (the rebuild of a data file keeps one and
// calls Redo()).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/dbf/status.hpp"

namespace rt::dbf {

// The steps of replacing files besides RenameFile and RemoveFile (file.hpp),
// each seen by an installed FaultPlan: a link counts as a write for kKill
// and as a rename for kFailRename; a stat is counted as a read.
// Gives the file at `from` a second name `to` (a hard link).
[[nodiscard]] Status LinkFile(const std::string& from, const std::string& to);
// What a path names: `exists` false (and Ok) when nothing does. The
// identity tells two names of one file apart from two files.
struct FileIdentity {
  bool exists = false;
  uint64_t device = 0, inode = 0;
  unsigned mode = 0;  // permission bits
  unsigned group = 0;
};
[[nodiscard]] Status StatFile(const std::string& path, FileIdentity* out);
// Makes the directory entries of `dir` (renames, new names) durable.
[[nodiscard]] Status SyncDirectory(const std::string& dir);

// Rights of the files the programs make in the shared database: rw-rw-r--
// for files, rwxrwxr-- for directories, whatever the umask.
inline constexpr unsigned kDatabaseFileMode = 0664;
inline constexpr unsigned kDatabaseDirMode = 0774;
// Gives `path` the mode and group of `like` (a file about to be replaced by
// it); when `like` does not exist, the database file rights. A group the
// user may not give is left as it is.
[[nodiscard]] Status MatchRights(const std::string& path, const std::string& like);

struct FileMove {
  std::string from;  // the complete new file
  std::string to;    // the name it takes
};

class FileReplacement {
 public:
  explicit FileReplacement(std::vector<FileMove> moves) : moves_(std::move(moves)) {}
  // An unfinished replacement is rolled back; a failure there is lost, so
  // callers finish() or rollback() themselves.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Rights, backups, then the renames. On failure everything done is put
  // back (the new files under their own names again) and the status says
  // why, and also when the putting back failed.
  [[nodiscard]] Status run();
  // Puts back the old files and the new files' own names.
  [[nodiscard]] Status rollback();
  // After a failed run(): whether everything was put back as it was.
  bool putBack() const { return putBack_; }
  // Drops the backups of a replacement that ran.
  [[nodiscard]] Status finish();

  static std::string BackupName(const std::string& path) { return path + ".BAK"; }
  // What a killed run leaves, made whole forwards: every new file still
  // under its own name takes its place, and the backups go.
  [[nodiscard]] static Status Redo(const std::vector<FileMove>& moves);

 private:
  std::vector<FileMove> moves_;
  std::vector<size_t> kept_;  // moves whose old file has a backup
  size_t renamed_ = 0;        // moves done, in order
  bool open_ = false;         // run() started and not yet finished or rolled back
  bool putBack_ = false;      // the last rollback() left everything as before
};

// run() and finish() in one: the common case of one caller and no journal.
[[nodiscard]] Status ReplaceFiles(std::vector<FileMove> moves);

}  // namespace rt::dbf
