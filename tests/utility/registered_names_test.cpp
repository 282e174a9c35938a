// The utility registers what its own code calls by name and what scripts
// and general commands may call in it, the console functions and the
// database upgrade included.
#include <gtest/gtest.h>

#include "datafiles/xinfo.hpp"
#include "runtime/xpr/registry.hpp"
#include "support/called_names.hpp"
#include "tests/lib/startup/startup_fixture.hpp"
#include "utility/ytavrinu.hpp"

namespace {

class UtilityNamesTest : public starttest::World {
 protected:
  void SetUp() override {
    World::SetUp();
    utility::RegisterUtility();
  }
};

// The scanner finds each form of a call by a literal name (through a local
// helper that passes the name on too), and nothing else: the check below must
// not pass because it found nothing.
TEST(UtilityNamesScanner, FindsEveryFormOfACallByALiteralName) {
  const std::string text =
      "Value v = rt::xpr::callFunctionOr(\n"
      "    \"y_fileman\", args, Value());\n"
      "if (hasFunction( \"X_A1\")) callFunction(\"B\", {});\n"
      "findFunction(name); callFunction(\"1X\"); // callFunction\n"
      "std::string ask(const char* what) { return textOf(callFunctionOr(what, {}, Value())); }\n"
      "std::string s = ask(\"X_SOCDATA\") + other(\"X_NOT\");\n"
      // The name passed in another place than the first.
      "void pickWith(const std::vector<std::string, A>& aliases, const char* name, std::vector<Value> args) {\n"
      "  if (open(aliases)) rt::xpr::callFunctionOr(name, args, Value());\n"
      "}\n"
      "pickWith({\"n8\", f(\"x\", 2)}, \"HLP_N8\", {Value::number(6)});\n"
      "pickWith({\"cmps\"}, name, {}); pickWith({}, \"HLP_CF\");\n";
  std::string found;
  for (const testsupport::CallSite& site : testsupport::callSitesInText(text, "f.cpp"))
    found += site.file + ":" + std::to_string(site.line) + " " + site.name + "\n";
  EXPECT_EQ(found, "f.cpp:1 Y_FILEMAN\nf.cpp:3 X_A1\nf.cpp:3 B\nf.cpp:6 X_SOCDATA\nf.cpp:10 HLP_N8\nf.cpp:11 HLP_CF\n");
}

TEST_F(UtilityNamesTest, EveryNameItsCodeCallsAndEveryScriptFunctionIsRegistered) {
  std::map<std::string, std::string> called = testsupport::namesCalledByTheCode({"utility"});
  for (const std::string& name : datafiles::externalFunctionNames(true)) called.emplace(name, "scripts");
  std::string missing;
  for (const auto& [name, where] : called)
    if (!rt::xpr::hasFunction(name)) missing += name + " (" + where + ")\n";
  EXPECT_EQ(missing, "");
}

// The library's screens and services, which the utility opens too (the
// group form, the table module, the dictionary, printing, scripts, the data
// files and their definitions), find what they call by name.
TEST_F(UtilityNamesTest, TheSharedScreensFindWhatTheyCallByName) {
  std::map<std::string, std::string> called = testsupport::namesCalledByTheCode(
      {"lib/ui", "lib/entry", "lib/startup", "lib/tools", "lib/editors", "lib/print", "lib/commands", "lib/tables",
       "lib/catalogues", "lib/definitions", "lib/datafiles"});
  for (const testsupport::OneProgramOnly& o : testsupport::namesOfOneProgramOnly())
    if (std::string(o.program) == "main") called.erase(o.name);
  std::string missing;
  for (const auto& [name, where] : called)
    if (!rt::xpr::hasFunction(name)) missing += name + " (" + where + ")\n";
  EXPECT_EQ(missing, "");
}

}  // namespace
