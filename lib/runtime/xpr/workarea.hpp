// How the expression language reaches table fields: an abstract set of work
// areas that the table engine implements and installs. The evaluator asks it
// for the current area, an area by alias, a field by name and reads/writes
// field values as Values. Area and field numbers are 1-based as the language
// counts them; 0 means "none".
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/xpr/value.hpp"

namespace rt::xpr {

class WorkAreas {
 public:
  virtual ~WorkAreas() = default;

  // The selected area's number; 0 when nothing is selected.
  virtual int currentArea() const = 0;
  // The area open under `alias` (any case), or 0.
  virtual int findArea(std::string_view alias) const = 0;
  // Selects area `areaNo`; returns false when the number is out of range.
  virtual bool select(int areaNo) = 0;
  // 1-based position of field `fieldName` (any case) in area `areaNo`; 0
  // when the area has no table open or no such field.
  virtual int fieldIndex(int areaNo, std::string_view fieldName) const = 0;
  // The current record's field as a Value (C, N with the field's width and
  // decimals, D, L, M). Throws Error when the read fails.
  virtual Value readField(int areaNo, int fieldNo) = 0;
  // Stores a value in the current record's field. Throws Error on a type
  // mismatch or a failed write.
  virtual void writeField(int areaNo, int fieldNo, const Value& value) = 0;
  // A counter that changes whenever any area opens or closes a table, so
  // callers may cache field positions until it moves.
  virtual std::uint64_t layoutGeneration() const = 0;
};

// Installs the work areas (nullptr: none; fields are then never found) and
// returns the previous ones. The caller keeps ownership.
WorkAreas* setWorkAreas(WorkAreas* areas);
WorkAreas* workAreas();

}  // namespace rt::xpr
