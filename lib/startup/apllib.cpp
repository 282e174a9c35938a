// Application records.
#include "startup/apllib.hpp"

#include "entry/fscroll.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "startup/rec_int.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"

namespace startup {

using rt::xpr::Args;
using rt::xpr::Value;
using rt::xpr::ValueVector;

// A hit leaves apl positioned on the matching record, while a miss goes back to the record it
// started from; the index order is restored in both cases. An empty code is a prefix of
// everything, so it finds the first undeleted record.
AppRecord findApplication(std::string_view code) {
  AppRecord out;
  rt::dbf::Table* apl = rec::tableOf("apl");
  if (!apl) return out;
  int exePos = apl->fieldPos("EXE_FILE");
  // A miss still gives text of the field's width: if EXE_FILE is 8 wide, the result is eight
  // blanks.
  out.exeFile.assign(exePos > 0 ? static_cast<std::size_t>(apl->field(exePos).len) : 0, ' ');
  int codePos = apl->fieldPos("CODE");
  if (codePos <= 0) return out;
  int order = apl->order();
  std::uint32_t current = apl->recNo();
  apl->setOrder(0);
  // In record order, so the first record of the file decides, whatever
  // index is in use.
  for (apl->goTop(); !apl->eof(); apl->skip(1)) {
    if (apl->deleted()) continue;
    if (apl->getString(codePos).starts_with(code)) {
      out.found = true;
      break;
    }
  }
  if (out.found) {
    out.exeFile = std::string(apl->getString(exePos > 0 ? exePos : codePos));
    Value n = rec::fieldValue(*apl, "NB_UPD");
    out.nbUpd = n.isNumber() ? rt::xpr::toInt(n.num()) : 0;
  } else {
    apl->goTo(current);
  }
  apl->setOrder(order);
  return out;
}

namespace {

// Arguments 2 and 3 are written on a miss too, with blanks and 0, so the caller must test the
// returned logical. A code that is not text is searched as an empty prefix.
Value fnVfApl(Args& args) {
  AppRecord r = findApplication(args[1].isText() ? args[1].str() : std::string());
  args.assign(2, Value::text(r.exeFile));
  args.assign(3, Value::number(r.nbUpd));
  return Value::logical(r.found);
}

Value block(const std::string& text) { return rt::xpr::compileBlock(text); }

// A code column: typed text filters by prefix, F1 lists the codes.
Value codeColumn(const char* heading, const char* field, const char* picture) {
  // The field name is pasted into block source, so "CODE" becomes "{|| CODE}". With SET EXACT off,
  // v = t compares over the length of t, so "ABC" matches a typed "AB".
  return entry::newFColumn(Value::text(heading), block(std::string("{|| ") + field + "}"), Value::text(picture),
                           Value::text(""), block("{|v, t| v = t}"), Value::text(""), {}, block("{|c| Y_HCODE(c)}"),
                           {});
}

}  // namespace

// Returns true only for a confirmed choice. A code choice is also typed into the keyboard buffer;
// a colour choice is conveyed only by the record apl is left on.
bool pickApplication(const Value& top, const Value& left, const Value& bottom, const Value& enter, bool colours,
                     const std::string& codeHeading) {
  rt::dbf::Table* apl = rec::tableOf("apl");
  if (!apl) return false;
  rt::dbf::WorkAreas& areas = *rt::dbf::boundWorkAreas();
  int previousArea = areas.selected();
  // The column blocks name their fields without an alias, so apl has to be the selected area while
  // the window runs.
  areas.select(areas.areaOf("apl"));
  std::uint32_t previousRec = apl->recNo();
  ValueVector columns;
  if (colours) columns.push_back(codeColumn(" Fisier culori ", "COLOR", "@!"));
  columns.push_back(codeColumn(codeHeading.c_str(), "CODE", ""));
  columns.push_back(codeColumn("  Nume DOS     ", "EXE_FILE", "@!"));
  std::string title = colours ? "Alegere fisier culori" : slotInfo(slotOf("apl")).user;
  if (title.empty()) title = "Aplicatii";
  Value w = entry::newFileWindow(Value::text("O"), top, left, bottom, {}, Value::text(title),
                                 Value::text(colours ? "*" : "HELP"), Value::array(std::move(columns)),
                                 Value::array({Value::text("apl"), Value::number(1), Value::number(1), Value::number(1)}));
  // The window's own key table holds this block, so it captures w weakly; a strong reference would
  // form a cycle and the window would never be freed.
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys),
                    ui::newKey(Value::number(rt::term::key::kEnter), Value::text("Enter      - Revenire cu selectie"),
                               Value::block(rt::xpr::makeNativeBlock([weak = ui::WeakRecord(w)](std::span<const Value>) {
                                 entry::yfStabilize(weak.get(), entry::Mode::kSelect);
                                 return Value::logical(true);
                               }))));
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys),
                    ui::newKey(Value::number(rt::term::key::kEsc), Value::text("Esc        - Revenire fara selectie"),
                               block("{|| .F.}")));
  Value r = ui::popupWindow(w, {});
  // Enter on an empty table does not count as a choice, because apl is then at end of file.
  bool chosen = r.isLogical() && r.logical() && !apl->eof();
  if (chosen && !colours) {
    std::vector<int> keys{rt::term::key::kCtrlY};
    // The unsigned type keeps bytes above 127 positive as key codes: 0xE3 is sent as 227, not -29.
    for (unsigned char c : apl->fieldTrimmed("CODE")) keys.push_back(c);
    // Only an explicit .F. in enter suppresses the final Enter; NIL allows it, provided the
    // confirm setting is on.
    if (!(enter.isLogical() && !enter.logical()) && rt::xpr::settings().confirm) keys.push_back(rt::term::key::kEnter);
    rt::term::console().stuffKeys(keys);
  } else if (!chosen) {
    apl->goTo(previousRec);
  }
  areas.select(previousArea);
  return chosen;
}

namespace {

// HLP_APL (nTop, nLeft, nBottom, lEnter, lColours): the applications (or
// their colour files) to pick from; Enter types the chosen code for the
// field that asked.
Value fnHlpApl(Args& args) {
  return Value::logical(pickApplication(args[1], args[2], args[3], args[4], args.logicalOr(5, false), " Cod "));
}

constexpr rt::xpr::FunctionEntry kAplFunctions[] = {{"VF_APL", fnVfApl}, {"HLP_APL", fnHlpApl}};

}  // namespace

void RegisterApplications() { rt::xpr::registerFunctions(kAplFunctions); }

}  // namespace startup
