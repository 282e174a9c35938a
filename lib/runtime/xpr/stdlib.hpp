// The standard library of the expression language: strings, numbers, dates,
// arrays, pictures, memo lines, hashes, regular expressions and the small
// environment functions (GETENV, MAXROW, MAXCOL). Each family registers
// itself from an explicit register...() call; registerStandardLibrary()
// registers them all (the core functions of registry.hpp are separate).
// The C++ forms shared with other modules are in numfmt.hpp (ROUND, STR,
// VAL), transform.hpp (TRANSFORM), dates.hpp and memoline.hpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rt::xpr {

void registerStringFunctions();  // SUBSTR LEFT RIGHT AT RAT UPPER LOWER TRIM ... CHR ASC IS*
void registerNumberFunctions();  // VAL STR STRZERO ROUND INT ABS MOD MAX MIN SQRT EXP LOG
void registerDateFunctions();    // DATE TIME SECONDS CTOD DTOC DTOS STOD DAY ... ADDMONTH
void registerArrayFunctions();   // AADD ASIZE ASCAN AEVAL ACOPY ADEL AINS ASORT ACLONE ARRAY ...
void registerMiscFunctions();    // TRANSFORM DESCEND GETENV MAXROW MAXCOL MLCOUNT MEMOLINE MLPOS
void registerHashFunctions();    // HASH HGET HSET HDEL HHASKEY HKEYS HVALUES ...
void registerRegexFunctions();   // REGEXCOMP REGEX REGEXMATCH REGEXALL REGEXATX REGEXREPLACE REGEXSPLIT
void registerFileFunctions();    // FOPEN FCREATE FCLOSE FREAD FREADSTR FWRITE FSEEK FERASE FRENAME FERROR
void registerStandardLibrary();  // all of the above

// FERROR(): the error of the last low-level file call (0 when it went well).
int fileError();

class Args;
class Value;
// MLPOS(cText, nWidth, nLine, [nTabSize], [lWrap]) on a call's arguments,
// for a function that answers as MLPOS does under a name of its own.
Value mlpos(Args& args);

// --- The terminal size behind MAXROW()/MAXCOL() ---
// The terminal layer installs its probe when it starts; until then the
// classic 25 x 80 screen is assumed (MAXROW() 24, MAXCOL() 79).
struct ScreenSize {
  int rows = 25;
  int cols = 80;
};
using ScreenSizeFn = ScreenSize (*)();
// Installs the probe (nullptr restores the default); returns the previous.
ScreenSizeFn setScreenSizeHook(ScreenSizeFn fn);

// DESCEND as C++ code building index keys uses it: each byte b of a text
// becomes (256 - b) mod 256, so texts of one length sort in reverse.
std::string descendText(std::string_view text);
// DESCEND of a date: a number that sorts the other way round.
double descendDate(std::int32_t julianDay);

}  // namespace rt::xpr
