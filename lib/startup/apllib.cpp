// Application records.
#include "startup/apllib.hpp"

#include "runtime/dbf/binding.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/rec_int.hpp"

namespace startup {

using rt::xpr::Args;
using rt::xpr::Value;

AppRecord findApplication(std::string_view code) {
  AppRecord out;
  rt::dbf::Table* apl = rec::tableOf("apl");
  if (!apl) return out;
  int exePos = apl->fieldPos("EXE_FILE");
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
    out.nbUpd = n.isNumber() ? static_cast<int>(n.num()) : 0;
  } else {
    apl->goTo(current);
  }
  apl->setOrder(order);
  return out;
}

namespace {

Value fnVfApl(Args& args) {
  AppRecord r = findApplication(args[1].isText() ? args[1].str() : std::string());
  args.assign(2, Value::text(r.exeFile));
  args.assign(3, Value::number(r.nbUpd));
  return Value::logical(r.found);
}

// The picker is a file window (browse), which the library does not hold
// yet: until it does, nothing is chosen and the caller's field stays as it
// was.
Value fnHlpApl(Args&) { return Value::logical(false); }

constexpr rt::xpr::FunctionEntry kAplFunctions[] = {{"VF_APL", fnVfApl}, {"HLP_APL", fnHlpApl}};

}  // namespace

void RegisterApplications() { rt::xpr::registerFunctions(kAplFunctions); }

}  // namespace startup
