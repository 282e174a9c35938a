// The screens of the user's constants: the browse of table cf with its menu
// bar, the record form of each type, the deletion of a function together with
// its intervals and the pick list HLP_CF.
#pragma once

#include <string>

#include "tables/tablemod.hpp"

namespace app {

using rt::xpr::Value;

void constantHooks(tables::TableHooks* h);
bool constantScreen(const std::string& mode, tables::ScreenSpec* screen);
Value constantPickColumns(const std::string& prefix);

// The checks of the constant form on the record variables: the refusal
// ("" when the value passes) of the code and of a "D" constant's value.
std::string constantCodeError();
std::string constantValueError();

// OP_CF(mode, sub): the constants' screen or operation; the field pictures
// are read again afterwards, since a constant may have changed them.
void constantsOp(const Value& mode, const Value& sub = {});

// Registers OP_CF (over the engine's) and CF_ADD.
void RegisterConstantScreens();

}  // namespace app
