// The operation log (module yLogOp): table ylog ("Lista evenimente") gets one
// record per operation a user performs on the data: who, when, which table
// and record key, and what. An operation writes "<" when it starts and marks
// its record ">" when it ends, so an operation that never ended stays visible.
// The records this program opened are kept on a stack, so an operation logged
// inside another one ends its own record first.
// Concurrency: the log is shared by all stations; writers lock it (record or
// table), append with the retries of NETLIB and commit after every change.
#pragma once

#include <optional>
#include <string>

namespace startup {

// Switches logging on (nothing switches it off); returns the previous state.
// A given viewPrint sets the view/print flag.
bool Y_LOGSTATE(bool on, std::optional<bool> viewPrint = std::nullopt);
bool Y_LOGVPSTATE();
// Whether records are written now.
bool XLOG();
// The current operation code: PRIVATE X_OPER when it is a text, else "?".
std::string XOPER();
bool Y_LOGLOCK(const std::string& mode = {});
void Y_LOGUNLOCK();
void Y_LOGCLOSE();

// "<" start a record, ">" end it, "-" replace its text (answers true),
// "?" whether the record opened last is still open.
bool Y_LOG(const std::string& action, std::optional<bool> key = std::nullopt, const std::string& text = {},
           const std::string& alias = {}, const std::string& userName = {});

// Forgets the module state (tests).
void resetLogState();

}  // namespace startup
