// The pick lists of the definitions: the type definitions of one kind of
// the current data file (HLP_TFL), which in a marker field marks the row
// chosen, and the fields of the definitions (HLP_CMPS), which types the
// chosen field's code into the field or the formula being edited.
#pragma once

#include <string>

#include "runtime/xpr/value.hpp"

namespace definitions {

void typeDefinitionPickList(const rt::xpr::Value& top, const rt::xpr::Value& left, const rt::xpr::Value& bottom,
                            bool enter, const std::string& ord);
// enter: .F. the code replaces the field, .T. and Enter too, NIL the
// trimmed code typed at the cursor. True when a field was chosen.
bool fieldPickList(const rt::xpr::Value& top, const rt::xpr::Value& left, const rt::xpr::Value& bottom,
                   const rt::xpr::Value& enter, const std::string& fileCode);

// Registers HLP_TFL and HLP_CMPS.
void RegisterDefinitionPickLists();

}  // namespace definitions
