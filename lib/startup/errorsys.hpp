// The run's error handler (module ERRORSYS): decides which run-time faults are
// no errors (division by zero gives 0; sharing, access and lock conflicts
// become the network error flag the retry loops read), which end the run
// with a short Romanian message (missing file or directory, access denied)
// and which end it with the full technical message after writing error.log.
// It never raises: a log that cannot be written is skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/xpr/error.hpp"
#include "runtime/xpr/value.hpp"

namespace startup {

// How many times a lock error is retried before it is answered as a failure
// (or, when no default is allowed, ends the run).
inline constexpr int kMaxLockErrorRetries = 20;

// The handler: 0 (substitute), .F. (default), .T. (retry); or ends the run.
// A print error the user abandons, or one recovered inside a print line,
// leaves the failing output with rt::xpr::Break carrying the error object.
rt::xpr::Value Y_ERROR(const rt::xpr::ErrorPtr& error);
// Y_ERROR as a block, for setErrorHandler.
rt::xpr::Value errorHandlerBlock();

// Writes the error log (see setErrorLog). messageLines may be empty.
void LOGERROR(const rt::xpr::ErrorObject& error, const std::vector<std::string>& messageLines);
// The error log's file and append switch (default "error.log", not appending).
void setErrorLog(const std::string& path, bool append);
// The technical message of rule 10.
std::string technicalMessage(const rt::xpr::ErrorObject& error);
// Hides "user:password@" in URLs and connection texts written to the log.
std::string maskCredentials(const std::string& text);
// Upper-cased text of a value for the log.
std::string STRVALUE(const rt::xpr::Value& value, bool onOff = false);
std::string ARGUMENTS(const rt::xpr::ErrorObject& error);

// The host's line end for FWRITELINE.
inline constexpr const char* kHostNewline = "\n";
// Writes line and the host's newline to the open file descriptor fd;
// returns the bytes written (fewer on a write error).
long FWRITELINE(int fd, const std::string& line);

// The DOS-style number of an errno (2 not found, 3 no directory, 4 too many
// files, 5 denied, 32 sharing); other errors keep their errno.
int dosErrorCode(int osError);
// The message of a fatal file error.
std::string fileErrorMessage(int osError, std::string_view fileName);
// The present local date and time in a strftime format ("%d/%m/%y").
std::string localNowText(const char* format);

}  // namespace startup
