/*
 * Gives scripts, formulas and the data-file engine what the definitions offer, by calling each
 * module's own registration routine in turn; it keeps no state and does no other work, so another
 * module joins by adding its call here.
 */
#include "definitions/definitions.hpp"

#include "definitions/cmpfrec.hpp"
#include "definitions/cmpsedit.hpp"
#include "definitions/datafilereg.hpp"
#include "definitions/deflists.hpp"
#include "definitions/defrec.hpp"
#include "definitions/fieldexpr.hpp"
#include "definitions/fieldlist.hpp"
#include "definitions/rebuild.hpp"
#include "definitions/tfledit.hpp"
#include "definitions/tflform.hpp"

namespace definitions {

void RegisterDefinitions() {
  RegisterDataFileRegistry();
  RegisterFieldExpressions();
  RegisterDefinitionRecords();
  RegisterFieldList();
  RegisterRebuild();
  RegisterFieldOperations();
  RegisterFormulaEditor();
  RegisterFieldEditor();
  RegisterTypeDefinitionForm();
  RegisterDefinitionPickLists();
  RegisterTypeDefinitionEditor();
}

}  // namespace definitions
