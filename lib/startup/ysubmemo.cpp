// Sub-memo store. Every position read from a directory is checked against
// the container before it is used: the directory is data from a shared file
// and another program (or a damaged disk) may have written anything there,
// so a bad one is reported as "Submemo distrus" rather than read past.
#include "startup/ysubmemo.hpp"

#include <optional>
#include <vector>

#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memoline.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/yvrmbeg.hpp"

namespace startup {

using rt::xpr::Args;
using rt::xpr::Value;

namespace {

struct DirEntry {
  std::string name;   // 8 bytes as stored
  std::string check;  // 5 bytes as stored
  std::size_t startPos = 0;  // 1-based within the container
  std::size_t endPos = 0;    // 1-based, one past the text
};

std::string padName(std::string_view name) {
  std::string out(name.substr(0, kSubMemoNameBytes));
  out.resize(kSubMemoNameBytes, ' ');
  return out;
}

// A 5-character start position: blanks on the left, then at least one
// digit, nothing else.
std::optional<std::size_t> parsePosition(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  if (i == field.size()) return std::nullopt;
  std::size_t value = 0;
  for (; i < field.size(); ++i) {
    if (field[i] < '0' || field[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(field[i] - '0');
  }
  return value;
}

// Brings a non-empty container into the current form; nullopt when it is
// neither form.
std::optional<std::string> normalise(std::string_view container) {
  if (container.size() == static_cast<std::size_t>(kOldFormBytes) && container.starts_with(kOldFormMagic)) {
    rt::xpr::MemoLineSplitter splitter(container, rt::xpr::MemoLayout{rt::xpr::kDefaultMemoWidth});
    rt::xpr::MemoLine line;
    std::string text;
    if (splitter.next(line)) {
      std::string_view first = container.substr(line.byteOffset, line.byteLength);
      if (first.size() > kOldFormMagic.size()) text = std::string(first.substr(kOldFormMagic.size()));
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::string out(kSubMemoMagic);
    out += "\r\n";
    out += kOldFormMagic;
    out += "   31";
    out += subMemoCheck(text);
    out += "\r\n";
    out += text;
    return out;
  }
  if (!container.starts_with(kSubMemoMagic)) return std::nullopt;
  return std::string(container);
}

// Reads and checks the directory of a current-form container.
std::optional<std::vector<DirEntry>> readDirectory(std::string_view c) {
  const std::size_t header = kSubMemoHeaderBytes, line = kSubMemoDirLineBytes;
  if (c.size() < header || c.substr(8, 2) != "\r\n") return std::nullopt;
  std::vector<DirEntry> entries;
  if (c.size() == header) return entries;  // a bare header: no entries
  if (c.size() < header + line) return std::nullopt;
  auto first = parsePosition(c.substr(header + 8, 5));
  if (!first || *first < header + line + 1 || *first > c.size() + 1) return std::nullopt;
  std::size_t dirBytes = *first - 1;
  if ((dirBytes - header) % line != 0) return std::nullopt;
  std::size_t count = (dirBytes - header) / line;
  std::size_t previous = *first;
  for (std::size_t i = 0; i < count; ++i) {
    std::string_view l = c.substr(header + i * line, line);
    if (l.substr(18, 2) != "\r\n") return std::nullopt;
    auto pos = parsePosition(l.substr(8, 5));
    if (!pos || *pos < previous || *pos > c.size() + 1) return std::nullopt;
    previous = *pos;
    entries.push_back(DirEntry{std::string(l.substr(0, 8)), std::string(l.substr(13, 5)), *pos, 0});
  }
  if (entries.front().startPos != *first) return std::nullopt;
  for (std::size_t i = 0; i < entries.size(); ++i)
    entries[i].endPos = i + 1 < entries.size() ? entries[i + 1].startPos : c.size() + 1;
  return entries;
}

std::string_view entryText(std::string_view c, const DirEntry& e) {
  return c.substr(e.startPos - 1, e.endPos - e.startPos);
}

std::string fivePosition(std::size_t pos) {
  std::string digits = std::to_string(pos);
  return std::string(5 - digits.size(), ' ') + digits;
}

// A damaged store ends the program (Y_END level 1): going on would write
// over entries that can no longer be told apart.
[[noreturn]] void endDamaged() { startup::Y_END(1, Value::text(kSubMemoDamaged)); }

Value fnGetSubMemo(Args& args) {
  const std::string& container = args[1].isNil() ? std::string() : args.text(1);
  std::string text;
  if (getSubMemo(container, args.text(2), &text) != SubMemoStatus::kOk) endDamaged();
  return Value::text(std::move(text));
}

Value fnPutSubMemo(Args& args) {
  std::string container = args[1].isNil() ? std::string() : args.text(1);
  std::string text = args[3].isNil() ? std::string() : args.text(3);
  SubMemoStatus status = putSubMemo(&container, args.text(2), text);
  if (status == SubMemoStatus::kDamaged) endDamaged();
  if (status == SubMemoStatus::kTooLong) return Value::logical(false);
  args.assign(1, Value::text(std::move(container)));
  return Value::logical(true);
}

constexpr rt::xpr::FunctionEntry kSubMemoFunctions[] = {
    {"Y_GETSUBMEMO", fnGetSubMemo},
    {"Y_PUTSUBMEMO", fnPutSubMemo},
};

}  // namespace

std::string subMemoCheck(std::string_view) { return std::string(kSubMemoCheck); }

SubMemoStatus getSubMemo(std::string_view container, std::string_view name, std::string* text) {
  text->clear();
  if (container.empty()) return SubMemoStatus::kOk;
  auto current = normalise(container);
  if (!current) return SubMemoStatus::kDamaged;
  auto entries = readDirectory(*current);
  if (!entries) return SubMemoStatus::kDamaged;
  std::string wanted = padName(name);
  std::string found;
  for (const DirEntry& e : *entries) {
    if (e.name != wanted) continue;
    std::string_view t = entryText(*current, e);
    if (e.check != subMemoCheck(t)) return SubMemoStatus::kDamaged;
    found = std::string(t);  // no break: the later of two entries wins
  }
  *text = std::move(found);
  return SubMemoStatus::kOk;
}

SubMemoStatus putSubMemo(std::string* container, std::string_view name, std::string_view text) {
  struct Item {
    std::string name, check;
    std::size_t pos;
  };
  std::vector<Item> items;
  std::string area;
  std::size_t running = 1;
  std::string wanted = padName(name);
  bool found = false;
  auto add = [&](const std::string& itemName, std::string check, std::string_view itemText) {
    items.push_back(Item{itemName, std::move(check), running});
    running += itemText.size();
    area += itemText;
    return running <= static_cast<std::size_t>(kSubMemoMaxPosition);
  };
  if (!container->empty()) {
    auto current = normalise(*container);
    if (!current) return SubMemoStatus::kDamaged;
    auto entries = readDirectory(*current);
    if (!entries) return SubMemoStatus::kDamaged;
    for (const DirEntry& e : *entries) {
      if (e.name == wanted) {
        found = true;
        if (!text.empty() && !add(wanted, subMemoCheck(text), text)) return SubMemoStatus::kTooLong;
      } else if (!add(e.name, e.check, entryText(*current, e))) {
        return SubMemoStatus::kTooLong;
      }
    }
  }
  if (!found && !text.empty() && !add(wanted, subMemoCheck(text), text)) return SubMemoStatus::kTooLong;
  std::size_t headerBytes = kSubMemoHeaderBytes + kSubMemoDirLineBytes * items.size();
  if (running + headerBytes > static_cast<std::size_t>(kSubMemoMaxPosition)) return SubMemoStatus::kTooLong;
  if (items.empty()) {
    container->clear();
    return SubMemoStatus::kOk;
  }
  std::string out(kSubMemoMagic);
  out += "\r\n";
  for (const Item& it : items) {
    out += it.name;
    out += fivePosition(it.pos + headerBytes);
    out += it.check;
    out += "\r\n";
  }
  out += area;
  *container = std::move(out);
  return SubMemoStatus::kOk;
}

void RegisterSubMemo() { rt::xpr::registerFunctions(kSubMemoFunctions); }

}  // namespace startup
