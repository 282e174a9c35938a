// The catalogue of stored listings (table lst): one row per list code,
// written when a disk listing starts (no pages yet) and again when it ends
// (the file's date and time, its page count). Rows are written under the
// record lock with the update counter, like every maintained table.
#include <algorithm>
#include <string>

#include "print/print.hpp"
#include "print/print_int.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"

namespace print {

using namespace detail;
using rt::xpr::ValueVector;

namespace {

std::string fieldText(rt::dbf::Table* t, const char* name) {
  int pos = t->fieldPos(name);
  return pos > 0 ? std::string(t->getString(pos)) : std::string();
}

// The row of a list code: the current one when it matches exactly, else
// the first that does, in natural order. False when none.
bool findCode(rt::dbf::Table* t, const std::string& code) {
  auto matches = [&] { return !t->deleted() && trim(fieldText(t, "LISTCODE")) == code; };
  if (!t->eof() && matches()) return true;
  int order = t->order();
  t->setOrder(0);
  bool found = false;
  for (t->goTop(); !t->eof(); t->skip(1)) {
    if (matches()) {
      found = true;
      break;
    }
  }
  uint32_t rec = t->recNo();
  t->setOrder(order);
  t->goTo(rec);
  return found;
}

void put(rt::dbf::Table* t, const char* name, const Value& v) {
  int pos = t->fieldPos(name);
  if (pos <= 0) return;
  if (v.isText()) t->putString(pos, v.str());
  else if (v.isNumber()) t->putNumber(pos, v.num());
  else if (v.isDate()) t->putDate(pos, v.julian());
}

void writeRow(rt::dbf::Table* t, const Value& obj, int nbUpd) {
  int width = std::max(intOf(el(obj, kPOffsetOdd)) + intOf(el(obj, kPRightOdd)),
                       intOf(el(obj, kPOffsetEven)) + intOf(el(obj, kPRightEven))) +
              intOf(el(obj, kPWidth));
  rt::xpr::VarCell appl = rt::xpr::findVariable("Y_APPLCODE");
  put(t, "APPL_CODE", appl && appl->isText() ? *appl : Value::text(""));
  put(t, "LISTCODE", Value::text(trim(textOf(el(obj, kPCode)))));
  put(t, "LISTNAME", el(obj, kPName));
  put(t, "LDATE", el(obj, kPDate));
  put(t, "LTIME", el(obj, kPTime));
  put(t, "PG_WIDTH", num(width));
  put(t, "PG_LEN", el(obj, kPPageLen));
  put(t, "PG_NB", el(obj, kPPageNo));
  put(t, "LPRT", el(obj, kPPrinterType));
  put(t, "LPAP", el(obj, kPPaperType));
  put(t, "LSEQ", num(static_cast<double>(initSequence(obj).size())));
  put(t, "NB_UPD", num(nbUpd));
}

}  // namespace

bool recordListing(const Value& obj) {
  auto& areas = startup::areas();
  int area = areas.selected();
  auto save = std::make_shared<ValueVector>();
  bool done = false;
  try {
    if (startup::Y_USEALIAS({"lst"}, save, "S")) {
      areas.select("lst");
      rt::dbf::Table* t = areas.table();
      std::string code = trim(textOf(el(obj, kPCode)));
      bool found = findCode(t, code);
      if (found) {
        if (startup::Y_RECLOCK()) {
          if (!t->deleted()) {
            int pos = t->fieldPos("NB_UPD");
            int counter = pos > 0 ? static_cast<int>(t->getNumber(pos)) : 0;
            writeRow(t, obj, counter >= 999 ? 0 : counter + 1);
            areas.commitAll();
            done = true;
          } else {
            found = false;
          }
          startup::Y_UNLOCK();
        }
      }
      if (!found && !done && startup::Y_ADDREC()) {
        uint32_t added = t->recNo();
        // Another station may have added the code meanwhile: the new row stays empty.
        bool other = false;
        for (t->goTop(); !t->eof(); t->skip(1))
          if (t->recNo() != added && !t->deleted() && trim(fieldText(t, "LISTCODE")) == code) other = true;
        t->goTo(added);
        if (!other) {
          writeRow(t, obj, 0);
          areas.commitAll();
          done = true;
        }
        startup::Y_UNLOCK();
      }
    }
  } catch (const rt::xpr::Break&) {
  } catch (const rt::xpr::Error&) {
  }
  startup::Y_CLOSEALIAS({}, save);
  areas.select(area);
  return done;
}

namespace {

Value fnInList(rt::xpr::Args& a) { return Value::logical(a[1].isArray() && recordListing(a[1])); }

constexpr rt::xpr::FunctionEntry kCatalogueFunctions[] = {{"INLIST", fnInList}};

}  // namespace

void registerCatalogueFunctions() { rt::xpr::registerFunctions(kCatalogueFunctions); }

}  // namespace print
