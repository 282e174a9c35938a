// rndbdemo: the data window of one situation, for trying it by hand and for
// the end-to-end tests while the group screens that lead to it are elsewhere:
//   rndbdemo <database dir> <group code> <situation code>
// Starts the library on the database as yTAVRIN does (records read, tables
// shared, F5 showing the last error list), chooses the group and its set-up
// and opens the situation's data window; Esc on its bar ends the program.
#include <string>

#include "app/compute/corerr.hpp"
#include "app/compute/rndb.hpp"
#include "app/registerall.hpp"
#include "tables/tablemod.hpp"
#include "app/ytavrin.hpp"
#include "runtime/term/factory.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "ui/ykeys.hpp"
#include "app/shell/tabledefs.hpp"

using rt::xpr::Value;

namespace {

bool lookup(const char* alias, const std::string& key) {
  Value name, nb;
  return tables::tableLookup(*tables::findTableDef(alias), Value::text(key), &name, &nb);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  app::RegisterAll();
  app::RegisterMainProgram();
  rt::xpr::PrivateScope scope;
  scope.declare("Y_APPLCODE", Value::text("B"));
  scope.declare("Y_APPLIDNT", startup::productIdentity("yTAVRIN"));
  for (const char* s : {"XB_SIT", "XB_RIND", "XB_COL"}) scope.declare(s);
  scope.declare("XB_ERROR", Value::number(0));
  scope.declare("APELBAT", Value::logical(false));
  rt::xpr::declarePublic("B_SITSTR", Value::logical(false));
  rt::xpr::declarePublic("LSTERR", Value::number(0));
  rt::xpr::declarePublic("X_ACTCOR", Value::logical(false));
  rt::xpr::settings().confirm = true;
  rt::term::startTerminal();
  startup::Y_BEGIN(argv[1], {}, false);
  Value args[] = {Value(), Value(), Value(), Value(), Value(), Value::logical(true)};
  rt::xpr::callFunction("X_CITESTE", args);
  rt::xpr::settings().exclusive = false;
  ui::setGlobalKey(ui::newKey(Value::number(rt::term::key::kF5), Value::text("F5         - Lista de erori"),
                              Value::block(rt::xpr::makeNativeBlock([](std::span<const Value>) -> Value {
                                rt::xpr::VarCell k = rt::xpr::findVariable("LSTERR");
                                app::COREXTR_VIZ(k && k->isNumber() ? rt::xpr::toInt(k->num()) : 1);
                                return {};
                              }))));
  Value save = Value::array();
  if (!startup::Y_USEALIAS({"grsd", "grsi", "sitb", "drdb", "rndb"}, save.arr()) || !lookup("grsd", argv[2]) ||
      !lookup("grsi", argv[2]) || !lookup("sitb", argv[3]))
    startup::Y_END(1, Value::text("Grupa sau situatie negasita"));
  app::OP_RNDB(Value());
  startup::Y_END(0);
}
