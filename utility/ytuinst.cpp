/*
 * Puts every live record of the shipped pack into the database without asking anything, or ends
 * the run with a message. The pack aliases are pointed, all eight tables opened, and the conflicts
 * sought in a read-only pass; only then are the base files saved and the records appended, groups
 * first. Failures inside the writing block are gathered as one fault, which decides between
 * dropping the saved copies and restoring them.
 */
#include "utility/ytuinst.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "runtime/dbf/table.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/errorsys.hpp"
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
  // eachRecord goes on while its callback returns true, so this wrapper visits the whole table.
  eachRecord(t, [&] {
    fn(t.recNo());
    return true;
  });
}

// The key field each database table must have to take a pack at all.
constexpr const char* kKeyFields[] = {"COD", "COD", "CODS", "CODS"};

// For use before the first write: it closes the tables and ends the run, with nothing to put back.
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
                        Value::text(std::filesystem::path(findPackFile(dir, name, kPackParts[i])).filename().string()),
                        Value::text(kPackUserNames[i]), Value(), Value(), Value::text("W"));
  ExclusiveTables open({"grsd", "pgrs", "sitb", "psit", "drdb", "pdrd", "corb", "pcor"}, false);
  if (!open.ok())
    refuse("Pachetul " + name +
           " nu s-a instalat: " + (open.why().empty() ? "fisierele nu pot fi deschise exclusiv !" : open.why()));
  // A key field is looked for in each base table first, because the searches and appends below
  // depend on it.
  for (size_t i = 0; i < 4; ++i)
    if (tableOf(kBaseAliases[i]).fieldPos(kKeyFields[i]) <= 0)
      refuse("Pachetul " + name + " nu poate fi instalat: " + tableOf(kBaseAliases[i]).path() + " fara campul " +
             kKeyFields[i] + " !");

  // Every check before the first write.
  std::string why = packIncoherence(name);
  if (!why.empty()) refuse("Pachetul " + name + " nu s-a instalat. " + why);
  dbf::Table& pgrs = tableOf("pgrs");
  dbf::Table& grsd = tableOf("grsd");
  dbf::Table& psit = tableOf("psit");
  dbf::Table& sitb = tableOf("sitb");
  everyRecord(pgrs, [&](std::uint32_t) {
    std::string cod = code(pgrs, "COD");
    // A group present on both sides is no conflict by itself; it stops the run only when the two
    // are not compatible. A situation has no such allowance.
    if (findEqual(grsd, "COD", cod) && !groupsCompatible("pgrs", "grsd", false))
      refuse("Grupa " + rt::xpr::trimBoth(cod, rt::xpr::kLineSpace) + " exista in BD !");
  });
  everyRecord(psit, [&](std::uint32_t) {
    std::string cod = code(psit, "COD");
    if (findEqual(sitb, "COD", cod))
      refuse("Situatia " + rt::xpr::trimBoth(cod, rt::xpr::kLineSpace) + " exista in BD !");
  });

  FilesBefore before;
  if (!before.save({kBaseAliases[0], kBaseAliases[1], kBaseAliases[2], kBaseAliases[3]}, &why))
    refuse("Pachetul " + name + " nu s-a instalat: " + why);
  rt::xpr::ErrorPtr fault = stopAtFault([&] {
    everyRecord(pgrs, [&](std::uint32_t rec) {
      // An existing group is merged by the call with true, and a new one is appended. A failed
      // append throws, so that it reaches the same restore as a runtime error.
      if (findEqual(grsd, "COD", code(pgrs, "COD"))) groupsCompatible("pgrs", "grsd", true);
      else if (!appendMatching("grsd", "pgrs", rec)) throw rt::xpr::Break();
    });
    // Starts at 1 because the groups, at index 0, were handled above.
    for (size_t i = 1; i < 4; ++i) {
      dbf::Table& src = tableOf(kPackAliases[i]);
      // The record numbers are collected before the first append, so the walk over the source is
      // finished when appendMatching starts using the tables.
      std::vector<std::uint32_t> recs;
      everyRecord(src, [&](std::uint32_t rec) { recs.push_back(rec); });
      std::vector<std::uint32_t> added;
      for (std::uint32_t rec : recs) {
        if (!appendMatching(kBaseAliases[i], kPackAliases[i], rec)) throw rt::xpr::Break();
        // Notes where each new record landed, for the padding step that index 2 needs.
        added.push_back(tableOf(kBaseAliases[i]).recNo());
      }
      if (i == 2) padImportedPrim("drdb", "pdrd", added);
    }
    // A commit that reports failure counts as a failed write and leads to the restore.
    if (!startup::commitAreas("INSTALL")) throw rt::xpr::Break();
    // Closed here, so that what a close still writes is a write of the
    // installation too.
    for (const char* alias : kBaseAliases)
      if (int area = startup::areas().areaOf(alias); area > 0) startup::areas().closeArea(area);
  });
  if (!fault) {
    before.drop();
    return true;
  }
  std::string message = "Pachetul " + name + " nu s-a instalat:" + startup::technicalMessage(*fault);
  // An empty answer means that the files are back as they were; otherwise the text says what could
  // not be restored and becomes part of the message.
  std::string lost = before.restore();
  message += lost.empty() ? " ; baza de date a ramas cum era" : " ; baza de date NU a putut fi refacuta: " + lost;
  startup::LOGERROR(*fault, {message});
  startup::fatal(3, message);
}

namespace {
Value fnInstSit(rt::xpr::Args&) { return Value::logical(installShippedPack()); }
constexpr rt::xpr::FunctionEntry kFunctions[] = {{"X_INSTSIT", fnInstSit}};
}  // namespace

void RegisterInstall() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace utility
