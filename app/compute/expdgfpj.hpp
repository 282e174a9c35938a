// The declaration program's files UNITATE.DBF and DATE.DBF, refilled from
// the company record and the computed situations of the chosen group by
// OP_EXPDGFPJ (called by name from general commands).
#pragma once

#include <string>
#include <vector>

namespace app {

// The lines of the report shown once DATE.DBF is filled: how many of its
// amount fields took a cell's value, and by name those that did not (no
// row of their situation, a cell without value, a cell that is no number).
std::vector<std::string> declarationReport(int fields, int filled, const std::vector<std::string>& noRow,
                                           const std::vector<std::string>& noValue,
                                           const std::vector<std::string>& notNumeric);

// Registers OP_EXPDGFPJ.
void RegisterDeclarationFiles();

}  // namespace app
