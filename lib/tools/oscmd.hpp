// Operating-system commands and the workstation bridge (part of module
// YTOOLS): programs that must run on the user's own Windows machine are
// started by the companion program there, which watches a request directory:
// we write a batch file and a request file, it runs the batch file, and the
// batch file writes a result file we wait for. Also shell commands on the
// host, recognising program files, the keyboard buffer, and blocks run
// under a wait message. Files carry the station identifier, so stations do
// not collide; two bridge calls of one station and prefix must not overlap.
#pragma once

#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/xpr/value.hpp"

namespace tools {

// Y_RUNYKTOOLS: true when the result came back; *result gets the error level
// the batch file reported, or the failure message. nullopt waits without
// limit (Esc leaves the wait).
bool runOnWorkstation(const std::string& prefix, const std::string& commandLine, const std::string& title,
                      std::optional<double> waitSeconds, std::string* result, bool showError);

// The texts of one bridge call, as they go to the workstation (lines end in
// CR LF). batchPath/resultPath are workstation paths.
std::string bridgeBatchText(const std::string& title, const std::string& command, const std::string& tag,
                            const std::string& resultPath);
std::string bridgeRequestText(const std::string& batchPath);

// Y_DOS: runs a command line through the host's shell; the exit status
// (127 when the shell cannot be started). clearAndPause .T. clears the
// screen first and waits for a key after; .F. leaves the command's output on
// the screen; nullopt neither clears nor keeps it.
int runHostCommand(const std::string& commandLine, std::optional<bool> clearAndPause, bool echo);
// Runs a program from an argument vector, no shell, and waits for it: the
// exit status, -1 when it could not start or was killed.
int runProgram(const std::vector<std::string>& argv);
// The same for a program that works in the background (a download): its
// standard input and output are /dev/null, and it is stopped (answer -1)
// when it runs longer than limitSeconds. maxFileBytes > 0: no file it writes
// may grow past that size (a write beyond fails, and so does the program).
int runProgram(const std::vector<std::string>& argv, double limitSeconds, std::uintmax_t maxFileBytes = 0);
// Y_PROGTYPE: "W", "D", "L" or "U".
std::string programType(const std::string& path);

void registerOsFunctions();

}  // namespace tools
