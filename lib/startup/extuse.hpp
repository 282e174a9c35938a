// Tables of another installation for scripts (class y_ExtUse of YVRMBEG): a
// directory with its own FILES.DBF (and maybe a local catalogue) names the
// tables; open() finds each requested alias there and opens its table with
// its indexes in a free work area from 201 up. Nothing here ends the run: a
// failure is an answer of .F. with the reason in serrmsg.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/xpr/value.hpp"

namespace startup {

class ExtUse : public rt::xpr::Object, public std::enable_shared_from_this<ExtUse> {
 public:
  // One requested table; 1-based element numbers as scripts read afis.
  enum EntryEl : int { kEInternal = 1, kEOpenAlias, kEUserName, kEFile, kEIndexes, kEArea, kEntrySize = 6 };

  // Init: sPath the other database's directory, ApplCode the application
  // whose entries are visible, sUse the open mode letters, nWait the tries.
  void init(const rt::xpr::Value& path, const rt::xpr::Value& applCode, const rt::xpr::Value& use,
            const rt::xpr::Value& wait);
  // A text is one alias; an array holds aliases or {internal, open as} pairs.
  enum AliasPairEl : int { kApInternal = 1, kApOpenAs };
  void setAfis(const rt::xpr::Value& list);
  bool open();
  void close();
  const std::string& errorMessage() const { return errorMessage_; }

  std::string_view className() const override { return "Y_EXTUSE"; }
  bool getMember(std::string_view name, rt::xpr::Value& out) const override;
  bool setMember(std::string_view name, const rt::xpr::Value& value) override;
  bool callMethod(std::string_view name, std::span<const rt::xpr::Value> args, rt::xpr::Value& result) override;

 private:
  struct Entry {
    std::string internalAlias;  // padded to 4
    std::string openAlias;
    std::string userName;
    std::string file;
    std::vector<std::string> indexFiles;
    int area = 0;
  };
  bool fail(const std::string& message);
  bool openTables(int externalArea, int localArea);
  rt::xpr::Value entriesValue() const;

  std::string path_;
  rt::xpr::Value applCode_;
  std::string use_;
  std::optional<double> wait_;
  rt::xpr::Value fil0_;
  std::vector<Entry> entries_;
  std::string errorMessage_;
};

// Y_EXTUSE ([sPath, ApplCode, sUse, nWait]) -> a new object, initialised
// when arguments are given.
rt::xpr::Value newExtUse(std::span<const rt::xpr::Value> args);

}  // namespace startup
