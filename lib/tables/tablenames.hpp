// The names a table of the table-module engine answers to (OP_<ALIAS>,
// <ALIAS>_VIEW, VF_<ALIAS>, HLP_<ALIAS> ...), registered from its
// description. The registry takes plain function pointers, so each table's
// functions are instances of this template over the function that gives
// its description.
#pragma once

#include <cctype>
#include <string>

#include "runtime/xpr/registry.hpp"
#include "tables/tablemod.hpp"

namespace tables {

template <const TableDef& (*Def)()>
struct TableNames {
  using Args = rt::xpr::Args;
  static void assignBack(Args& a, int argNo, const Value& v) {
    if (a.isByRef(argNo)) a.assign(argNo, v);
  }
  static Value op(Args& a) { return Value::logical(tableOp(Def(), a[1], a[2])); }
  static Value all(Args& a) {
    tableAll(Def(), a[1]);
    return {};
  }
  static Value print(Args&) { return Value::logical(tablePrint(Def())); }
  static Value view(Args&) { return Value::logical(recordView(Def())); }
  static Value edit(Args&) { return Value::logical(recordEdit(Def())); }
  static Value add(Args& a) { return Value::logical(recordAdd(Def(), a[1].isText() ? a[1].str() : "r")); }
  static Value del(Args&) { return Value::logical(recordDelete(Def())); }
  static Value init(Args& a) {
    recordInit(Def(), a[1].isText() ? a[1].str() : "");
    return {};
  }
  static Value read(Args&) {
    recordRead(Def());
    return {};
  }
  static Value write(Args&) {
    recordWrite(Def());
    return {};
  }
  static Value gets(Args& a) { return recordGets(Def(), a[1].isText() ? a[1].str() : "r"); }
  static Value relLock(Args&) { return Value::logical(parentLock(Def())); }
  static Value relUpd(Args&) { return Value::logical(parentCheck(Def())); }
  static Value relUnlock(Args&) {
    parentUnlock(Def());
    return {};
  }
  static Value vf(Args& a) {
    Value name, nb;
    bool found = tableLookup(Def(), a[1], &name, &nb);
    assignBack(a, 2, name);
    assignBack(a, 3, nb);
    return Value::logical(found);
  }
  static Value recop(Args&) { return Value::logical(recordFormWrite(Def())); }
  static Value hlp(Args& a) {
    tablePickList(Def(), a[1], a[2], a[3], a[4], a[5].isText() ? a[5].str() : "");
    return {};
  }

  static void registerAll() {
    const TableDef& d = Def();
    std::string p;
    for (char c : d.alias) p += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The generic answer of the engine; a table's own module, registered
    // before or after, replaces it on purpose (overrideFunction).
    auto reg = [](const std::string& name, rt::xpr::NativeFn fn) {
      if (!rt::xpr::hasFunction(name)) rt::xpr::registerFunction(name, fn);
    };
    reg("OP_" + p, op);
    if (d.hasScreen) {
      reg(p + "_ALL", all);
      reg(p + "_PRINT", print);
    }
    reg(p + "_VIEW", view);
    reg(p + "_EDIT", edit);
    if (d.hasDelete) reg(p + "_DELETE", del);
    reg(p + "_READ", read);
    reg(p + "_WRITE", write);
    reg(p + "_GETS", gets);
    reg(p + "_RELLOCK", relLock);
    reg(p + "_RELUPD", relUpd);
    reg(p + "_RELUNLOCK", relUnlock);
    reg("VF_" + p, vf);
    if (d.hasAdd) {
      reg(p + "_ADD", add);
      reg(p + "_INIT", init);
    }
    if (d.hasPickList) reg("HLP_" + p, hlp);
    if (d.hooks.childBrowse) reg(p + "_RECOP", recop);
  }
};

}  // namespace tables
