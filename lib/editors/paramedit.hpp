// The screens of the parameter text: its view and its edit in the memo
// window or an outside editor, stored in the state record's sub-memo with
// the record lock, the counter check and the operation log.
#pragma once

#include <string>

namespace editors {

// OP_XPARAM(op, submemo, title): "E" edits the parameter text kept in the
// state record's sub-memo; any other op shows it, where access allows.
void paramOp(const std::string& op, const std::string& submemo, const std::string& title);

// Registers OP_XPARAM, PARAM_READ, PARAM_DESCRW, PARAM_WRITE.
void RegisterParamEditor();

}  // namespace editors
