// The table engine seen from the expression language: an adapter that makes
// the session's work areas the evaluator's work areas (alias->field,
// (expr)->field and unqualified field names in compiled texts), filters and
// locate conditions given as texts, storage statuses turned into error
// objects (once, here), and the table functions stored texts call by name.
// Single-threaded like the evaluator.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "runtime/dbf/status.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workareas.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/value.hpp"
#include "runtime/xpr/workarea.hpp"

namespace rt::dbf {

// ---- Installing the binding ----
// Makes `areas` the work areas every compiled text reads and writes fields
// of (rt::xpr::setWorkAreas with the adapter) and the ones the table
// functions act on. nullptr uninstalls. Returns the previously bound areas.
// The caller keeps ownership; `areas` must outlive the installation.
WorkAreas* installExpressionBinding(WorkAreas* areas);
// The bound work areas, or nullptr.
WorkAreas* boundWorkAreas();
// The table of area areaNo (0 = the current area as texts see it, honouring
// TableScope); nullptr when the area holds none.
Table* tableOfArea(int areaNo = 0);
// The current area as texts see it (a TableScope's area while one is open).
int currentAreaNo();

// RAII: while it lives, unqualified field names and the table functions of
// evaluated texts refer to `table`, whether or not it is open in a work area
// (key expressions of a table opened alone, filters of a table in another
// area). With writable false a text assigning a field fails with an error.
// Scopes nest. Installs the adapter for its lifetime when other work areas
// (or none) are installed.
class TableScope {
 public:
  explicit TableScope(Table& table, bool writable = true);
  ~TableScope();
  TableScope(const TableScope&) = delete;
  TableScope& operator=(const TableScope&) = delete;

 private:
  rt::xpr::WorkAreas* previous_;
  bool swapped_;
};

// ---- Storage status -> error object ----
// The error object for a failed storage operation: genCode as given (20
// create, 21 open, 40 append lock, 41 lock ...; 0 = chosen from the status
// code), subsystem "DBFNTX", osCode the DOS-style code (ENOENT 2, ENOTDIR 3,
// EMFILE 4, EACCES 5, lock or sharing conflict 32), fileName the file,
// description the status message, operation as given. Opens and creates may
// be retried or defaulted, lock errors too, append lock errors defaulted.
rt::xpr::ErrorPtr errorFromStatus(const Status& status, int genCode, std::string_view operation);
// Hands the error to the installed handler: true when it asked for a retry,
// false for the default; throws rt::xpr::Error when nothing resolves it.
// REQUIRES: !status.ok().
bool raiseStatus(const Status& status, int genCode, std::string_view operation);
// Runs `action` until it succeeds or the handler gives the default (false):
// a storage failure is never taken for success. genCode as raiseStatus.
bool retryOrRaise(const std::function<Status()>& action, int genCode, std::string_view operation);

// ---- Fields as values ----
// The value of field fieldNo of the current record, as every reader of the
// program takes it: C as stored (blanks kept), N with the field's width and
// decimals, D, L, M read from the memo file. A memo that cannot be read
// raises the read error rather than answering an empty text that a later
// write would store over the real one.
rt::xpr::Value readFieldValue(const Table& table, int fieldNo);
// The one writer of a value into field fieldNo of the current record, for
// the language's assignments, the table modules, the browse's line editor
// and the record copies alike. A value of another type than the field's
// (C and M take texts, N numbers, D dates, L logicals), a number too wide for
// the field or a refused write goes to the error handler with its Romanian
// message: a retry runs the write again, the default leaves the field as it
// was and gives false; unresolved, the handler's Error is thrown. Nothing
// typed is ever replaced silently by an empty value.
bool writeFieldValue(Table& table, int fieldNo, const rt::xpr::Value& value);

// ---- Filters and locate from texts ----
// Compiles `text` once into a block and sets it as the table's filter, the
// text kept for DBFILTER(). An empty text clears the filter. Throws
// rt::xpr::Error (syntax) when the text does not compile; evaluating a
// filter that fails or is not logical throws rt::xpr::Error from the move.
void setFilterText(Table& table, std::string_view text);
// Sets a filter block (B value) with its text; a NIL block with a text
// compiles the text.
void setFilterBlock(Table& table, const rt::xpr::Value& block, std::string_view text);
// From the top (or the current record when rest), the first visible record
// where `conditionText` is true; found() tells. continueLocate() goes on.
// Throws rt::xpr::Error as setFilterText.
bool locateText(Table& table, std::string_view conditionText, std::string_view whileText = {},
                bool rest = false);

// ---- Indexes through the compiled keys ----
// Opens an index file for `table` and attaches it; creates (and attaches) an
// index, SET UNIQUE giving the unique flag when it is not given.
Status openIndex(Table& table, const std::string& path);
Status createIndex(Table& table, const std::string& path, const std::string& keyText, bool unique);
Status createIndex(Table& table, const std::string& path, const std::string& keyText);
// The seek key bytes of a value for the table's controlling order (C as is,
// N in the numeric key form of the order's size, D as DTOS). Throws
// rt::xpr::Error (data type) for other values or without an order.
std::string seekKeyOf(const Table& table, const rt::xpr::Value& value);

// ---- The table functions ----
// RECNO, RECCOUNT, LASTREC, EOF, BOF, FOUND, DELETED, ALIAS, SELECT, USED,
// FCOUNT, FIELDNAME, FIELD, FIELDPOS, FIELDGET, FIELDPUT, DBSKIP, DBGOTOP,
// DBGOBOTTOM, DBGOTO, DBSEEK, DBSELECTAREA, DBSETORDER, INDEXORD, INDEXKEY,
// ORDKEY, INDEXEXT, DBFILTER, DBSETFILTER, DBCLEARFILTER, RLOCK, FLOCK,
// DBRLOCK, DBUNLOCK, DBUNLOCKALL, NETERR, DBCOMMIT, DBCOMMITALL, DBAPPEND,
// DBDELETE, DBRECALL, DBCLOSEAREA, LUPDATE, HEADER, RECSIZE, DBSTRUCT,
// DBEVAL, __DBLOCATE, __DBCONTINUE. The ones that only read are built-ins
// (TYPE() runs them); those that move, lock or write are program functions,
// so TYPE() answers "UI" for a text calling them and runs nothing.
void registerTableFunctions();

}  // namespace rt::dbf
