// The information screen and the local hooks. See xinfo.hpp.
#include "datafiles/xinfo.hpp"

#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "datafiles/datafiles_int.hpp"
#include "definitions/datafilereg.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/workareas.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"
#include "startup/netlib.hpp"
#include "startup/xsales.hpp"
#include "startup/yvrmbeg.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"

namespace vars = rt::xpr::vars;

namespace datafiles {

namespace {

using rt::xpr::Args;
using rt::xpr::Value;

// Written as an escaped byte, so the source file itself stays plain ASCII whatever encoding an
// editor saves it in.
constexpr const char* kBullet = "\xFE";  // the square bullet of code page 852

using rt::xpr::textOr;

// Element n (from 1) of the product identity {code, product, version}.
std::string identity(size_t n) {
  // A missing variable, a value that is not an array and an array shorter than n all give an empty
  // string. n must be 1 or more, because the element is read at n - 1: identity(2) reads index 1,
  // the product.
  auto v = rt::xpr::findVariable(vars::kYApplidnt);
  if (!v || !v->isArray() || v->arr()->size() < n) return {};
  return textOr((*v->arr())[n - 1]);
}

// STR(n, 7, 0): a count too wide for its seven places shows as asterisks.
std::string str7(double n) { return rt::xpr::formatNumber(n, 7, 0); }

// getenv returns a null pointer for an unset name, and a std::string must not be built from null,
// so an unset variable reads as empty text.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Set by RegisterLocalServices and read by showInformation to choose the heading; it stays false
// until registration has run.
bool utilityProgram = false;
// True while a call of showInformation is running; a nested call finds it set and only beeps.
bool infoShown = false;

}  // namespace

void showInformation() {
  if (infoShown) {
    ui::beepKey();
    return;
  }
  infoShown = true;
  // The destructor lowers the flag on each way out, including the early return when the alias
  // cannot be used and an exception. Without it one failed call would leave later calls beeping.
  struct Reset {
    ~Reset() { infoShown = false; }
  } reset;
  // The same vector goes to Y_USEALIAS and to Y_CLOSEALIAS, so the two calls form a pair. The
  // lines are collected between them, and the alias is closed before the window is put up.
  auto save = std::make_shared<rt::xpr::ValueVector>();
  if (!startup::Y_USEALIAS({"stat"}, save)) return;
  rt::xpr::ValueVector lines;
  for (const std::string& l : infoLines(utilityProgram)) lines.push_back(Value::text(l));
  startup::Y_CLOSEALIAS({"stat"}, save);
  Value w = ui::newMessage(Value::text("HO"), {}, {}, Value::text("INFORMATII"), Value::text("HELP"),
                           Value::array(std::move(lines)));
  if (w.isArray()) ui::pageMessages(Value::array(rt::xpr::ValueVector{w}), 1);
}

// The notes: the data file J_ when the catalogue has one, else the text
// file <PRODUCT>.NOT beside the applications table, edited only where the
// application and that table may be written.
void showNotes() {
  // A numeric value in this variable selects the data file branch; a missing or non-numeric one
  // selects the text file.
  auto j = rt::xpr::findVariable(vars::kFilJ);
  if (!j || !j->isNumber()) {
    const startup::SlotInfo apl = startup::slotInfo(startup::slotOf("apl"));
    // Directory and name are joined with no separator, so dir must already end in one. A product
    // "abc" gives dir followed by "ABC.NOT".
    const std::string file = apl.dir + rt::xpr::upperAscii(identity(2)) + ".NOT";
    // Both conditions must hold for editing: the application is not in mode "R" and the table's
    // own access mode contains W. Otherwise the same arguments go to the viewer.
    const bool edit = startup::Y_SETACCESMODE() != "R" && apl.accessMode.find('W') != std::string::npos;
    rt::xpr::callFunctionOr(
        edit ? "Y_EDITFILE" : "Y_VIEWFILE",
        std::vector<Value>{Value::text(file), Value(), Value::number(80), Value::number(60), Value::text("P")},
        Value());
    return;
  }
  rt::dbf::WorkAreas* areas = rt::dbf::boundWorkAreas();
  if (areas && areas->byAlias("j_")) {
    ui::beepKey();  // its browse is already running
    return;
  }
  // Declared before the selection changes, so it is already in place when selectDataFile runs and
  // lives until opSal has returned.
  definitions::DataFileKeeper keep;
  definitions::selectDataFile(definitions::findDataFile("J_"));
  opSal({}, {}, false, {});
}

namespace {

// The hooks of the main application; the utility answers HLP_CONT as well.
constexpr std::array<const char*, 29> kHooks = {
    "HLP_PER", "VF_PER", "HLP_SECT", "VF_SECT", "HLP_GEST", "VF_GEST", "HLP_FIRM", "VF_FIRM",  "HLP_FIRC", "VF_FIRC",
    "HLP_LOC", "VF_LOC", "HLP_JUD",  "VF_JUD",  "HLP_TARI", "VF_TARI", "HLP_NOMM", "VF_NOMM",  "HLP_CLAS", "VF_CLAS",
    "HLP_COR", "VF_COR", "HLP_GRM",  "VF_GRM",  "HLP_ICM",  "VF_ICM",  "VF_CONT",  "YDASKVER", "HLP_CONT"};
// Leaves out the last entry, 28 of the 29, so HLP_CONT must stay at the end of the array. A hook
// meant for both programs goes before it, and the array size grows with it.
constexpr size_t kMainHooks = kHooks.size() - 1;

// The arguments do not say under which name the function was called, so each name gets its own
// instance with the index compiled in.
template <size_t I>
Value fnHook(Args&) {
  return Value::logical(localHook(kHooks[I]));
}

// The fold visits each index of the sequence, and the test against count decides at run time
// whether that name is registered. With count 28, index 28 is passed over; void() gives both
// branches of the conditional the same type.
template <size_t... I>
void registerHooks(size_t count, std::index_sequence<I...>) {
  ((I < count ? rt::xpr::registerFunction(kHooks[I], fnHook<I>) : void()), ...);
}

}  // namespace

// Every lookup succeeds and every pick list returns without a choice, after
// the user is told the kind is answered by another application.
bool localHook(const std::string& name) {
  ui::showMessage(ui::kLevelWarning, "implementat local " + name + "!", Value::number(0));
  return true;
}

std::vector<std::string> infoLines(bool utility) {
  const std::string product = identity(2), version = identity(3);
  std::vector<std::string> l;
  if (utility) {
    l.push_back("");
    l.push_back("             Utilitar yTAVRIN            ");
    l.push_back(std::string(14, ' ') + product + " " + version);
  } else {
    l.push_back(centred("Situatii si analize economico-financiare", 50));
    l.push_back(centred(product + " " + version, 50));
  }
  // A std::string copy, because two plain character pointers cannot be joined with +.
  const std::string b = kBullet;
  l.push_back("");
  const startup::CompanyCache& company = startup::companyCache();
  l.push_back("Proprietar program     : " + company.programCompany);
  l.push_back("Proprietar baza de date: " + textOr(startup::companyField("SH_NAME")));
  l.push_back("");
  l.push_back("Versiune program       : " + version + " " + startup::Y_BUILD());
  l.push_back("Versiune baza de date  : " + company.dbVersion);
  l.push_back("");
  l.push_back("Regim:   " + b + " " + (startup::Y_SETACCESMODE() == "R" ? "Consultare" : "Consultare si actualizare"));
  l.push_back("");
  l.push_back("Mediu:   " + b + " Numarul statiei   : " + env("STATION"));
  l.push_back("         " + b + " YRTSET            : " + env("YRTSET"));
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Both are made double
  // before the product, so a large disc cannot overflow an integer. 2,500,000 blocks of 4096 bytes
  // are 10,240,000,000 bytes, shown as 10240 Mo; a failed call shows 0.
  struct statvfs vfs {};
  double disk =
      ::statvfs(".", &vfs) == 0 ? static_cast<double>(vfs.f_bavail) * static_cast<double>(vfs.f_frsize) / 1e6 : 0;
  l.push_back("         " + b + " Spatiu disc liber : " + str7(disk) + " Mo");
  // Unlike the disc figure this one divides by 1024: 500,000 free pages of 4096 bytes give 2000000
  // Ko, which fills all seven places.
  double mem = static_cast<double>(::sysconf(_SC_AVPHYS_PAGES)) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1024.0;
  l.push_back("         " + b + " Memorie libera    : " + str7(mem) + " Ko");
  return l;
}

const std::vector<std::string>& localHookNames(bool utility) {
  // Both lists are built on the first call and kept for the run, so the returned reference stays
  // valid.
  static const std::vector<std::string> main(kHooks.begin(), kHooks.begin() + kMainHooks);
  static const std::vector<std::string> util(kHooks.begin(), kHooks.end());
  return utility ? util : main;
}

const std::vector<std::string>& externalFunctionNames(bool utility) {
  static const std::vector<std::string> main = {
      // the system's own
      "Y_FBROWSE", "Y_DBFBROWSE", "Y_GETSUBMEMO", "Y_PUTSUBMEMO", "XPARAM_V", "Y_BEGTRANSACTION", "Y_FILEONPATH",
      "Y_DBF2XLSXML", "Y_EXPXLSXML", "PULLDWNOP", "TDOCTOXML", "XMLTOTDOC",
      // tables and files
      "__DBSDF", "Y_COPYFILE", "FRENAME", "FERASE", "Y_MEMOREAD", "Y_MEMOWRIT", "ORDLISTCLEAR", "ORDLISTADD",
      "DBSTRUCT", "HEADER", "RECSIZE", "LUPDATE", "Y_DIRREMOVE", "Y_DIRREC", "Y_SEPLIST", "Y_SPLITSTR", "__DBTOTAL",
      // regular expressions
      "REGEXCOMP", "REGEX", "REGEXMATCH", "REGEXALL", "REGEXATX", "REGEXREPLACE", "REGEXSPLIT",
      // associative arrays
      "HASH", "HHASKEY", "HGET", "HGETDEF", "HSET", "HDEL", "HKEYS", "HVALUES", "HPOS", "HKEYAT", "HVALUEAT", "HEVAL",
      "HSCAN", "HCLONE", "HMERGE",
      // XML and HTML documents, the HTTP client
      "XMLPARSE", "XMLLOAD", "XMLNEW", "XMLSAVE", "XMLTEXT", "XMLERROR", "XMLROOT", "XMLNAME", "XMLVALUE", "XMLATTR",
      "XMLATTRS", "XMLADD", "XMLDELETE", "XMLPARENT", "XMLCHILDREN", "XMLITER", "XMLNEXT", "HTMLPARSE", "HTMLTOTEXT",
      "HTTPGET", "HTTPGETFILE", "HTTPERROR",
      // language messages and code pages
      "LANGSELECT", "LANGMSG", "CPTRANSLATE", "OEMTOANSI", "ANSITOOEM", "STRTOUTF8", "UTF8TOSTR",
      // time
      "SLEEP", "SECONDS", "Y_DATETIME", "ADDMONTH",
      // the spreadsheet program's automation object
      "Y_CREATEOBJECT"};
  // Copies main, so it must be declared after it. A name added to the main list reaches the
  // utility's list without being repeated here.
  static const std::vector<std::string> util = [] {
    std::vector<std::string> names = main;
    for (const char* n : {"X_UPDATE", "FINDWINDOW", "SHOWWINDOW", "SETCONSOLETITLE"}) names.push_back(n);
    return names;
  }();
  return utility ? util : main;
}

namespace {

// Answers true even when showInformation only beeped or could not use the alias.
Value fnGetInfo(Args&) {
  showInformation();
  return Value::logical(true);
}
Value fnNotite(Args&) {
  showNotes();
  return Value::logical(true);
}

}  // namespace

// The flag is stored here because X_GETINFO is called without saying which program runs. The index
// sequence covers the whole hook array in both cases; only the count differs.
void RegisterLocalServices(bool utility) {
  utilityProgram = utility;
  rt::xpr::registerFunction("X_GETINFO", fnGetInfo);
  rt::xpr::registerFunction("XNOTITE", fnNotite);
  registerHooks(utility ? kHooks.size() : kMainHooks, std::make_index_sequence<kHooks.size()>());
}

}  // namespace datafiles
