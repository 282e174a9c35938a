/*
 * Runs the general commands that surround a program's work. At start each "1_" command is opened,
 * its declarations are joined into statements and evaluated one by one, its initialisation section
 * is run and the command is closed; at the end the "9_" commands are executed whole. Both passes
 * take their codes from the same sorted list, so the order depends on the codes alone.
 */
#include "commands/startcmds.hpp"

#include <algorithm>

#include "commands/gcmd.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memoline.hpp"
#include "runtime/xpr/text.hpp"
#include "ui/records.hpp"

namespace commands {

namespace {

using rt::xpr::Value;

constexpr int kDeclarationWidth = 254;

}  // namespace

// The codes of the general commands listed under a prefix, in code order.
std::vector<std::string> commandCodes(const char* prefix) {
  Value entries = gcmdList(prefix);
  std::vector<std::string> codes;
  if (entries.isArray())
    for (const auto& e : *entries.arr())
      if (e.isArray()) codes.push_back(ui::elText(e, entry::kCmdCode));
  // Codes sort as text, so "1_10" runs before "1_9"; numbers need equal width to run in numeric
  // order.
  std::sort(codes.begin(), codes.end());
  return codes;
}

void runEndCommands() {
  for (const auto& c : commandCodes("9_")) gcmdExec(c);
}

std::vector<std::string> joinDeclarations(std::string_view sectionText) {
  std::vector<std::string> out;
  std::string current;
  rt::xpr::MemoLineSplitter split(sectionText,
                                  rt::xpr::MemoLayout{kDeclarationWidth, rt::xpr::kDefaultMemoTabSize, true});
  rt::xpr::MemoLine l;
  auto end = [&] {
    if (!current.empty()) out.push_back(current);
    current.clear();
  };
  while (split.next(l)) {
    std::string line = rt::xpr::trimBoth(sectionText.substr(l.byteOffset, l.byteLength), rt::xpr::kLineSpace);
    // A "//" line between two continued lines is skipped without ending the statement.
    if (line.starts_with("//")) continue;
    if (!line.empty() && line.back() == ';') {
      line.pop_back();
      current += line;
      continue;
    }
    current += line;
    end();
  }
  // The last statement may have no line after it, or end in ";", and is still kept.
  end();
  return out;
}

void runDeclarations(std::string_view sectionText) {
  for (const std::string& statement : joinDeclarations(sectionText)) {
    rt::xpr::Expression e;
    try {
      e = rt::xpr::Expression::compile(statement);
    } catch (const rt::xpr::Error& err) {
      if (err.object().genCode == rt::xpr::kGenSyntax) continue;
      throw;
    }
    e.eval();
  }
}

void runStartCommands() {
  for (const auto& code : commandCodes("1_")) {
    if (!gcmdBegin(code)) continue;
    runDeclarations(gcmdSection("DECLARATII"));
    gcmdRun("INITIALIZARI");
    gcmdEnd();
  }
}

}  // namespace commands
