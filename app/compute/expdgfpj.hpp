// The declaration program's files UNITATE.DBF and DATE.DBF, refilled from
// the company record and the computed situations of the chosen group by
// OP_EXPDGFPJ (called by name from general commands).
#pragma once

namespace app {

// Registers OP_EXPDGFPJ.
void RegisterDeclarationFiles();

}  // namespace app
