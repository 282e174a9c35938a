#include "app/shell/drdbrec.hpp"

#include <vector>

#include "app/shell/grsdrec.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"

namespace app {

namespace {

namespace dbf = rt::dbf;

std::string field(dbf::Table& t, const char* name) {
  int pos = t.fieldPos(name);
  return pos > 0 ? std::string(t.getString(pos)) : "";
}


std::string padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

}  // namespace

void copyRows(const std::string& from, const std::string& to) {
  dbf::Table* t = startup::areas().byAlias("drdb");
  if (!t) return;
  AreaKeeper keep;
  dbf::Table* sitb = startup::areas().byAlias("sitb");
  std::uint32_t sitbRec = sitb ? sitb->recNo() : 0;
  const int codsPos = t->fieldPos("CODS"), nbPos = t->fieldPos("NB_UPD");
  if (codsPos <= 0) return;
  const std::string old = padded(from, static_cast<size_t>(t->field(codsPos).len));
  const std::string neu = padded(to, static_cast<size_t>(t->field(codsPos).len));
  if (lookupByName("VF_DRDB", old)) {
    startup::areas().select("drdb");
    while (!t->eof() && field(*t, "CODS") == old) {
      std::uint32_t at = t->recNo();
      std::vector<std::string> raw;
      for (int p = 1; p <= t->fieldCount(); ++p) raw.emplace_back(t->getRaw(p));
      if (!t->appendBlank().ok()) break;
      for (int p = 1; p <= t->fieldCount(); ++p) t->putRaw(p, raw[static_cast<size_t>(p - 1)]);
      t->putString(codsPos, neu);
      if (nbPos > 0) t->putNumber(nbPos, 0);
      t->goTo(at);
      t->skip(1);
    }
  }
  startup::areas().commitAll();
  startup::areas().select("drdb");
  t->seek(neu, true);
  if (sitb && sitbRec > 0) sitb->goTo(sitbRec);
}

void deleteRows(const std::string& code) {
  dbf::Table* t = startup::areas().byAlias("drdb");
  if (!t || t->fieldPos("CODS") <= 0) return;
  AreaKeeper keep;
  const std::string key = padded(code, static_cast<size_t>(t->field(t->fieldPos("CODS")).len));
  startup::areas().select("drdb");
  if (t->orderCount() > 0) {
    t->setOrder(1);
    t->seek(key, true);
    while (!t->eof() && field(*t, "CODS") == key) {
      t->deleteRecord();
      t->skip(1);
    }
  } else {
    for (std::uint32_t r = 1, n = t->recCount(); r <= n; ++r) {
      t->goTo(r);
      if (!t->deleted() && field(*t, "CODS") == key) t->deleteRecord();
    }
  }
}

void rowHooks(TableHooks* hooks) { (void)hooks; }

void RegisterRows() {
  rt::xpr::registerFunction("COPY_DRDB", [](rt::xpr::Args& a) {
    copyRows(a[1].isText() ? a[1].str() : "", a[2].isText() ? a[2].str() : "");
    return Value();
  });
}

}  // namespace app
