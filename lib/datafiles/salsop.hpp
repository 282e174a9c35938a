// What the whole-file operations of the data-file engine share with the
// rest of it: the operation filter (the FILC/FILV pair of the running
// operation's tfl row) and the walk of the current file under it, the
// reopening of the current file as the running operation opened it, and
// the hooks run when an operation ends. Internal to lib/datafiles.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/dbf/table.hpp"
#include "runtime/xpr/value.hpp"

namespace datafiles {

// XOP_BLD_OBJ("CR"): the filter of the current tfl row becomes the
// operation's (none when FILC or FILV is empty). Operations nest (an export
// started from an operation's expression): each build is undone by one drop,
// which puts the outer operation's filter back.
void buildOperationFilter();
// XOP_BLD_OBJ("DEL") / XOP_DEL_OBJ. When the outermost operation ends, the
// end hooks run.
void dropOperationFilter();
// The filter of the current tfl row for the life of the object.
class OperationFilterScope {
 public:
  OperationFilterScope() { buildOperationFilter(); }
  ~OperationFilterScope() { dropOperationFilter(); }
  OperationFilterScope(const OperationFilterScope&) = delete;
  OperationFilterScope& operator=(const OperationFilterScope&) = delete;
};
bool hasOperationFilter();
std::string operationFilterField();  // "" without a filter
std::string operationFilterValue();  // the value of FILV as text
int operationFilterOrder();          // the filter field's index order, 0 none
// XOP_FILTER: "V" the field variable, otherwise the current record's column,
// begins with the filter's value; true without a filter.
bool operationFilterHolds(bool fromVariable);
// XOP_GOTOP, XOP_EOF, XOP_SKIP on the current file.
void xopGoTop();
bool xopEof();
void xopSkip();

// Something to undo when an operation ends (the tables a formula opened for
// its own reads, for instance). Hooks stay installed for the run.
void addOperationEndHook(std::function<void()> hook);

// Closes the current file and opens it again as the running operation
// (X_OPER) opened it, its filter, order and file lock put back; the program
// ends when it cannot be opened. `between`, when given, runs while the file
// is open exclusive (pack, zap).
void reopenCurrentFile(const std::function<void()>& between = {});

// ZAPPACK: the current file packed (true) or zapped, open exclusive for it.
bool packOrZap(bool pack);

// XINDEXKEY: the key expression of the fields (1-based positions in the
// current file's field list).
std::string indexKeyOf(const std::vector<int>& fields);

// X_CENTRALIZARE of export file `code` by the key fields of list nr.
void centraliseExport(const std::string& code, const rt::xpr::Value& nr);

// The value of a key block as the text an index would hold ("" for NIL).
std::string blockKeyText(const rt::xpr::Value& block);

// Two values of one field are the same: of one type and equal, texts
// compared exactly (trailing blanks included).
bool sameValue(const rt::xpr::Value& a, const rt::xpr::Value& b);

// The list number of a list argument (a number or a 2-character text) as
// the 2-character NR of its tfl row; "" when the argument is neither.
std::string listNumber(const rt::xpr::Value& nr);

// The list row code + "5" + nr of the current file, the tfl table
// positioned on it; nullptr when missing or deleted.
rt::dbf::Table* listRow(const std::string& nr);

// XTIPTOT: the totals kind of a list letter on a field for a list of kind
// listKind (the row's TIPL): NIL none, 0 a sum, "" the common value, "U" the
// common non-empty value.
rt::xpr::Value totalsKind(const std::string& listKind, char letter, const rt::xpr::Value& fieldDef);

// X_NOSEARCH: whether file `code` is the source an export is walking (its
// cross-file reads answer its current record without searching).
bool isExportSource(const std::string& code);

// OPEXPORTSEL on the current file, the export file (OPEXPORT: no selection).
bool opExportSel(const rt::xpr::Value& exportCode, const rt::xpr::Value& selection, const rt::xpr::Value& centrList,
                 const rt::xpr::Value& kind, const rt::xpr::Value& fileName, const rt::xpr::Value& list);

void RegisterSalsOp();
void RegisterSalsExp();
void RegisterSalsFis();
void RegisterSalsAdd();

}  // namespace datafiles
