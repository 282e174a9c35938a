// Language messages and code pages for scripts: the language of the
// runtime's common words (month and weekday names, yes and no) that a script
// chooses for what it writes, and texts translated between the code pages
// the system meets (852 its own, 1250 Windows, 437 the old DOS one, UTF-8).
// The language chosen here changes nothing else: CMONTH and CDOW, and every
// screen, stay Romanian. Single-threaded module state (the language).
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/term/cp852.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "tools/tools_int.hpp"
#include "tools/ytools.hpp"

namespace tools {

namespace {

using rt::xpr::Args;
using rt::xpr::Value;

// Message numbers, visible to scripts: 1-12 the months, 13-19 the weekdays
// from Sunday (as DOW counts them), 20 yes, 21 no.
constexpr int kFirstWeekday = 13;
constexpr int kYes = 20;
constexpr int kMessageCount = 21;  // the last, 21, is no

constexpr std::array<std::string_view, kMessageCount> kEnglish = {
    "January", "February",  "March",    "April",    "May",      "June",   "July",
    "August",  "September", "October",  "November", "December", "Sunday", "Monday",
    "Tuesday", "Wednesday", "Thursday", "Friday",   "Saturday", "Yes",    "No"};

std::string language = "RO";

// "RO" or "EN" from a script's code (any case, blanks ignored); nullopt for
// a language the system has no messages in.
std::optional<std::string> languageCode(std::string_view text) {
  std::string code = rt::xpr::upperAscii(rt::xpr::trimBoth(text));
  if (code == "RO" || code == "EN") return code;
  return std::nullopt;
}

std::string message(const std::string& lang, int number) {
  if (number < 1 || number > kMessageCount) return {};
  if (lang == "EN") return std::string(kEnglish[static_cast<std::size_t>(number - 1)]);
  if (number < kFirstWeekday) return std::string(rt::xpr::monthName(number));
  if (number < kYes) return std::string(rt::xpr::weekdayName(number - kFirstWeekday + 1));
  return number == kYes ? "Da" : "Nu";
}

// LANGSELECT([cLang]) -> the language chosen before; with cLang ("RO" or
// "EN") that language is chosen. Another code is an argument error.
Value fnLangselect(Args& args) {
  Value previous = Value::text(language);
  if (!args.isNil(1)) {
    auto code = languageCode(args.text(1));
    if (!code) args.throwArgError(1);
    language = *code;
  }
  return previous;
}

// LANGMSG(nMessage, [cLang]) -> the message in the chosen language (or in
// cLang); "" for a number that names none.
Value fnLangmsg(Args& args) {
  const double number = args.number(1);
  std::string lang = language;
  if (!args.isNil(2)) {
    auto code = languageCode(args.text(2));
    if (!code) args.throwArgError(2);
    lang = *code;
  }
  if (number < 1 || number > kMessageCount) return Value::text("");
  return Value::text(message(lang, static_cast<int>(number)));
}

enum class Page { k852, k1250, k437, kUtf8 };

std::optional<Page> pageOf(std::string_view text) {
  std::string name = rt::xpr::upperAscii(rt::xpr::trimBoth(text));
  if (name.rfind("CP", 0) == 0) name.erase(0, 2);
  if (name == "852") return Page::k852;
  if (name == "1250") return Page::k1250;
  if (name == "437") return Page::k437;
  if (name == "UTF8" || name == "UTF-8") return Page::kUtf8;
  return std::nullopt;
}

CodePage singleByte(Page p) {
  return p == Page::k852 ? CodePage::k852 : p == Page::k1250 ? CodePage::k1250 : CodePage::k437;
}

// Code points of a UTF-8 text; a malformed sequence gives 0 (no character).
template <class Each>
void eachCodePoint(std::string_view s, Each each) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || (extra > 0 && i + static_cast<std::size_t>(extra) >= s.size())) {
      each(char32_t{0});
      ++i;
      continue;
    }
    char32_t cp = extra == 0 ? b : (b & (0x3F >> extra));
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      each(char32_t{0});
      ++i;
      continue;
    }
    each(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
}

std::string translate(std::string_view text, Page from, Page to) {
  if (from == to) return std::string(text);
  if (from != Page::kUtf8 && to != Page::kUtf8) return convertCodePage(text, singleByte(from), singleByte(to));
  std::string out;
  if (from != Page::kUtf8) {
    for (char c : text) {
      const std::uint32_t u = unicodeOf(singleByte(from), static_cast<unsigned char>(c));
      if (u == 0 && c != '\0') out += '?';
      else rt::term::appendUtf8(out, u);
    }
    return out;
  }
  std::array<std::uint32_t, 128> bytes{};
  for (int b = 0x80; b <= 0xFF; ++b)
    bytes[static_cast<std::size_t>(b - 0x80)] = unicodeOf(singleByte(to), static_cast<unsigned char>(b));
  eachCodePoint(text, [&](char32_t cp) {
    if (cp != 0 && cp < 0x80) {
      out += static_cast<char>(cp);
      return;
    }
    char mapped = '?';
    for (std::size_t i = 0; cp != 0 && i < bytes.size(); ++i)
      if (bytes[i] == cp) {
        mapped = static_cast<char>(0x80 + i);
        break;
      }
    out += mapped;
  });
  return out;
}

// CPTRANSLATE(cText, cFrom, cTo) -> the text in code page cTo. Code pages:
// "852", "1250", "437" (with or without "CP") and "UTF8"; a character the
// target lacks becomes "?". Another name is an argument error.
Value fnCptranslate(Args& args) {
  const std::string& text = args.text(1);
  auto from = pageOf(args.text(2));
  if (!from) args.throwArgError(2);
  auto to = pageOf(args.text(3));
  if (!to) args.throwArgError(3);
  return Value::text(translate(text, *from, *to));
}

constexpr rt::xpr::FunctionEntry kLangFunctions[] = {
    {"LANGSELECT", fnLangselect},
    {"LANGMSG", fnLangmsg},
    {"CPTRANSLATE", fnCptranslate},
};

}  // namespace

void registerLangFunctions() { rt::xpr::registerFunctions(kLangFunctions); }

}  // namespace tools
