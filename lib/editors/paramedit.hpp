// The screens of the parameter text: its view and its edit in the memo
// window or an outside editor, stored in the state record's sub-memo with
// the record lock, the counter check and the operation log.
#pragma once

namespace editors {

// Registers OP_XPARAM, PARAM_READ, PARAM_DESCRW, PARAM_WRITE.
void RegisterParamEditor();

}  // namespace editors
