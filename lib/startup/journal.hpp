// The undo journal (module JOURNAL): a transaction writes the before-image of
// every record it is about to change into <name>.JUR in the journal
// directory (catalogue entry jrn); ending it commits and erases the journal,
// rolling it back restores the records newest first. One transaction of a
// name runs at a time on the whole network: it claims the name by opening
// <name>.DBF of the journal directory exclusively for its whole duration.
// A record in the journal becomes valid only when its header is written (the
// header is written last), so a stop in the middle of a write leaves "#"
// where the reader stops. Single-threaded module state.
#pragma once

#include <string>

#include "runtime/xpr/value.hpp"

namespace startup {

// ---- The journal's bytes. ON DISK: other stations read them to roll back.
inline constexpr int kJurStationLen = 15;
inline constexpr int kJurHeaderLen = 29;  // station, application code, dd/mm/yy, hh:mm
inline constexpr int kJurRecordHeaderLen = 18;  // data length 6, alias 4, record number 7, operation 1
inline constexpr int kJurEndMarkLen = 18;       // 18 "#"
// A record number from here on puts its table on the warning list; ten times
// as much no longer fits the 7 digits of the record header and is fatal.
inline constexpr long Y_JURCRRECNB = 1000000;

// .T. started; .F. when <name>.JUR exists (an interrupted transaction: the
// claim is released again); NIL when the claim fails.
rt::xpr::Value Y_BEGTRANSACTION(const std::string& name);
// Journals record recNo of alias before it is changed: "E" before an edit,
// "D" before a delete, "A" right after the append succeeded.
void Y_WRITETRANSACTION(const std::string& alias, long recNo, const std::string& op);
// Commits every table and erases the journal.
void Y_ENDTRANSACTION();
// .T. undone and erased (or nothing to undo), .F. when a journalled table
// could not be opened and locked (the journal stays), NIL when the claim
// fails. While a transaction runs its own name is used.
rt::xpr::Value Y_ROLLBACKTRANSACTION(const std::string& name);
// .T. when <name>.JUR exists, .F. when not, NIL when the claim fails (one
// try). *info = {station, application code, start date, "hh:mm"}
// (JournalInfoEl; scripts get it too, so never renumber).
enum JournalInfoEl : int { kJiStation = 1, kJiApplication, kJiDate, kJiTime, kJournalInfoSize = 4 };
rt::xpr::Value Y_EXISTTRANSACTION(const std::string& name, rt::xpr::Value* info);

// For callers about to change records: Y_BEGTRANSACTION, and when a journal
// of that name was left behind, the question whether to roll it back (with
// the station and time it started); after a rollback the begin is tried
// again. .T. started, .F. when the user declined or the rollback could not
// run, NIL when the claim fails.
rt::xpr::Value beginTransactionOfferingRollback(const std::string& name);

void registerJournalFunctions();
// Forgets the running transaction (tests only).
void resetJournalState();

}  // namespace startup
