// The positional records of the report engine: PrintObject (41 elements),
// PrintColumn (8) and PrintGroup (7). They are runtime arrays because stored
// general commands and scripts read and set them by element number (16 the
// print width, 41 the summary flag): THE ELEMENT NUMBERS ARE VISIBLE TO
// SCRIPTS AND MUST NOT CHANGE. Constants are 1-based as the expression
// language numbers elements; ui::el() converts in one place.
#pragma once

#include <initializer_list>
#include <utility>

#include "editors/ymemop.hpp"
#include "ui/records.hpp"

namespace print {

using rt::xpr::Value;
using ui::el;

// ---- PrintObject
enum PrintEl : int {
  kPFlags = 1,         // "D" disk listing, "P" printer
  kPCode = 2,          // list code, at most 8 characters
  kPName = 3,          // list name
  kPDate = 4,          // date of the job
  kPTime = 5,          // "HH:MM"
  kPHeader = 6,        // text or array of texts
  kPTitles = 7,        // block or array of blocks / texts
  kPNewPageBlock = 8,  // evaluated with the object on every page check
  kPColumns = 9,       // array of PrintColumn
  kPColumnNo = 10,     // column being printed (0 outside a job)
  kPLinesPerRecord = 11,
  kPReserved = 12,
  kPPageNo = 13,       // 0 before the first page
  kPFirstPage = 14,    // 0 or 1: from the start
  kPLastPage = 15,     // 0: to the end
  kPWidth = 16,        // print width: sum of the column widths
  kPPageLen = 17,      // page length in lines
  kPFirstRow = 18,
  kPBottomMargin = 19,
  kPOffsetOdd = 20,
  kPOffsetEven = 21,
  kPGroups = 22,       // array of PrintGroup, outermost first
  kPLevel = 23,        // current group level
  kPEjectMode = 24,    // N, .F., .T. or an array of these per page of a sheet
  kPSkipBlock = 25,
  kPWhileBlock = 26,
  kPBeforeBlock = 27,
  kPAfterBlock = 28,
  kPPrinterType = 29,  // 10 characters
  kPPaperType = 30,    // 10 characters
  kPInitSeq = 31,
  kPTranslation = 32,  // 128 characters for bytes 128-255, or ""
  kPFonts = 33,        // {font in use 1-4, sequence 1, 2, 3, 4}
  kPLineDensity = 34,  // {6 or 8 lpi, sequence}
  kPCharDensity = 35,  // {10, 12, 17 or 20 cpi, sequence}
  kPBold = 36,         // {on now, sequence on, sequence off}
  kPItalic = 37,
  kPUnderline = 38,
  kPRightOdd = 39,
  kPRightEven = 40,
  kPSummary = 41,      // NIL no choice, .T. summary, .F. full
  kPrintObjectSize = 41,
};

// The editors below name the elements they use in a copy of their own.
constexpr bool sameElements(std::initializer_list<std::pair<int, int>> pairs) {
  for (const auto& [a, b] : pairs)
    if (a != b) return false;
  return true;
}
static_assert(sameElements({
    {editors::kPListCode, kPCode},
    {editors::kPDate, kPDate},
    {editors::kPHeader, kPHeader},
    {editors::kPTitles, kPTitles},
    {editors::kPNewPageBlock, kPNewPageBlock},
    {editors::kPPageNo, kPPageNo},
    {editors::kPFirstPage, kPFirstPage},
    {editors::kPLastPage, kPLastPage},
    {editors::kPWidth, kPWidth},
    {editors::kPPageLen, kPPageLen},
    {editors::kPFirstRow, kPFirstRow},
    {editors::kPBottomMargin, kPBottomMargin},
    {editors::kPOffsetOdd, kPOffsetOdd},
    {editors::kPOffsetEven, kPOffsetEven}
}));

// ---- The printer settings a PrintObject holds (elements 33 to 38)
// kPFonts: {font in use 1-4, the sequences of fonts 1, 2, 3 and 4}
enum FontsEl : int { kFontInUse = 1, kFontSeq1 = 2, kFontsSize = 5 };
// The element of font n's sequence (n from 1 to 4).
constexpr int fontSeq(int n) { return kFontSeq1 + n - 1; }
// kPLineDensity, kPCharDensity: {lines or characters per inch, sequence}
enum DensityEl : int { kDensityValue = 1, kDensitySeq = 2, kDensitySize = 2 };
// kPBold, kPItalic, kPUnderline: {on now, sequence on, sequence off}
enum AttributeEl : int { kAttrOn = 1, kAttrSeqOn = 2, kAttrSeqOff = 3, kAttributeSize = 3 };

// ---- PrintColumn
enum ColumnEl : int {
  kCCaption = 1,    // text or array of texts (one per caption line)
  kCValue = 2,      // block or array of blocks (one per record line)
  kCPicture = 3,    // text or array of texts
  kCWidth = 4,      // length of the (longest) caption line
  kCPos = 5,        // print column where the cell starts
  kCText = 6,       // formatted text of the current line, NIL once printed
  kCOverflow = 7,   // rest of a wrapped cell
  kCDelimiters = 8, // NIL: no wrapping; "": cut at the width
  kColumnSize = 8,
};

// ---- PrintGroup
enum GroupEl : int {
  kGTitle = 1,     // block or array of blocks (first time flag, key)
  kGLabel = 2,     // block or array of blocks (NIL, key)
  kGKeyBlock = 3,
  kGNewPage = 4,   // .T.: new page after the group
  kGTotals = 5,    // template, then the running totals
  kGSpacing = 6,
  kGKey = 7,       // current key value
  kGroupSize = 7,
};

// Number of elements of an array value, 0 for anything else.
inline int count(const Value& v) { return v.isArray() ? static_cast<int>(v.arr()->size()) : 0; }
// Entry i (1-based) of an array value; NIL past its end or for a non-array.
inline Value item(const Value& v, int i) {
  if (!v.isArray() || i < 1 || i > count(v)) return {};
  return (*v.arr())[static_cast<size_t>(i - 1)];
}

}  // namespace print
