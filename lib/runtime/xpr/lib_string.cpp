// The string functions of the language. Texts are bytes (code page 852);
// positions and lengths count bytes, from 1 as the language counts them.
#include <algorithm>
#include <string>

#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/lib_int.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/stdlib.hpp"
#include "runtime/xpr/text.hpp"

namespace rt::xpr {

namespace {

using lib::checkTextSize;
using lib::wholeArg;

// A negative count becomes 0 here; cast directly to the unsigned size_t it would wrap to a huge
// number.
std::size_t clampCount(long long n) { return n <= 0 ? 0 : static_cast<std::size_t>(n); }

// SUBSTR(c, nStart, [nCount]): a negative start counts from the end; 0 is 1.
Value fnSubstr(Args& args) {
  const std::string& text = args.text(1);
  long long len = static_cast<long long>(text.size());
  long long start = wholeArg(args, 2, 1);
  // wholeArg has already turned a missing start into 1, so only this test can tell an omitted
  // argument from a real 1.
  if (args.isNil(2)) args.throwArgError(2);
  // With a 5-byte text, -2 gives 5 - 2 + 1 = 4, the last two bytes; -9 gives -3, which is raised
  // to 1.
  if (start < 0) start = std::max(1LL, len + start + 1);
  if (start == 0) start = 1;
  // Keeps start - 1 inside the text for the substr below, which throws on an offset past the end.
  // An empty text always leaves here, as start is at least 1.
  if (start > len) return Value::text("");
  // The default count may reach past the end when start is above 1; substr cuts it to what is
  // left.
  long long count = wholeArg(args, 3, len);
  if (count <= 0) return Value::text("");
  return Value::text(std::string_view(text).substr(static_cast<std::size_t>(start - 1), clampCount(count)));
}

Value fnLeft(Args& args) {
  const std::string& text = args.text(1);
  return Value::text(std::string_view(text).substr(0, clampCount(wholeArg(args, 2, 0))));
}

Value fnRight(Args& args) {
  const std::string& text = args.text(1);
  // The limit keeps text.size() - n from wrapping below zero; a count above the length returns the
  // whole text.
  std::size_t n = std::min(clampCount(wholeArg(args, 2, 0)), text.size());
  return Value::text(std::string_view(text).substr(text.size() - n));
}

// AT(cSearch, cText): 1-based position of the first occurrence; 0 when not
// found or when cSearch is empty.
Value fnAt(Args& args) {
  const std::string& needle = args.text(1);
  const std::string& hay = args.text(2);
  // find() reports an empty needle at offset 0, which would come out as position 1 instead of 0.
  if (needle.empty()) return Value::number(0);
  std::size_t pos = hay.find(needle);
  return Value::number(pos == std::string::npos ? 0.0 : static_cast<double>(pos + 1));
}

Value fnRat(Args& args) {
  const std::string& needle = args.text(1);
  const std::string& hay = args.text(2);
  // Here rfind() would report an empty needle at the end of the text, giving length + 1.
  if (needle.empty()) return Value::number(0);
  std::size_t pos = hay.rfind(needle);
  return Value::number(pos == std::string::npos ? 0.0 : static_cast<double>(pos + 1));
}

Value fnUpper(Args& args) {
  std::string out = args.text(1);
  for (char& c : out) c = lib::upperAscii(c);
  return Value::text(std::move(out));
}

Value fnLower(Args& args) {
  std::string out = args.text(1);
  for (char& c : out) c = lib::lowerAscii(c);
  return Value::text(std::move(out));
}

Value fnRtrim(Args& args) { return Value::text(trimRight(args.text(1))); }
Value fnLtrim(Args& args) { return Value::text(trimLeft(args.text(1))); }
Value fnAlltrim(Args& args) { return Value::text(trimBoth(args.text(1))); }

// The text PADR/PADL/PADC pad: texts as they are, numbers as STR shows them
// without the leading blanks, dates as DTOC.
std::string padSource(Args& args) {
  const Value& v = args[1];
  if (v.isText()) return v.str();
  if (v.isNumber()) return trimLeft(formatNumberValue(v));
  if (v.isDate()) return dateToText(v.julian());
  args.throwArgError(1);
}

enum class Align { kLeft, kRight, kCentre };

// Shared by PADR, PADL and PADC. Align names the side the text ends up on, so kLeft puts the
// filling after it and kRight before it.
Value pad(Args& args, Align align) {
  std::string text = padSource(args);
  long long width = wholeArg(args, 2, 0);
  if (args.isNil(2)) args.throwArgError(2);
  char fill = ' ';
  if (!args.isNil(3)) {
    const std::string& f = args.text(3);
    // Only the first byte of the fill text counts; an empty one leaves the blank in place.
    if (!f.empty()) fill = f[0];
  }
  if (width <= 0) return Value::text("");
  // wholeArg lets widths up to 2^50 through, so the size is checked before the padding is
  // allocated.
  checkTextSize(args, static_cast<long double>(width));
  std::size_t w = static_cast<std::size_t>(width);
  // A text that is too long keeps its first w bytes whatever the alignment, so PADL also cuts on
  // the right.
  if (text.size() >= w) return Value::text(std::string_view(text).substr(0, w));
  std::size_t gap = w - text.size();
  // When centring, an odd gap puts the extra fill byte after the text: 3 bytes in a width of 8
  // leave a gap of 5, 2 before and 3 after.
  std::size_t before = align == Align::kRight ? gap : (align == Align::kCentre ? gap / 2 : 0);
  std::string out(before, fill);
  out += text;
  out.append(gap - before, fill);
  return Value::text(std::move(out));
}

Value fnPadr(Args& args) { return pad(args, Align::kLeft); }
Value fnPadl(Args& args) { return pad(args, Align::kRight); }
Value fnPadc(Args& args) { return pad(args, Align::kCentre); }

Value fnSpace(Args& args) {
  long long n = wholeArg(args, 1, 0);
  // A negative n passes this check and then becomes 0 in clampCount, giving an empty text.
  checkTextSize(args, static_cast<long double>(n));
  return Value::text(std::string(clampCount(n), ' '));
}

Value fnReplicate(Args& args) {
  const std::string& text = args.text(1);
  long long n = wholeArg(args, 2, 0);
  if (n <= 0 || text.empty()) return Value::text("");
  // Multiplied as long double because n may be 2^50, and its product with the text length could
  // overflow an integer before being compared.
  checkTextSize(args, static_cast<long double>(n) * static_cast<long double>(text.size()));
  std::string out;
  out.reserve(text.size() * static_cast<std::size_t>(n));
  for (long long i = 0; i < n; ++i) out += text;
  return Value::text(std::move(out));
}

// STRTRAN(c, cSearch, [cReplace], [nStart], [nCount]): replaces occurrences
// nStart, nStart+1, ... (nCount of them; all when omitted).
Value fnStrtran(Args& args) {
  const std::string& text = args.text(1);
  const std::string& search = args.text(2);
  std::string replace = args.isNil(3) ? std::string() : args.text(3);
  long long first = wholeArg(args, 4, 1);
  // -1 stands for no limit. A count the caller really passed as zero or negative is caught below
  // through isNil, so it replaces nothing.
  long long count = wholeArg(args, 5, -1);
  if (first < 1) first = 1;
  // An empty search text has to leave here: find() would keep hitting at pos, which would then
  // never advance.
  if (search.empty() || (!args.isNil(5) && count <= 0)) return Value::text(text);
  std::string out;
  std::size_t pos = 0;
  long long seen = 0, done = 0;
  while (true) {
    std::size_t hit = text.find(search, pos);
    if (hit == std::string::npos) break;
    ++seen;
    out.append(text, pos, hit - pos);
    // Hits before `first`, or after `count` replacements, are copied unchanged. STRTRAN("aXbXc",
    // "X", "-", 2, 1) keeps the first X, replaces the second and returns "aXb-c".
    if (seen >= first && (count < 0 || done < count)) {
      out += replace;
      ++done;
    } else {
      out += search;
    }
    // The search goes on in the source text after the hit, so matches never overlap and replaced
    // text is not searched again.
    pos = hit + search.size();
    // Checked on each pass, so a long replacement with many hits stops during growth instead of
    // after the whole result is built.
    checkTextSize(args, static_cast<long double>(out.size()));
  }
  out.append(text, pos, std::string::npos);
  return Value::text(std::move(out));
}

// STUFF(c, nStart, nDelete, cInsert): deletes nDelete bytes at nStart and
// inserts cInsert there.
Value fnStuff(Args& args) {
  const std::string& text = args.text(1);
  long long start = wholeArg(args, 2, 1);
  long long del = wholeArg(args, 3, 0);
  std::string insert = args.isNil(4) ? std::string() : args.text(4);
  // A start below 1 means the first byte, and one past the end appends. STUFF("abcdef", 3, 2, "X")
  // gives at = 2 and cut = 2, so "abXef".
  std::size_t at = start < 1 ? 0 : std::min(static_cast<std::size_t>(start - 1), text.size());
  // Limited to the bytes after `at`, which keeps at + cut within the text for the last append.
  std::size_t cut = std::min(clampCount(del), text.size() - at);
  checkTextSize(args, static_cast<long double>(text.size() - cut) + static_cast<long double>(insert.size()));
  std::string out = text.substr(0, at);
  out += insert;
  out.append(text, at + cut, std::string::npos);
  return Value::text(std::move(out));
}

Value fnChr(Args& args) {
  long long code = wholeArg(args, 1, 0);
  if (args.isNil(1)) args.throwArgError(1);
  // In C++ the remainder keeps the sign of the code, hence the second step: -1 gives -1 + 256 =
  // 255, while 321 gives 65, the letter A.
  return Value::text(std::string(1, static_cast<char>(static_cast<unsigned char>(((code % 256) + 256) % 256))));
}

Value fnAsc(Args& args) {
  const std::string& text = args.text(1);
  // Through unsigned char, bytes above 127 give 128 to 255 even where plain char is signed.
  return Value::number(text.empty() ? 0.0 : static_cast<double>(static_cast<unsigned char>(text[0])));
}

// The IS...() tests look at the first byte; a non-text gives .F.
template <bool (*Test)(unsigned char)>
Value firstByteTest(Args& args) {
  const Value& v = args[1];
  if (!v.isText() || v.str().empty()) return Value::logical(false);
  return Value::logical(Test(static_cast<unsigned char>(v.str()[0])));
}

// These tests use fixed ASCII ranges, not the locale, so accented letters of the code page are
// neither alphabetic nor upper or lower case.
bool isDigitByte(unsigned char c) { return c >= '0' && c <= '9'; }
bool isUpperByte(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool isLowerByte(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool isAlphaByte(unsigned char c) { return isUpperByte(c) || isLowerByte(c); }

// TRIM and RTRIM are two names for one function. Each firstByteTest instance is a separate plain
// function, so it fits the table like the others.
constexpr FunctionEntry kStringFunctions[] = {
    {"SUBSTR", fnSubstr},
    {"LEFT", fnLeft},
    {"RIGHT", fnRight},
    {"AT", fnAt},
    {"RAT", fnRat},
    {"UPPER", fnUpper},
    {"LOWER", fnLower},
    {"TRIM", fnRtrim},
    {"RTRIM", fnRtrim},
    {"LTRIM", fnLtrim},
    {"ALLTRIM", fnAlltrim},
    {"PADR", fnPadr},
    {"PADL", fnPadl},
    {"PADC", fnPadc},
    {"SPACE", fnSpace},
    {"REPLICATE", fnReplicate},
    {"STRTRAN", fnStrtran},
    {"STUFF", fnStuff},
    {"CHR", fnChr},
    {"ASC", fnAsc},
    {"ISDIGIT", firstByteTest<isDigitByte>},
    {"ISALPHA", firstByteTest<isAlphaByte>},
    {"ISUPPER", firstByteTest<isUpperByte>},
    {"ISLOWER", firstByteTest<isLowerByte>},
};

}  // namespace

void registerStringFunctions() { registerFunctions(kStringFunctions, FunctionKind::kBuiltin); }

}  // namespace rt::xpr
