// Description packs and the copy of one situation between a pack and the
// database (the data side of module YTUEXP, shared with YTUINST): a pack is
// four DBF tables B_<name>_G/S/R/C.DBF holding groups, situations, row
// descriptions and correlations in the structures of grsd, sitb, drdb and
// corb. Records cross by field name, so an older pack with fewer columns
// still reads and writes. Every check of a copy runs before its first write.
//
// The tables are reached by alias in the session's work areas: the
// database's grsd, sitb, drdb, corb and the pack's pgrs, psit, pdrd, pcor,
// all opened exclusively by the caller (no record locks, no update counters:
// records are copied whole, NB_UPD included). Single-threaded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/xpr/error.hpp"
#include "runtime/xpr/value.hpp"

namespace rt::dbf {
class Table;
}

namespace utility {

// ---- Pack files
// The four parts of a pack, in the order they are created and reorganised.
inline constexpr char kPackParts[] = {'G', 'S', 'R', 'C'};
// The pack alias and the database alias of each part, in that order.
inline constexpr const char* kPackAliases[] = {"pgrs", "psit", "pdrd", "pcor"};
inline constexpr const char* kBaseAliases[] = {"grsd", "sitb", "drdb", "corb"};
inline constexpr const char* kPackUserNames[] = {"grupe_export", "situatii_export", "rinduri_export",
                                                 "corelatii_export"};

// "B_" + name + "_" + part + ".DBF".
std::string packFileName(std::string_view name, char part);
// The file of a pack part in dir, matched without regard to case (a pack
// copied from another system may be spelt in lower case); "" when absent.
// The directory itself keeps its case.
std::string findPackFile(const std::string& dir, std::string_view name, char part);
// A pack exists only when all four of its files do.
bool packExists(const std::string& dir, std::string_view name);

// X_NAMEVALID: 1 to 4 characters, none of ` ~ ^ * - + = | \ [ ] : ; < > , . ? /
// blank or double quote.
bool packNameValid(std::string_view name);

struct PackEntry {
  std::string name;       // padded to 4
  std::int32_t date = 0;  // the last change of the _G file, a Julian day number
};
// GETPACK: the packs of dir whose four files exist, by name.
std::vector<PackEntry> packsIn(const std::string& dir);

// ---- Field helpers
// X_FLDNAME: "CP" + n in two digits.
std::string labelField(int n);
// ISCOMPGRUP: compares the current records of the two group tables. The
// non-empty labels of src that dst lacks must fit into dst's empty labels;
// with fill they are written there, in order, lowest empty label first.
// A label is compared whole (20 characters).
bool groupsCompatible(const std::string& srcAlias, const std::string& dstAlias, bool fill);
// X_APPEND: appends a record to dst and copies each field of src with the
// same name, type and decimals (a longer destination field padded, a
// shorter one cut). recNo > 0: that record of src; the source record and
// the selected area are kept. False when the append was refused.
bool appendMatching(const std::string& dstAlias, const std::string& srcAlias, std::uint32_t recNo = 0);
// TST_FLD: the fields prefix01..prefix<count> of the table under alias, as
// the copy of a situation needs them; "" or the refusal.
std::string numberedFieldsError(const std::string& alias, const std::string& prefix, int count);

// ---- Opening the tables of a copy
// Opens the aliases exclusively for the life of the object: the database's
// through the catalogue (Y_USEALIAS), the pack's (pgrs, psit, pdrd, pcor)
// under the file names their slots hold, as they are spelt on the disk
// (the catalogue would spell a file name in upper case). What was open
// already stays open; ok() tells whether every alias is open now. A pack
// file that another station holds asks " Reluare " / " Abandon " when
// askWhenBusy (a run without a screen cannot ask); one that cannot be
// opened is told by why(): the engine's reason with the file ("" when the
// user abandoned or a database table failed: those the open dialog told).
class ExclusiveTables {
 public:
  explicit ExclusiveTables(const std::vector<std::string>& aliases, bool askWhenBusy = true);
  // A close that the disk refuses is told as any write is, which may end
  // the run: the destructor lets that through rather than abort the process.
  ~ExclusiveTables() noexcept(false);
  ExclusiveTables(const ExclusiveTables&) = delete;
  ExclusiveTables& operator=(const ExclusiveTables&) = delete;
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  // The save list of what was opened, as the screen's X_OPEN shows it.
  rt::xpr::Value saveList() const { return rt::xpr::Value::array(save_); }

 private:
  std::shared_ptr<std::vector<rt::xpr::Value>> save_;
  std::vector<int> packAreas_;
  int area_ = 0;
  bool ok_ = false;
  std::string why_;
};

// ---- Record helpers (packs have no index: lookups scan in file order)
// The table open under alias; the run ends when it is not open.
rt::dbf::Table& tableOf(const std::string& alias);
// A field of the current record as stored ("" when absent or at the end).
std::string fieldOf(rt::dbf::Table& t, const char* field);
// Visits the records in file order (deleted ones skipped) until fn answers
// false; the current record is put back afterwards.
void eachRecord(rt::dbf::Table& t, const std::function<bool()>& fn);
// Positions on the first record whose field equals value (blank-padded to
// the field); false, the record kept, when none.
bool findEqual(rt::dbf::Table& t, const char* field, std::string_view value);
// The imported rows of a pack whose PRIM is shorter than the database's get
// "0" (extraction) for the blanks of PRIM, so the extra columns have a kind.
void padImportedPrim(const std::string& dstAlias, const std::string& srcAlias, const std::vector<std::uint32_t>& rows);

// ---- The pack as a whole
// Whether the pack open under pgrs, psit, pdrd and pcor fits together:
// its key fields (COD; CODS with CODR or CODC) are character fields no
// longer than the database's, no group or situation code is blank or there
// twice, every situation's group is in the pack or in the database (grsd,
// open too) and every row description and correlation belongs to a pack
// situation. "" or the refusal, naming the pack file and the code. Reads
// only; every copy and installation asks it before its first write.
std::string packIncoherence(std::string_view packName);

// ---- The copy of one situation
// Refusals a copy ends with; the copy stops there, nothing written before.
// Import (PACK_COPY): the current psit record into the database under
// newCode, with its pack group (the first letter of newCode chooses the
// target group), rows and correlations. "" when done.
std::string importSituation(std::string_view packName, std::string_view newCode);
// The checks of an export that need no code: the pack must hold 15 label
// and 15 cell columns, TR and PRIM at least 15 long. "" or the refusal.
std::string exportStructureError();
// Export (BD_COPY): the current sitb record into the pack under newCode.
std::string exportSituation(std::string_view newCode);
// Whether the table under alias (sitb or psit) holds a situation code.
bool situationExists(const std::string& alias, std::string_view code);

// The copy of one situation as the screen runs it (Alt C, F10): import or
// export, all or nothing. The destination's files are copied aside before
// the first write; a write that fails midway (the error handler's stop
// included) puts them back, so the side written is as it was. The tables
// stay open and on their records. "" when done, else the refusal or what
// failed, with whether the destination could be put back.
std::string copySituationWhole(bool import, std::string_view packName, std::string_view newCode);

// ---- Undoing a copy or an installation
// The files of the tables under some aliases as they were before the first
// write: a copy of each table, memo and index file beside it (".INS"), so a
// write that fails midway leaves the tables as they were instead of holding
// half a copy that every later copy or installation would refuse.
// REQUIRES: the tables are open and their files hold all written to them.
class FilesBefore {
 public:
  FilesBefore() = default;
  FilesBefore(const FilesBefore&) = delete;
  FilesBefore& operator=(const FilesBefore&) = delete;
  ~FilesBefore() { drop(); }
  // False with *why when a copy cannot be made; the copies made are removed.
  bool save(const std::vector<std::string>& aliases, std::string* why);
  // Closes the saved tables' areas and puts the copies in the files' places.
  // "" or what could not be put back (the copies are then kept).
  std::string restore();
  // Removes the copies: the writes went through.
  void drop();

 private:
  std::vector<std::string> aliases_;
  std::vector<std::string> files_;
  bool keep_ = false;
};

// Runs the writes with every fault they meet (a write the error handler is
// asked about, a stop) turned into a stop instead of the end of the run, so
// that the caller can undo them first: the fault, or null when the writes
// ran through.
rt::xpr::ErrorPtr stopAtFault(const std::function<void()>& writes);

// Closes the tables under the aliases and opens them again exclusively in
// their areas, on the same order and record: what an open table still holds
// in memory (an exclusive index's pages) is then in its files. A close that
// fails goes to the error handler. False with *why when one cannot be opened.
bool closeAndReopen(const std::vector<std::string>& aliases, std::string* why);

// ---- Pack maintenance
// STERGERE's work: deletes the current psit situation, its pack group when
// no other situation of its letter remains, and its rows and correlations.
// "" or "Fisierul B_<name>_G.DBF distrus" (nothing deleted).
std::string deletePackSituation(std::string_view packName);

// REORGANIZARE of one pack file (part G, S, R or C of the pack in dir):
// its records but the deleted ones, in the order of its key (COD; CODS+CODR
// for the rows, CODS+CODC for the correlations), through a copy in tmpDir
// (<name>_GRP.DBF for the groups, <name>_SIT.DBF for the others) that then
// takes the file's place. REQUIRES: the file is not open. "" or the refusal;
// on a refusal the pack file is as it was.
std::string reorganisePackFile(const std::string& dir, std::string_view name, char part, const std::string& tmpDir);

// CREATEPACK's work: creates the missing files of the pack in dir with the
// structures of grsd, sitb, drdb and corb (opened here when they are not).
// Existing files are kept. False with *why when a file cannot be made.
bool createPackFiles(const std::string& dir, std::string_view name, std::string* why);

}  // namespace utility
