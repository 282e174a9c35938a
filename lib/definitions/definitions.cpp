#include "definitions/definitions.hpp"

#include "definitions/datafilereg.hpp"
#include "definitions/defrec.hpp"
#include "definitions/fieldexpr.hpp"
#include "definitions/fieldlist.hpp"
#include "definitions/rebuild.hpp"

namespace definitions {

void RegisterDefinitions() {
  RegisterDataFileRegistry();
  RegisterFieldExpressions();
  RegisterDefinitionRecords();
  RegisterFieldList();
  RegisterRebuild();
  RegisterFieldOperations();
}

}  // namespace definitions
