// Runs one of the developer programs built beside the tests (dbftool,
// xpreval ...) without a shell, and gives back what it wrote.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Runs YTAV_BIN_DIR/program with args and `input` on its standard input;
// returns its standard output (with its standard error after it when
// withErrors), or "spawn failed".
std::string RunTool(const std::string& program, const std::vector<std::string>& args,
                    const std::string& input = "", bool withErrors = false);

}  // namespace testsupport
