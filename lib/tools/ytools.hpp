// Module YTOOLS: the general helpers that stored formulas, scripts and index
// keys reach by name. Dates by letter templates (Y_DTOC is part of index
// keys: its output is stored and must not change), calendar differences,
// "yyyy.mm" periods, the Orthodox movable feasts and working days; rounding,
// apportioning and amounts in Romanian words; list splitting, the code-page
// fold tables, character references, line ends and the password scrambler.
// The C++ functions below work on plain types; the registered Y_/X_ names
// are thin bindings over them. Single-threaded (module state: the stopwatch).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "startup/errorsys.hpp"
#include "startup/yvrmbeg.hpp"
#include <vector>

namespace tools {

// Registers every Y_/X_ function of lib/tools by name. Call once at start,
// before any index whose key uses Y_DTOC is opened.
void RegisterTools();

// ---------------------------------------------------------------- dates
// Template letters (case-insensitive): "aaaa" year, "aa" two-digit year,
// "ll" month, "l..l" month name, "zz" day; other characters stand for
// themselves. An empty template means the run's standard date text.
// Empty date (0): blanks in the digit places, or `fill` repeated there when
// given; the month name of an empty date is empty.
std::string dateToText(std::int32_t julianDay, std::string_view tmpl,
                       std::optional<std::string_view> fill = std::nullopt);
// The inverse; 0 (empty date) on any mismatch. Two-digit years fall in
// 1950-2049.
std::int32_t textToDate(std::string_view text, std::string_view tmpl);
// The present local date and time in a strftime format ("%d/%m/%y").
using startup::localNowText;

// "ianuarie".."decembrie" for 1..12, "" otherwise.
std::string monthName(int month);
// Y_ZISARB: whether `date` is a day off: one of the week's days named in
// `weekdays` (1 Sunday .. 7), or a holiday of `holidays` ("dd.mm", or the
// movable feasts "past1", "past2", "rusa1", "rusa2"). A date or list that is
// not one ends the program.
// Y_TRANSFORM: TRANSFORM with the roles of the decimal point and the comma
// swapped, in the picture and in the result.
std::string transformSwapped(const rt::xpr::Value& value, const std::string& picture);
bool isNonWorkingDay(const rt::xpr::Value& date, const rt::xpr::Value& weekdays, const rt::xpr::Value& holidays);
// "luni".."duminica" for 1..7, "" otherwise.
std::string weekdayName(int weekday);
// 1 Monday .. 7 Sunday; 0 for the empty date.
int dayOfWeek(std::int32_t julianDay);
std::int32_t lastDayOfMonth(std::int32_t julianDay);

struct DateSpan {
  int years = 0;
  int months = 0;
  int days = 0;
};
// Calendar difference in which a month end counts as a whole month. False
// (and zeros) when a date is empty or `to` is before `from`.
bool dateDifference(std::int32_t to, std::int32_t from, DateSpan& span);

// A "yyyy.mm" period that reads back the same (year 1..9999, month 1..12).
bool parsePeriod(std::string_view period, int& year, int& month);
// Y_ADDPERIOADA on a text: unchanged when only dots and blanks, "" when not a
// valid period.
std::string addPeriod(std::string_view period, int months);

struct MovableFeasts {
  std::int32_t easter = 0;
  std::int32_t easterMonday = 0;
  std::int32_t pentecost = 0;
  std::int32_t pentecostMonday = 0;
};
// Orthodox Easter by the Julian rule moved to the Gregorian calendar, and the
// feasts that follow it.
MovableFeasts movableFeasts(int year);

// --------------------------------------------------------------- numbers
double roundTowardZero(double value, int decimals);  // DROUND
double roundAwayFromZero(double value, int decimals);  // UROUND
// Parts ROUND(weight * coef, decimals); with a total, the rounding rest goes
// to the part of largest absolute value (the first of equal ones).
std::vector<double> apportion(std::optional<double> total, const std::vector<double>& weights,
                              double coef, int decimals);
// STR with every blank made "0" (sign included: -12 in 6 is "000-12").
std::string str0(double value, int width, int decimals);

// The whole part of a decimal text (digits only, as the caller trimmed it)
// in Romanian words, written together. Gender 'F', 'N' or anything else
// (masculine). Width 35 or more lays the words out in lines of that width,
// filling the rest of a line with "-". More than 12 digits: asterisks.
std::string numberInWords(std::string_view digits, int width, char gender);
// An amount: whole part in words, the currency ("lei" with "bani" when none
// is given), the hundredths as two digits; first letter upper case.
// `amountText` is the amount as decimal text ("1234.5").
std::string amountInWords(std::string_view amountText, std::optional<std::string_view> currency,
                          int width);
// The amount as the text amountInWords takes: rounded to 2 decimals.
std::string amountText(double amount);

std::string incrementDocNumber(std::string_view number);  // Y_INCNRDOC
std::string maxDocNumber(std::string_view number);        // Y_MAXNRDOC
std::string leadingLetters(std::string_view text);        // Y_LEFTALPHA
// "." and "," exchanged (the decimal comma of Y_TRANSFORM).
std::string swapDotComma(std::string_view text);
// The picture with "." and "," exchanged in its mask (after the first blank,
// or everywhere when it has none).
std::string swapPictureMask(std::string_view picture);

// ---------------------------------------------------------------- texts
std::string lowerWithoutBlanks(std::string_view text);  // Y_UCARS
std::string collapseBlanks(std::string_view text);      // Y_TRIMDBSPACE
// Y_ATB: 1-based position of the first match of `pattern` in `text` when
// blanks of the text between the pattern's characters are skipped, and the
// matched length; 0 when none.
int findSkippingBlanks(std::string_view pattern, std::string_view text, int& length);
// Y_SEPLIST: pieces between one-character separators; an empty last piece
// is dropped.
std::vector<std::string> splitList(std::string_view text, char separator);
// Y_SEPELEM: pieces around the separators, each of which must occur exactly
// once and in the given order; nullopt otherwise.
std::optional<std::vector<std::string>> splitElements(std::string_view text, std::string_view separators);

// Code-page folding to ASCII look-alikes.
enum class FoldTable { k852, k437, k1250 };
// The table's character for bytes 0x80-0xFF (bytes below stay).
char foldByte(FoldTable table, unsigned char byte);
std::string foldText(std::string_view text, FoldTable table);
// The 32 Romanian and Central-European letters of code page 852 folded.
std::string foldRomanian(std::string_view text);
// One-for-one replacement: each byte found in `from` becomes the byte at
// the same position of `to` (bytes past the end of `to` stay). Scripts give
// such a pair, and Y_CVHTML's replacements, as {from, to} (1-based).
enum TextPairEl : int { kTpFrom = 1, kTpTo, kTextPairSize = 2 };
std::string replaceChars(std::string_view text, std::string_view from, std::string_view to);

struct PlaceKey {
  std::string key;
  std::vector<int> positions;  // 1-based position in the text of each key byte
};
PlaceKey placeKey(std::string_view text);  // Y_CVLOC

// Unicode code point of byte 0x80-0xFF in the published code page; 0 where
// the code page leaves the byte undefined.
enum class CodePage { k437, k852, k1250 };
std::uint32_t unicodeOf(CodePage page, unsigned char byte);
// A text from one code page to another, byte by byte through Unicode; a
// character the target lacks becomes '?'. Bytes below 0x80 stay.
std::string convertCodePage(std::string_view text, CodePage from, CodePage to);
// The standard XML/HTML pairs of Y_CVHTML.
const std::vector<std::pair<std::string, std::string>>& standardHtmlPairs();
// Character by character: a pair wins; else a byte above 0x7F is written as
// a decimal character reference of `page` (a blank where undefined); else
// the character stays.
std::string toCharacterReferences(std::string_view text,
                                  const std::vector<std::pair<std::string, std::string>>& pairs,
                                  std::optional<CodePage> page);

bool holdsMarkup(std::string_view text);  // Y_ISHTMXML
// Y_GETATOM: the identifier starting at 1-based `pos`, or nullopt.
std::optional<std::string> identifierAt(std::string_view text, int pos);
// Y_EOLCONV: "W..." LF to CR LF (not after CR or 0x8D), "L..." CR LF to LF.
std::string convertLineEnds(std::string_view target, std::string_view text);

// The password scrambler. The offset is a setting: the applications table
// is shared with other programs, so every installation must use the same one.
// Passwords decoded here are never logged or shown by this module.
inline constexpr int kDefaultScramblerOffset = 0x4B;
int scramblerOffset();
void setScramblerOffset(int offset);  // taken modulo 256
std::string scramble(std::string_view text);
std::string unscramble(std::string_view text);

// Terminal and host code pages from Y_TERMCP / Y_HOSTCP: start-up's.
using startup::CodePageChoice;
using startup::chooseCodePages;

}  // namespace tools
