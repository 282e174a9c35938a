// Registers every function family of the runtime, in one place, so programs
// and tools get the same set. A family registered later replaces an earlier
// one's functions of the same name.
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/stdlib.hpp"

namespace rt::xpr {

namespace {

// Functions of values only (no array, hash, variable, error handler or block
// they could change or run): what index keys and other texts from files of
// unknown origin may call.
constexpr std::string_view kSideEffectFree[] = {
    "VALTYPE", "LEN", "EMPTY",
    "DATE", "TIME", "SECONDS", "CTOD", "DTOC", "DTOS", "STOD", "DAY", "MONTH", "YEAR", "DOW", "CMONTH",
    "CDOW", "ADDMONTH",
    "TRANSFORM", "DESCEND", "MLCOUNT", "MEMOLINE", "MLPOS",
    "VAL", "STR", "STRZERO", "ROUND", "INT", "ABS", "MOD", "MAX", "MIN", "SQRT", "EXP", "LOG",
    "SUBSTR", "LEFT", "RIGHT", "AT", "RAT", "UPPER", "LOWER", "TRIM", "RTRIM", "LTRIM", "ALLTRIM", "PADR",
    "PADL", "PADC", "SPACE", "REPLICATE", "STRTRAN", "STUFF", "CHR", "ASC", "ISDIGIT", "ISALPHA", "ISUPPER",
    "ISLOWER",
};

}  // namespace

void registerRuntimeFunctions() {
  registerCoreFunctions();
  registerStandardLibrary();
  markSideEffectFree(kSideEffectFree);
}

}  // namespace rt::xpr
