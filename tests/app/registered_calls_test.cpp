// Every function reachable by name, called with arguments of every kind a
// script may pass by mistake: each call answers a value or raises an error
// object (possibly ending the run through the end hook), and never aborts or
// hangs the process. Each call runs in a child process so that one fault does
// not hide the others and no call leaves state behind for the next.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <set>

#include "app/registerall.hpp"
#include "app/ytavrin.hpp"
#include "datafiles/xinfo.hpp"
#include "support/called_names.hpp"
#include "support/sanitized.hpp"
#include "tests/lib/startup/startup_fixture.hpp"

namespace {

using rt::xpr::Value;

struct ArgumentSet {
  const char* text;
  std::vector<Value> values;
};

const std::vector<ArgumentSet>& argumentSets() {
  static const std::vector<ArgumentSet> sets = {{"()", {}},
                                                {"(5)", {Value::number(5)}},
                                                {"(NIL)", {Value()}},
                                                {"({})", {Value::array()}},
                                                {"(.T.)", {Value::logical(true)}}};
  return sets;
}

class RegisteredCallsTest : public starttest::World {
 protected:
  void SetUp() override {
    World::SetUp();
    app::RegisterAll();
    app::RegisterMainProgram();
    startup::useTestEndHooks(&out_);
  }

  struct Call {
    const std::string* name;
    const ArgumentSet* set;
  };

  // "" when the calls ended well in a child process; otherwise what happened.
  std::string callInChild(const std::vector<Call>& calls) {
    pid_t pid = fork();
    if (pid == 0) {
      // The sanitizer makes every call several times slower.
      alarm(static_cast<unsigned>((testsupport::kSanitized ? 10 : 3) * calls.size()));
      if (chdir(dir_.path().c_str()) != 0) _exit(3);
      for (const Call& call : calls) {
        try {
          rt::xpr::callFunction(*call.name, call.set->values);
        } catch (const rt::xpr::Error&) {
        } catch (const rt::xpr::Break&) {
        } catch (const startup::ProgramEnd&) {
        } catch (const rt::term::HeadlessInputExhausted&) {
        }
      }
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return "hangs";
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "exit " + std::to_string(WEXITSTATUS(status));
  }
};

TEST_F(RegisteredCallsTest, EveryNameAnswersAValueOrAnErrorObject) {
  std::vector<std::string> names = rt::xpr::registeredNames();
  ASSERT_GT(names.size(), 300u);
  // One child per name, each with every argument set; a name that fails
  // there is called once per set to tell which of them failed. Under the
  // sanitizer a child costs far more to start: a child takes a group of
  // names, and only a group that fails is taken apart, name by name.
  const size_t group = testsupport::kSanitized ? 16 : 1;
  auto callsOf = [](const std::string& name, std::vector<Call>* calls) {
    for (const ArgumentSet& set : argumentSets()) calls->push_back({&name, &set});
  };
  std::string failures;
  for (size_t first = 0; first < names.size(); first += group) {
    const size_t end = std::min(names.size(), first + group);
    std::vector<Call> calls;
    for (size_t i = first; i < end; ++i) callsOf(names[i], &calls);
    if (callInChild(calls).empty()) continue;
    for (size_t i = first; i < end; ++i) {
      const std::string& name = names[i];
      if (group > 1) {
        std::vector<Call> one;
        callsOf(name, &one);
        if (callInChild(one).empty()) continue;
      }
      for (const ArgumentSet& set : argumentSets()) {
        std::string what = callInChild({{&name, &set}});
        if (what.empty()) continue;
        failures += name + set.text + ": " + what + "\n";
        std::fprintf(stderr, "%s%s: %s\n", name.c_str(), set.text, what.c_str());
      }
    }
  }
  EXPECT_EQ(failures, "");
}

// The names of the modules not built yet, which the C++ code already calls
// by name (each call has its harmless fallback). The list only shrinks: a
// module that lands registers its names and leaves it.
const std::set<std::string>& namesOfModulesNotBuilt() {
  static const std::set<std::string> names = {};
  return names;
}

TEST_F(RegisteredCallsTest, EveryNameTheCodeCallsIsRegisteredAfterTheStart) {
  // The utility's own folder is checked against the utility's registration.
  std::map<std::string, std::string> called = testsupport::namesCalledByTheCode({"lib", "app"});
  // Calls up the order of layers stay by name, so a scanner that finds none
  // is broken (its forms are checked on a text of their own).
  ASSERT_FALSE(called.empty());
  std::string missing;
  for (const auto& [name, file] : called)
    if (!rt::xpr::hasFunction(name) && !namesOfModulesNotBuilt().count(name)) missing += name + " (" + file + ")\n";
  EXPECT_EQ(missing, "");
  // A module that landed leaves the list.
  std::string built;
  for (const std::string& name : namesOfModulesNotBuilt())
    if (rt::xpr::hasFunction(name)) built += name + "\n";
  EXPECT_EQ(built, "");
}

// What scripts and formulas call by name although no code of ours does.
TEST_F(RegisteredCallsTest, EveryFunctionOfferedToScriptsIsRegistered) {
  std::string missing;
  for (const std::string& name : datafiles::externalFunctionNames(false))
    if (!rt::xpr::hasFunction(name) && !namesOfModulesNotBuilt().count(name)) missing += name + "\n";
  EXPECT_EQ(missing, "");
}

}  // namespace
