// Work areas for tests and benchmarks of the expression language: areas held
// in memory, one current record each, and a read-only loader of real DBF
// files (character, numeric, date and logical fields) to check alias->field
// against a table written by another xBase engine.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/xpr/error.hpp"
#include "runtime/xpr/workarea.hpp"

namespace testsupport {

// Area and field numbers count from 1, as the language sees them, while the vectors behind them
// count from 0, hence the -1 and +1 at each crossing. Number 0 means no area or no field. Names
// are matched without regard to case, and the first match wins when two areas share an alias.
class FakeWorkAreas : public rt::xpr::WorkAreas {
 public:
  struct Area {
    std::string alias;  // upper case
    std::vector<std::string> fieldNames;  // upper case
    std::vector<std::vector<rt::xpr::Value>> records;
    std::size_t recordIndex = 0;  // 0-based
  };

  // Adds an area with one record; returns its number.
  int addArea(std::string alias, std::vector<std::string> names, std::vector<rt::xpr::Value> values) {
    areas_.push_back(Area{std::move(alias), std::move(names), {std::move(values)}, 0});
    ++generation_;
    // Only an area added while none is selected becomes current; later ones leave the selection
    // alone.
    if (current_ == 0) current_ = static_cast<int>(areas_.size());
    return static_cast<int>(areas_.size());
  }
  // The number must belong to an existing area. The reference points into areas_, so adding
  // another area can leave it dangling.
  Area& area(int areaNo) { return areas_[static_cast<std::size_t>(areaNo - 1)]; }

  // Loads a DBF file (no memo fields read) as a new area.
  int addDbf(const std::string& path, std::string alias) {
    // A file that cannot be opened gives an empty string, and the first header read through at()
    // then throws std::out_of_range. The new area is not selected, even when it is the first.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u8 = [&](std::size_t at) { return static_cast<unsigned char>(bytes.at(at)); };
    // DBF header numbers are little-endian. The top byte is widened to unsigned before the shift,
    // because 128 or more shifted by 24 would not fit a signed int.
    std::uint32_t count = u8(4) | u8(5) << 8 | u8(6) << 16 | static_cast<std::uint32_t>(u8(7)) << 24;
    std::size_t headerLen = u8(8) | u8(9) << 8, recordLen = u8(10) | u8(11) << 8;
    struct Field {
      std::string name;
      char type;
      std::size_t offset, length, decimals;
    };
    std::vector<Field> fields;
    // Field data starts at 1 because byte 0 of each record is its deletion mark. The mark is not
    // examined, so records marked as deleted are loaded too.
    std::size_t offset = 1;
    // Field descriptors are 32 bytes each, follow the 32-byte file header and end at a carriage
    // return.
    for (std::size_t at = 32; at + 32 <= headerLen && bytes.at(at) != '\r'; at += 32) {
      std::string name(bytes.data() + at, 11);
      name = name.substr(0, name.find('\0'));
      fields.push_back({name, bytes.at(at + 11), offset, u8(at + 16), u8(at + 17)});
      offset += u8(at + 16);
    }
    Area a{std::move(alias), {}, {}, 0};
    for (const auto& f : fields) a.fieldNames.push_back(f.name);
    for (std::uint32_t r = 0; r < count; ++r) {
      std::string rec = bytes.substr(headerLen + r * recordLen, recordLen);
      std::vector<rt::xpr::Value> values;
      for (const auto& f : fields) {
        std::string raw = rec.substr(f.offset, f.length);
        switch (f.type) {
          case 'N':
            // strtod skips the padding on the left and gives 0 for a blank field. The field's
            // width and decimals go along with the number.
            values.push_back(rt::xpr::Value::number(std::strtod(raw.c_str(), nullptr), static_cast<int>(f.length),
                                                    static_cast<int>(f.decimals)));
            break;
          case 'L': values.push_back(rt::xpr::Value::logical(raw == "T" || raw == "t" || raw == "Y" || raw == "y")); break;
          case 'D': values.push_back(rt::xpr::Value::date(julianOf(raw))); break;
          // Text keeps its trailing blanks, so a value is as long as its field.
          default: values.push_back(rt::xpr::Value::text(raw)); break;
        }
      }
      a.records.push_back(std::move(values));
    }
    areas_.push_back(std::move(a));
    ++generation_;
    return static_cast<int>(areas_.size());
  }

  static std::int32_t julianOf(const std::string& yyyymmdd) {
    if (yyyymmdd.find_first_not_of(' ') == std::string::npos) return 0;
    int y = std::atoi(yyyymmdd.substr(0, 4).c_str()), m = std::atoi(yyyymmdd.substr(4, 2).c_str()),
        d = std::atoi(yyyymmdd.substr(6, 2).c_str());
    // Relies on integer division cutting toward zero: (m - 14) / 12 is -1 for January and February
    // and 0 otherwise, which counts those two months with the year before. For 20000101 the terms
    // are 2483334 + 336 - 51 + 1 - 32075 = 2451545.
    return (1461 * (y + 4800 + (m - 14) / 12)) / 4 + (367 * (m - 2 - 12 * ((m - 14) / 12))) / 12 -
           (3 * ((y + 4900 + (m - 14) / 12) / 100)) / 4 + d - 32075;
  }

  int currentArea() const override { return current_; }
  int findArea(std::string_view alias) const override {
    for (std::size_t i = 0; i < areas_.size(); ++i) {
      if (equalNoCase(areas_[i].alias, alias)) return static_cast<int>(i + 1);
    }
    return 0;
  }
  bool select(int areaNo) override {
    // Zero is accepted and deselects; a number out of range leaves the current area as it was.
    if (areaNo < 0 || areaNo > static_cast<int>(areas_.size())) return false;
    current_ = areaNo;
    return true;
  }
  int fieldIndex(int areaNo, std::string_view name) const override {
    if (areaNo < 1 || areaNo > static_cast<int>(areas_.size())) return 0;
    const Area& a = areas_[static_cast<std::size_t>(areaNo - 1)];
    for (std::size_t i = 0; i < a.fieldNames.size(); ++i) {
      if (equalNoCase(a.fieldNames[i], name)) return static_cast<int>(i + 1);
    }
    return 0;
  }
  rt::xpr::Value readField(int areaNo, int fieldNo) override {
    ++reads;
    Area& a = area(areaNo);
    // Both numbers must be valid ones, as returned by findArea and fieldIndex, and the area must
    // hold a record at recordIndex.
    return a.records[a.recordIndex][static_cast<std::size_t>(fieldNo - 1)];
  }
  void writeField(int areaNo, int fieldNo, const rt::xpr::Value& value) override {
    Area& a = area(areaNo);
    a.records[a.recordIndex][static_cast<std::size_t>(fieldNo - 1)] = value;
  }
  std::uint64_t layoutGeneration() const override { return generation_; }

  // Counts readField calls, so a test can tell whether an evaluation touched a field and how
  // often.
  int reads = 0;

 private:
  static bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
  }
  std::vector<Area> areas_;
  int current_ = 0;
  // Goes up with each added area and stays the same when values are written, since only the former
  // changes the layout.
  std::uint64_t generation_ = 1;
};

// Installs work areas for the life of the object.
class ScopedWorkAreas {
 public:
  // setWorkAreas hands back what was installed before, which the destructor reinstates, so nested
  // objects unwind in order. The areas are not owned and must outlive this object.
  explicit ScopedWorkAreas(rt::xpr::WorkAreas* areas) : previous_(rt::xpr::setWorkAreas(areas)) {}
  ~ScopedWorkAreas() { rt::xpr::setWorkAreas(previous_); }

 private:
  rt::xpr::WorkAreas* previous_;
};

}  // namespace testsupport
