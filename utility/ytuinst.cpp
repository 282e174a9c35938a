#include "utility/ytuinst.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "runtime/dbf/table.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "utility/ytupack.hpp"

namespace utility {

namespace {

namespace dbf = rt::dbf;
using rt::xpr::Value;

std::string code(dbf::Table& t, const char* field) { return fieldOf(t, field); }

// Every record of a table in file order, deleted ones skipped.
void everyRecord(dbf::Table& t, const std::function<void(std::uint32_t)>& fn) {
  eachRecord(t, [&] {
    fn(t.recNo());
    return true;
  });
}

// The key field each pack table must have to be installed at all.
constexpr const char* kKeyFields[] = {"COD", "COD", "CODS", "CODS"};

[[noreturn]] void refuse(const std::string& message) {
  startup::areas().closeAll();
  startup::fatal(1, message);
}

}  // namespace

bool installShippedPack() {
  const std::string dir = kShippedPackDir;
  const std::string name = kShippedPackName;
  if (!packExists(dir, name)) {
    startup::Y_END(0, Value::text("Pachetul " + name + " nu exista in " + dir + " ; nu s-a instalat nimic"));
  }
  for (size_t i = 0; i < 4; ++i)
    startup::Y_NEWALIAS(Value::text(kPackAliases[i]), Value::text(dir),
                        Value::text(std::filesystem::path(findPackFile(dir, name, kPackParts[i])).filename().string()), Value::text(kPackUserNames[i]),
                        Value(), Value(), Value::text("W"));
  ExclusiveTables open({"grsd", "pgrs", "sitb", "psit", "drdb", "pdrd", "corb", "pcor"});
  if (!open.ok())
    refuse("Pachetul " + name + " nu s-a instalat: fisierele nu pot fi deschise exclusiv !");
  for (size_t i = 0; i < 4; ++i)
    if (tableOf(kPackAliases[i]).fieldPos(kKeyFields[i]) <= 0 || tableOf(kBaseAliases[i]).fieldPos(kKeyFields[i]) <= 0)
      refuse("Pachetul " + name + " nu poate fi instalat: " + packFileName(name, kPackParts[i]) + " fara campul " +
             kKeyFields[i] + " !");

  dbf::Table& pgrs = tableOf("pgrs");
  dbf::Table& grsd = tableOf("grsd");
  dbf::Table& psit = tableOf("psit");
  dbf::Table& sitb = tableOf("sitb");
  everyRecord(pgrs, [&](std::uint32_t) {
    std::string cod = code(pgrs, "COD");
    if (findEqual(grsd, "COD", cod) && !groupsCompatible("pgrs", "grsd", false))
      refuse("Grupa " + rt::xpr::trimBoth(cod, rt::xpr::kLineSpace) + " exista in BD !");
  });
  everyRecord(psit, [&](std::uint32_t) {
    std::string cod = code(psit, "COD");
    if (findEqual(sitb, "COD", cod)) refuse("Situatia " + rt::xpr::trimBoth(cod, rt::xpr::kLineSpace) + " exista in BD !");
  });

  everyRecord(pgrs, [&](std::uint32_t rec) {
    if (findEqual(grsd, "COD", code(pgrs, "COD"))) groupsCompatible("pgrs", "grsd", true);
    else appendMatching("grsd", "pgrs", rec);
  });
  for (size_t i = 1; i < 4; ++i) {
    dbf::Table& src = tableOf(kPackAliases[i]);
    std::vector<std::uint32_t> recs;
    everyRecord(src, [&](std::uint32_t rec) { recs.push_back(rec); });
    std::vector<std::uint32_t> added;
    for (std::uint32_t rec : recs)
      if (appendMatching(kBaseAliases[i], kPackAliases[i], rec)) added.push_back(tableOf(kBaseAliases[i]).recNo());
    if (i == 2) padImportedPrim("drdb", "pdrd", added);
  }
  startup::commitAreas("INSTALL");
  return true;
}

namespace {
Value fnInstSit(rt::xpr::Args&) { return Value::logical(installShippedPack()); }
constexpr rt::xpr::FunctionEntry kFunctions[] = {{"X_INSTSIT", fnInstSit}};
}  // namespace

void RegisterInstall() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace utility
