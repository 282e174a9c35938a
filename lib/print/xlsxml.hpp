// The spreadsheet XML writer: a workbook in the 2003 XML spreadsheet form,
// written one piece at a time ("<" open with header rows and captions, "-"
// a data row from the current record, "_" an empty row, "[" / "]" groups
// with SUBTOTAL rows, ">" grand total and close) or a whole table in one
// call. One export is open at a time in a program; its state lives here
// between calls. Every failure is reported through the error text and ends
// the export; nothing here stops the program.
#pragma once

#include <string>
#include <string_view>

#include "runtime/xpr/value.hpp"

namespace print {

// Elements of a column description as scripts build it (1-BASED, visible to
// scripts; at least kXlsColumnMinElements of them).
enum XlsColumnElement : int {
  kXlsColTitles = 1,    // array of caption lines (its texts, joined by LF)
  kXlsColKind = 2,      // "F" field, "E" expression, "V" constant
  kXlsColValue = 3,     // field name, expression text or the constant
  kXlsColType = 4,      // "D","C","N","L","M" for E and V
  kXlsColWidth = 5,     // characters
  kXlsColDecimals = 6,
  kXlsColFormat = 7,    // number format; "" picks one from the type
  kXlsColWrap = 8,      // logical
  kXlsColTotal = 9,     // .T.: SUBTOTAL on a numeric column; a text: a label
  kXlsColFreeze = 10,   // .T.: freeze the columns up to this one
};
inline constexpr int kXlsColumnMinElements = 8;

// Elements of a header row (1-BASED): {text, alignment "L"/"C"/"R"}.
enum XlsHeaderElement : int { kXlsHdrText = 1, kXlsHdrAlign = 2 };

// Y_EXPXLSXML: operation "<", "-", "_", "[", "]", ">" or "" (the whole
// current table). `header`, `columns`, `file` and `codePage` are read by
// "<" and ""; the other operations use what "<" kept. Returns true on
// success; on failure `error` gets the "Cod:..." text and the export ends.
bool expXlsXml(std::string_view operation, const rt::xpr::Value& header, const rt::xpr::Value& columns,
               const rt::xpr::Value& file, const rt::xpr::Value& codePage, std::string& error);

// Y_DBF2XLSXML: the named fields (NIL: all) of the table in `area` (an
// alias, a work-area number or NIL for the current one) as columns without
// header rows. The selected area and its record are restored.
bool dbfToXlsXml(const rt::xpr::Value& file, const rt::xpr::Value& area, const rt::xpr::Value& fields,
                 const rt::xpr::Value& codePage, std::string& error);

// Whether an export is open (between "<" and ">").
bool xlsExportOpen();

// Registers Y_EXPXLSXML and Y_DBF2XLSXML.
void RegisterXlsXml();

}  // namespace print
