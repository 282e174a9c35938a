// Inside the C++ code a function of the same layer or a lower one is called
// directly, typed; the registry is for what scripts and formulas reach by
// name, for calls up the order of layers and for modules not built yet. This
// test finds every call by a literal name in lib/, app/ and utility/, asks
// both programs' registrations which source file answers the name, and
// fails on a call that C++ could make directly unless it is listed below
// with the reason it stays by name. A name the library calls is answered in
// both programs, as the library runs in both, unless it is listed (in the
// scanner's list) as answered by one program only. It prints the figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/registerall.hpp"
#include "app/ytavrin.hpp"
#include "runtime/xpr/registry.hpp"
#include "support/called_names.hpp"
#include "tests/lib/startup/startup_fixture.hpp"
#include "utility/ytavrinu.hpp"

namespace {

namespace fs = std::filesystem;

// A call by name that stays although the function is registered at the
// caller's layer or below it. The entry covers every call of the name in the
// file. The list only shrinks: an entry whose call is gone or made direct
// fails the test until it is taken out.
struct StaysByName {
  const char* file;
  const char* name;
  const char* reason;
};

// A name an application or a user's script answers in place of the
// library's own answer.
constexpr const char* kExtensionPoint = "an extension point: an application or a script may answer it in place of ours";

const std::vector<StaysByName>& staysByName() {
  static const std::vector<StaysByName> list = {
      // clang-format off
      {"lib/datafiles/salsform.cpp", "VF_SECT", "a lookup hook: another application of the family answers it in place of the local one"},
      {"lib/datafiles/salsrec.cpp", "SAL_ADDVAL", kExtensionPoint},
      {"lib/datafiles/salsrec.cpp", "SAL_RELUPD", kExtensionPoint},
      // clang-format on
  };
  return list;
}

// The order of layers, read from the build's own check so that the two
// never disagree: folder -> the folders it sits on.
std::map<std::string, std::vector<std::string>> layersSittingOn() {
  std::ifstream in(fs::path(YTAV_SOURCE_DIR) / "cmake" / "check_layers.cmake");
  std::stringstream text;
  text << in.rdbuf();
  std::string source = text.str();
  std::size_t begin = source.find("set(layers");
  std::size_t end = source.find(')', begin);
  std::string block = source.substr(begin, end - begin);
  std::map<std::string, std::vector<std::string>> below;
  const std::regex entry(R"re("([a-z/]+)\|([a-z/,]*)")re");
  for (std::sregex_iterator it(block.begin(), block.end(), entry), stop; it != stop; ++it) {
    std::vector<std::string>& direct = below[(*it)[1].str()];
    std::stringstream list((*it)[2].str());
    for (std::string folder; std::getline(list, folder, ',');)
      if (!folder.empty()) direct.push_back(folder);
  }
  return below;
}

// The folder of the order a source path belongs to, as the build's check
// tells it: lib/runtime/<x>, lib/<x>, app/<x>, app, utility; "" otherwise.
std::string layerOf(const std::string& path) {
  std::vector<std::string> parts;
  for (const auto& part : fs::path(path)) parts.push_back(part.generic_string());
  if (parts.size() > 3 && parts[0] == "lib" && parts[1] == "runtime") return "lib/runtime/" + parts[2];
  if (parts.size() > 2 && parts[0] == "lib" && parts[1] != "runtime") return "lib/" + parts[1];
  if (parts.size() > 2 && parts[0] == "app") return "app/" + parts[1];
  if (parts.size() == 2 && parts[0] == "app") return "app";
  if (!parts.empty() && parts[0] == "utility") return "utility";
  return "";
}

// The registering file as the compiler spelled it, relative to the source
// tree (a relative spelling is relative to the build folder).
std::string sourceRelative(std::string_view origin) {
  fs::path p{std::string(origin)};
  if (p.is_relative()) p = fs::path(YTAV_BIN_DIR) / p;
  p = p.lexically_normal();
  fs::path rel = p.lexically_relative(fs::path(YTAV_SOURCE_DIR).lexically_normal());
  if (rel.empty() || *rel.begin() == "..") return p.generic_string();
  return rel.generic_string();
}

// name -> registering file, for every name a program registers at its start.
using Origins = std::map<std::string, std::string>;

Origins originsNow() {
  Origins origins;
  for (const std::string& name : rt::xpr::registeredNames())
    origins[name] = sourceRelative(rt::xpr::registeredOrigin(name));
  return origins;
}

class CallsByNameTest : public starttest::World {
 protected:
  void SetUp() override {
    World::SetUp();
    rt::xpr::clearRegistrations();
    app::RegisterAll();
    app::RegisterMainProgram();
    main_ = originsNow();
    rt::xpr::clearRegistrations();
    utility::RegisterUtility();
    utility_ = originsNow();
    rt::xpr::clearRegistrations();
  }

  Origins main_;
  Origins utility_;
};

TEST_F(CallsByNameTest, RegistryKnowsWhichFileRegisteredEachName) {
  ASSERT_FALSE(main_.empty());
  EXPECT_EQ(main_.at("LEN"), "lib/runtime/xpr/core_functions.cpp");
  EXPECT_EQ(layerOf(main_.at("LEN")), "lib/runtime/xpr");
  // The last registration answers: the utility's own table functions come
  // from the engine's header as the program's do.
  for (const auto& [name, file] : utility_) EXPECT_NE(layerOf(file), "") << name << " " << file;
  for (const auto& [name, file] : main_) EXPECT_NE(layerOf(file), "") << name << " " << file;
}

TEST_F(CallsByNameTest, SameOrLowerCallsStayByNameOnlyWithAReason) {
  std::map<std::string, std::vector<std::string>> below = layersSittingOn();
  ASSERT_GT(below.size(), 10u);
  // allowed[F]: F itself and every folder under it.
  std::map<std::string, std::set<std::string>> allowed;
  for (const auto& [folder, direct] : below) {
    std::vector<std::string> todo{folder};
    std::set<std::string>& seen = allowed[folder];
    while (!todo.empty()) {
      std::string f = todo.back();
      todo.pop_back();
      if (seen.insert(f).second)
        for (const std::string& d : below[f]) todo.push_back(d);
    }
  }

  std::vector<testsupport::CallSite> sites = testsupport::callSitesByName({"lib", "app", "utility"});
  // Calls up the order of layers stay by name for good, so the scanner that
  // finds nothing is broken (its forms are checked on a text of their own).
  ASSERT_FALSE(sites.empty());
  std::set<std::pair<std::string, std::string>> listed;
  for (const StaysByName& s : staysByName()) {
    EXPECT_TRUE(listed.emplace(s.file, s.name).second) << "listed twice: " << s.file << " " << s.name;
    EXPECT_STRNE(s.reason, "") << s.file << " " << s.name;
  }

  int up = 0, unregistered = 0, direct = 0, excepted = 0;
  std::string lackedByOne;
  std::set<std::string> oneProgramNeeded;
  std::map<std::string, int> leftPerFolder;
  std::set<std::pair<std::string, std::string>> stillNeeded;
  std::string unlisted;
  for (const testsupport::CallSite& site : sites) {
    std::string caller = layerOf(site.file);
    ASSERT_TRUE(allowed.count(caller)) << site.file << " has no place in the order of layers";
    // Library code runs in both programs; a program's own folder in its own.
    std::vector<const Origins*> programs;
    if (caller == "utility") programs = {&utility_};
    else if (caller.rfind("app", 0) == 0) programs = {&main_};
    else programs = {&main_, &utility_};
    bool above = false;
    std::vector<std::string> lacking;
    for (const Origins* origins : programs) {
      auto it = origins->find(site.name);
      if (it == origins->end()) {
        lacking.push_back(origins == &main_ ? "main" : "utility");
        continue;
      }
      if (!allowed[caller].count(layerOf(it->second))) above = true;
    }
    if (!lacking.empty()) {
      // Missing where either program lacks it: the call fails in that one.
      ++unregistered;
      if (lacking.size() < programs.size()) {
        const std::string answering = lacking[0] == "main" ? "utility" : "main";
        const auto& declaredList = testsupport::namesOfOneProgramOnly();
        const bool declared = std::any_of(declaredList.begin(), declaredList.end(),
                                          [&](const auto& o) { return site.name == o.name && answering == o.program; });
        if (declared) oneProgramNeeded.insert(site.name);
        else
          lackedByOne += site.file + ":" + std::to_string(site.line) + " " + site.name + " (only " + answering + ")\n";
      }
    } else if (above) {
      ++up;
    } else {
      ++direct;
      ++leftPerFolder[caller];
      if (listed.count({site.file, site.name})) {
        ++excepted;
        stillNeeded.insert({site.file, site.name});
      } else {
        unlisted += site.file + ":" + std::to_string(site.line) + " " + site.name + "\n";
      }
    }
  }

  std::printf("calls by a literal name in lib/, app/, utility/: %zu\n", sites.size());
  std::printf("  up the order of layers (or a sibling's): %d\n", up);
  std::printf("  missing from a program it runs in: %d\n", unregistered);
  std::printf("  same layer or lower, left by name: %d (listed with a reason: %d)\n", direct, excepted);
  for (const auto& [folder, count] : leftPerFolder) std::printf("    %-22s %d\n", folder.c_str(), count);

  EXPECT_EQ(unlisted, "") << "call these directly, typed, or list them with the reason they stay by name";
  EXPECT_EQ(lackedByOne, "") << "register these in both programs, or list them as reached by one program only";
  for (const testsupport::OneProgramOnly& o : testsupport::namesOfOneProgramOnly()) {
    EXPECT_STRNE(o.reason, "") << o.name;
    EXPECT_TRUE(oneProgramNeeded.count(o.name)) << "no longer called from one program only: " << o.name;
  }
  std::string stale;
  for (const StaysByName& s : staysByName())
    if (!stillNeeded.count({s.file, s.name})) stale += std::string(s.file) + " " + s.name + "\n";
  EXPECT_EQ(stale, "") << "no longer a same-or-lower call by name: take the entry out of the list";
}

}  // namespace
