// Company, application and state records.
#include "startup/xsales.hpp"
#include "runtime/xpr/text.hpp"

#include <algorithm>
#include <cctype>

#include "runtime/dbf/binding.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "startup/apllib.hpp"
#include "startup/netlib.hpp"
#include "startup/rec_int.hpp"
#include "startup/xparam.hpp"
#include "startup/ylogop.hpp"
#include "ui/ymes.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace startup {

using rt::xpr::Args;
using rt::xpr::Value;
using rt::xpr::ValueVector;

// One cache for the whole process, made on first use. readRecords and databaseVersion fill it from
// the tables, X_WRITE_XS can overwrite parts of it, and the address, signature and option
// functions read only from here.
CompanyCache& companyCache() {
  static CompanyCache cache;
  return cache;
}

namespace {

using rt::xpr::upperAscii;

std::string fieldText(std::string_view name) {
  Value v = companyField(name);
  return v.isText() ? rec::trimRight(v.str()) : std::string();
}

// Y_APPLIDNT[n] when Y_APPLIDNT is an array; "" otherwise.
std::string applIdent(std::size_t elementNo) {
  auto v = rt::xpr::findVariable(vars::kYApplidnt);
  // elementNo counts from 1. A missing variable, a short array or an element that is not text
  // gives "" instead of an error.
  if (!v || !v->isArray() || v->arr()->size() < elementNo) return {};
  const Value& e = (*v->arr())[elementNo - 1];
  return e.isText() ? e.str() : std::string();
}

std::string applCode() {
  auto v = rt::xpr::findVariable(vars::kYApplcode);
  return v && v->isText() ? v->str() : std::string();
}

std::string centre(std::string_view text, std::size_t widthCols) {
  if (text.size() >= widthCols) return std::string(text.substr(0, widthCols));
  // An odd blank goes to the right: "abc" in 6 columns gets 1 blank before and 2 after. Text that
  // is too long is cut, so the result is exactly widthCols long.
  std::size_t left = (widthCols - text.size()) / 2;
  return std::string(left, ' ') + std::string(text) + std::string(widthCols - text.size() - left, ' ');
}

void showError(const std::string& text) {
  // The text is kept as well as shown, so it can still be read from the cache after the message is
  // gone.
  companyCache().lastError = text;
  ui::showMessage(ui::kLevelError, text, Value());
}

}  // namespace

std::string applIdentText(ApplIdntEl element) { return applIdent(static_cast<std::size_t>(element)); }

Value companyField(std::string_view fieldName) {
  // Only the name asked for is converted to upper case; the stored names are compared as they are.
  // An unknown field gives "" rather than NIL.
  std::string name = upperAscii(rec::trimRight(fieldName));
  for (const Value& pair : companyCache().companyData)
    if (pair.isArray() && pair.arr()->size() >= kCompanyFieldSize && (*pair.arr())[kCfName - 1].isText() &&
        (*pair.arr())[kCfName - 1].str() == name)
      return (*pair.arr())[kCfValue - 1];
  return Value::text("");
}

bool companyInUseIsProgram() { return companyCache().usingProgramCompany; }

bool companyOption(std::string_view letter) {
  // The empty check is needed because find("") succeeds at position 0 and would report the option
  // as set.
  return !letter.empty() && companyCache().options.find(letter) != std::string::npos;
}

std::string companyAddress(int maxChars) {
  // A limit below 20 is raised to 20, so a caller asking for 10 characters can get up to 20.
  std::size_t limit = static_cast<std::size_t>(std::max(maxChars, 20));
  std::string locality = fieldText("LOCALITATE");
  std::string judet = fieldText("JUDET"), sector = fieldText("SECTOR");
  // The sector takes precedence: the county is used only when the sector is empty.
  std::string county = judet.empty() && sector.empty() ? "" : sector.empty() ? ",jud." + judet : ",sec." + sector;
  std::string street;
  if (std::string s = fieldText("STRADA"); !s.empty()) street += ",str." + s;
  if (std::string n = fieldText("NR"); !n.empty()) street += ",nr." + n;
  std::string bloc = fieldText("BLOC"), scara = fieldText("SCARA"), ap = fieldText("AP");
  std::string block = bloc.empty() && scara.empty() && ap.empty() ? ""
                      : bloc.empty() && scara.empty()             ? ",ap." + ap
                      : bloc.empty()                              ? ",sc." + scara + "/" + ap
                                                                  : ",bl." + bloc + "/" + scara + "/" + ap;
  std::string postal = fieldText("COD_POSTAL") + "-";
  // Parts are accepted in order of importance, which is not the order they are printed in. With
  // limit 40, "Cluj" uses 4, ",jud.Cluj" brings it to 13, ",str.Lunga,nr.5" to 28 and
  // ",bl.A1/2/14" to 39; a postal part of 7 no longer fits and is left out.
  std::size_t used = locality.size();
  auto accept = [&](const std::string& part) {
    if (part.empty() || used + part.size() > limit) return false;
    used += part.size();
    return true;
  };
  bool withCounty = accept(county);
  bool withStreet = accept(street);
  // A block makes no sense without its street, so it is not even tried when the street was
  // refused, and its length is then not counted.
  bool withBlock = withStreet && accept(block);
  bool withPostal = accept(postal);
  std::string line = (withPostal ? postal : "") + locality + (withStreet ? street : "") + (withBlock ? block : "") +
                     (withCounty ? county : "");
  // The locality alone may pass the limit; the line promises at most maxChars.
  if (line.size() > limit) line.resize(limit);
  return line;
}

std::string signatureLine(std::string_view layout, int widthCols, int lineNo) {
  const CompanyCache& c = companyCache();
  bool other = !c.usingProgramCompany;
  if (lineNo == 0) {
    if (!other) return {};
    std::string text = "Intocmit de " + c.programCompany;
    if (text.size() >= static_cast<std::size_t>(widthCols)) return text.substr(0, widthCols);
    return std::string(widthCols - text.size(), ' ') + text;
  }
  std::string madeWith = "Intocmit cu " + applIdent(kIdntProduct) + " " + applIdent(kIdntVersion) + ",";
  struct Column {
    char code;
    std::size_t widthCols;
  };
  std::vector<Column> cols;
  for (char code : layout) {
    std::size_t w = 0;
    if (code >= '1' && code <= '3') {
      const Signatory& s = c.signatories[code - '1'];
      w = std::max(s.title.size(), s.name.size());
    } else if (code == 'V') {
      w = 10;
    } else if (code == 'I') {
      w = madeWith.size();
      if (other) w = std::max(w, c.programCompany.size());
    } else {
      continue;
    }
    cols.push_back({code, w});
  }
  auto total = [&] {
    std::size_t sum = 0;
    for (const Column& col : cols) sum += col.widthCols;
    // One blank between neighbouring columns is the least the line can do with.
    return sum + (cols.empty() ? 0 : cols.size() - 1);
  };
  // Columns are dropped in this order until the rest fits: second signatory, third, 'V', then 'I'.
  // The first signatory is never dropped, so a line holding only that column may still be wider
  // than asked.
  for (char drop : std::string("23VI")) {
    if (total() <= static_cast<std::size_t>(std::max(widthCols, 0))) break;
    std::erase_if(cols, [&](const Column& col) { return col.code == drop; });
  }
  if (cols.empty()) return {};
  long sum = 0;
  for (const Column& col : cols) sum += static_cast<long>(col.widthCols);
  // Spreads the free room over the left margin, the gaps and the right edge. Widths 20, 20 and 10
  // in 80 columns leave room 30 for 4 places: gap 7, and margin 7 plus the remainder 2, which is
  // 9. With less room the gaps stay at 1 and the margin is at most 1.
  long room = widthCols - sum, n = static_cast<long>(cols.size());
  long gap = 1, margin = 0;
  if (room >= n + 1) {
    gap = room / (n + 1);
    margin = gap + room % (n + 1);
  } else if (room == n) {
    margin = 1;
  }
  std::string out(static_cast<std::size_t>(margin), ' ');
  for (std::size_t i = 0; i < cols.size(); ++i) {
    if (i > 0) out += std::string(static_cast<std::size_t>(gap), ' ');
    const Column& col = cols[i];
    std::string text;
    if (col.code >= '1' && col.code <= '3') {
      const Signatory& s = c.signatories[col.code - '1'];
      text = lineNo == 1 ? s.title : s.name;
    } else if (col.code == 'V') {
      text = lineNo == 1 ? "Verificat," : "";
    } else {
      text = lineNo == 1 ? madeWith : (other ? c.programCompany : "");
    }
    out += centre(text, col.widthCols);
  }
  return out;
}

std::optional<std::string> versionMismatch(std::string_view programVersion, std::string_view dbVersion) {
  // Only the first five characters of the program's version must match. For "V 3.50.0" that is "V
  // 3.5", so a database at "V 3.51.2" is accepted and one at "V 3.40.0" is not.
  if (dbVersion.starts_with(programVersion.substr(0, 5))) return std::nullopt;
  return "Programul: " + std::string(programVersion) + ", iar baza de date: " + std::string(dbVersion);
}

namespace {

// BLD_XSOCOBJ from the current company record.
void buildCompanyData(rt::dbf::Table& comp) {
  // Built apart and moved in at the end, so an error while reading a field leaves the previous
  // data in the cache.
  ValueVector data;
  for (int i = 1; i <= comp.fieldCount(); ++i) {
    const std::string& name = comp.field(i).name;
    data.push_back(Value::array(ValueVector{Value::text(name), rec::fieldValue(comp, name, true)}));
  }
  companyCache().companyData = std::move(data);
}


void probeStateAccess() {
  auto slot = rt::xpr::findVariable("FIL_STAT");
  if (!slot) rec::fatal("Fisierul Stare absent !");
  // The access mode is asked for before the modes array is looked up, so the value read below is
  // the one present after that call.
  if (slot->isNumber()) Y_GETACCESMODE({rt::xpr::toInt(slot->num())});
  std::string mode = "W";
  auto modes = rt::xpr::findVariable(vars::kYAccesmode);
  if (modes && modes->isArray() && slot->isNumber()) {
    auto index = static_cast<std::size_t>(rt::xpr::toInt(slot->num()));
    if (index >= 1 && index <= modes->arr()->size() && (*modes->arr())[index - 1].isText())
      mode = (*modes->arr())[index - 1].str();
  }
  // Everything except an exact "R" is passed on as "W", including a slot outside the array or an
  // entry that is not text.
  Y_SETACCESMODE(mode == "R" ? "R" : "W");
}

bool readRecords(bool probeState, StateRecord* state) {
  CompanyCache& c = companyCache();
  c.lastError.clear();
  if (probeState) probeStateAccess();
  // All three tables must open before anything is read, so a failed open leaves the company data
  // in the cache as it was.
  rec::AliasUse comp("comp"), apl("apl"), stat("stat");
  if (!comp.ok()) return showError("Fisierul Societate nu poate fi deschis!"), false;
  if (!apl.ok()) return showError("Fisierul Aplicatii nu poate fi deschis!"), false;
  if (!stat.ok()) return showError("Fisierul Stare nu poate fi deschis!"), false;

  rt::dbf::Table& t = *comp.table();
  t.goTop();
  // The first record is the program's own company. The second, if there is one, is the company in
  // use; with a single record skip reaches the end, goTop returns to the first, and the two record
  // numbers are equal.
  c.programCompany = t.eof() ? "" : t.fieldTrimmed("SH_NAME");
  std::uint32_t first = t.recNo();
  t.skip(1);
  if (t.eof()) t.goTop();
  c.usingProgramCompany = t.recNo() == first;
  buildCompanyData(t);
  for (int i = 0; i < 3; ++i) {
    std::string n = std::to_string(i + 1);
    c.signatories[i] = {t.fieldTrimmed("TIT" + n), t.fieldTrimmed("NAME" + n)};
  }

  rt::dbf::Table& s = *stat.table();
  s.goTop();
  // Filled before the application and version checks, so the caller gets the state fields even
  // when one of those checks makes the result false.
  if (state) {
    state->date = rec::fieldValue(s, "DATA");
    state->archiveDate = rec::fieldValue(s, "ARHDATA");
    state->state = rec::fieldValue(s, "STARE");
    state->config = rec::fieldValue(s, "CONFIG");
    state->read = true;
  }

  std::string error;
  if (!findApplication(applCode()).found) error = applCode() + " -aplicatie nedefinita in Aplicatii!";
  // Refreshes the cached options and version. It must run before the comparison below, which would
  // otherwise use the version from an earlier read.
  if (error.empty()) databaseVersion(true, &error);
  if (!error.empty()) return showError(error), false;

  if (auto mismatch = versionMismatch(applIdent(kIdntVersion), c.dbVersion)) return showError(*mismatch), false;
  // Reached only when every check has passed; a failed read leaves the setting alone.
  rt::xpr::settings().exclusive = false;
  return true;
}

// The probe runs unless the sixth argument is .F.; the state record's
// fields go to the second to fifth arguments (by reference) once read.
Value fnCiteste(Args& args) {
  StateRecord state;
  bool ok = X_CITESTE(args[6].isNil() || !args[6].isLogical() || args[6].logical(), &state);
  if (state.read) {
    args.assign(2, state.date);
    args.assign(3, state.archiveDate);
    args.assign(4, state.state);
    args.assign(5, state.config);
  }
  return Value::logical(ok);
}

Value fnOpt(Args& args) { return Value::logical(companyOption(args[1].isText() ? args[1].str() : std::string())); }

Value fnVerdb(Args& args) {
  std::string error;
  std::string v = databaseVersion(args[1].isLogical() && args[1].logical(), &error);
  // The second argument is written only on an error, so a script has to clear it beforehand to
  // tell old text from new.
  if (!error.empty()) args.assign(2, Value::text(error));
  return Value::text(v);
}

Value fnSocProg(Args&) { return Value::text(companyCache().programCompany); }

Value fnSocData(Args& args) { return companyField(args[1].isText() ? args[1].str() : "SH_NAME"); }

Value fnBldSocObj(Args&) {
  // Works on whichever record is current in an already open table. Without that table the cached
  // data stays.
  if (rt::dbf::Table* comp = rec::tableOf("comp")) buildCompanyData(*comp);
  return Value();
}

Value fnWriteXs(Args& args) {
  std::string key = args[1].isText() ? args[1].str() : std::string();
  const Value& v = args[2];
  CompanyCache& c = companyCache();
  // Keys are matched by their beginning, and a value of the wrong type is ignored without a
  // message.
  if (key.starts_with("xSocProg") && v.isText()) {
    c.programCompany = v.str();
  } else if (key.starts_with("xSocObj") && v.isArray()) {
    c.companyData = *v.arr();
  } else if (key.starts_with("xSocFunctii") && v.isArray()) {
    // At most three signatories are taken. A malformed or missing pair keeps the signatory already
    // in that place.
    for (std::size_t i = 0; i < 3 && i < v.arr()->size(); ++i) {
      const Value& p = (*v.arr())[i];
      if (p.isArray() && p.arr()->size() >= kSignatorySize && (*p.arr())[kSignTitle - 1].isText() &&
          (*p.arr())[kSignName - 1].isText())
        c.signatories[i] = {(*p.arr())[kSignTitle - 1].str(), (*p.arr())[kSignName - 1].str()};
    }
  } else if (key.starts_with("xOpt") && v.isText()) {
    c.options = v.str();
  }
  return Value();
}

Value fnSocAdresa(Args& args) {
  return Value::text(companyAddress(args[1].isNumber() ? rt::xpr::toInt(args[1].num()) : 999));
}

Value fnSemnatura(Args& args) {
  return Value::text(signatureLine(args[1].isText() ? args[1].str() : std::string(),
                                   args[2].isNumber() ? rt::xpr::toInt(args[2].num()) : 80,
                                   args[3].isNumber() ? rt::xpr::toInt(args[3].num()) : 1));
}

constexpr rt::xpr::FunctionEntry kCompanyFunctions[] = {
    {"X_CITESTE", fnCiteste},     {"X_OPT", fnOpt},           {"X_VERDB", fnVerdb},
    {"X_SOCPROG", fnSocProg},     {"X_SOCDATA", fnSocData},   {"BLD_XSOCOBJ", fnBldSocObj},
    {"X_WRITE_XS", fnWriteXs},    {"X_SOCADRESA", fnSocAdresa}, {"X_SEMNATURA", fnSemnatura},
};

}  // namespace

// On a failure *error is set and the version cached earlier is still returned, so callers must
// look at the error and not only at the result. With reread false, error is not touched.
std::string databaseVersion(bool reread, std::string* error) {
  CompanyCache& c = companyCache();
  if (!reread) return c.dbVersion;
  rec::AliasUse apl("apl");
  if (!apl.ok()) {
    *error = "Fisierul Aplicatii nu poate fi deschis!";
    return c.dbVersion;
  }
  std::string code = applCode();
  if (!findApplication(code).found) {
    *error = code + " -aplicatie nedefinita in Aplicatii!";
    return c.dbVersion;
  }
  // Relies on findApplication having left the table on the application's record.
  c.options = apl.table()->fieldTrimmed("OPT");
  c.dbVersion = apl.table()->fieldTrimmed("V");
  return c.dbVersion;
}

bool X_CITESTE(bool probeState, StateRecord* state) {
  int area = 0;
  // Reading opens tables and may change the selected area, so the caller's choice is remembered
  // here and restored below, after an error too.
  if (auto* areas = rt::dbf::boundWorkAreas()) area = areas->selected();
  bool ok = false;
  try {
    ok = readRecords(probeState, state);
  } catch (const rt::xpr::Error& e) {
    // An expression error becomes a plain false, with its description kept in the cache; it is not
    // shown as a message here.
    companyCache().lastError = e.object().description;
    ok = false;
  }
  if (auto* areas = rt::dbf::boundWorkAreas(); areas && area > 0) areas->select(area);
  // Runs whether or not the read succeeded. It comes after the area is restored and outside the
  // try, so an error raised while reading this setting reaches the caller.
  Y_LOGSTATE(true, paramYesNo("JURNAL_OPERATII", "JRN_VIEWPRINT", "NU"));
  return ok;
}

void RegisterCompanyRecords() { rt::xpr::registerFunctions(kCompanyFunctions); }

}  // namespace startup
