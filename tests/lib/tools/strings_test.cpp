/*
 * Pins the exact answers of the text tools: padding, splitting, code pages, markup, scrambling.
 * Most cases go through call under the name a script would use, and callByRef is used where a
 * function also writes to its arguments. Others call the C++ helpers directly, such as foldByte,
 * placeKey and scramble, and some expectations tie the two levels together. Bad arguments end in
 * one of three ways, which the cases keep apart: a NIL answer, an empty result, or a fatal message
 * compared word for word. The scrambler offset is state shared between calls, so the test that
 * changes it puts it back.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include "lib/tools/tools_calls.hpp"
#include "tools/bugs.hpp"
#include "tools/ytools.hpp"

namespace tools {
namespace {

using toolstest::call;
using toolstest::callByRef;
using toolstest::fatalMessage;
using toolstest::num;
using toolstest::text;
using rt::xpr::Value;

Value texts(std::initializer_list<const char*> items) {
  rt::xpr::ValueVector v;
  for (const char* s : items) v.push_back(text(s));
  return Value::array(std::move(v));
}

// Dereferences arr() directly, so it is meant only for answers that are arrays; a possible NIL is
// tested with isNil() instead.
std::vector<std::string> strings(const Value& array) {
  std::vector<std::string> out;
  for (const Value& v : *array.arr()) out.push_back(v.str());
  return out;
}

// The result has exactly the asked width, cutting on the right even for Y_PADL. When centring
// leaves an odd number of fill characters the extra one goes right: "ab" in 5 has three to place,
// one before and two after. Numbers lose their leading blanks first, so 3.5 with width 10 and 2
// decimals becomes "3.50" and then gets two blanks. NIL counts as an empty text.
TEST(Padding, NeverGrowsPastTheWidth) {
  struct Case {
    const char* fn;
    Value value;
    int width;
    Value fill;
    const char* expected;
  } cases[] = {
      {"Y_PADR", text("abcdefghijkl"), 10, Value(), "abcdefghij"},
      {"Y_PADC", text("abcdefghijkl"), 10, Value(), "abcdefghij"},
      {"Y_PADL", text("abcdefghijkl"), 10, Value(), "abcdefghij"},
      {"Y_PADR", text("ab"), 5, Value(), "ab   "},
      {"Y_PADC", text("ab"), 5, text("*"), "*ab**"},
      {"Y_PADL", text("ab"), 5, text("0"), "000ab"},
      {"Y_PADL", num(42), 5, Value(), "   42"},
      {"Y_PADR", Value::number(3.5, 10, 2), 6, Value(), "3.50  "},
      {"Y_PADR", text("ab"), 0, Value(), ""},
      {"Y_PADR", Value(), 3, Value(), "   "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(c.fn, {c.value, num(c.width), c.fill}).str(), c.expected) << c.fn << " " << c.expected;
  // Y_PADM sets one text at each edge: 5 + 2 characters in width 10 leave three blanks between
  // them. When both do not fit, the right text loses its end: 7 + 4 is one too many, so "1234"
  // becomes "123".
  EXPECT_EQ(call("Y_PADM", {text("Total"), text("12"), num(10)}).str(), "Total   12");
  EXPECT_EQ(call("Y_PADM", {text("Totalul"), text("1234"), num(10)}).str(), "Totalul123");
  EXPECT_EQ(call("Y_PADM", {Value(), text("12"), num(4)}).str(), "  12");
}

// Given a list, Y_PADR takes the third argument as the joiner, not as the fill: "Str," is filled
// up with a blank. Items are trimmed before joining. A line that is too long is cut after a
// joiner, so "Strada Mare 10", 14 long, loses all of "10" at width 12.
TEST(Padding, ListsFitOneLine) {
  struct Case {
    Value items;
    int width;
    Value sep;
    const char* expected;
  } cases[] = {
      {texts({"Strada", "Mare", "10"}), 12, Value(), "Strada Mare "},
      {texts({"Strada", "Mare", "10"}), 14, Value(), "Strada Mare 10"},
      {texts({" a ", "b"}), 5, Value(), "a b  "},
      {texts({"Str", "Mare"}), 5, text(","), "Str, "},
      {texts({"Bucuresti"}), 4, Value(), "Bucu"},  // no break character fits
  };
  for (const auto& c : cases) EXPECT_EQ(call("Y_PADR", {c.items, num(c.width), c.sep}).str(), c.expected);
}

TEST(Texts, SmallHelpers) {
  EXPECT_EQ(call("Y_UCARS", {text(" Ab C ")}).str(), "abc");
  EXPECT_EQ(call("Y_TRIMDBSPACE", {text("a   b  c ")}).str(), "a b c ");
  struct AtbCase {
    const char* pattern;
    const char* text;
    int pos, len;
  } atb[] = {
      {"411", "cont 4 1 1 x", 6, 5}, {"411", "x411", 2, 3}, {"411", "4 12", 0, 0}, {"ab", "", 0, 0},
  };
  // Y_ATB skips blanks in the searched text but counts them in the length: "4 1 1" starts at 6 and
  // ends at 10, hence 5. The position is both returned and written to the third argument; a miss
  // gives 0 for position and length.
  for (const auto& c : atb) {
    std::vector<Value> args = {text(c.pattern), text(c.text), Value(), Value()};
    EXPECT_EQ(callByRef("Y_ATB", args).num(), c.pos) << c.text;
    EXPECT_EQ(args[2].num(), c.pos);
    EXPECT_EQ(args[3].num(), c.len);
  }
  // Position 6 is the underscore, and the name runs up to the "+". In the second text position 6
  // holds a digit, which cannot start a name.
  std::vector<Value> atom = {text("x := _ab1+2"), num(6), Value()};
  EXPECT_TRUE(callByRef("Y_GETATOM", atom).logical());
  EXPECT_EQ(atom[2].str(), "_ab1");
  atom = {text("x := 1"), num(6), Value()};
  EXPECT_FALSE(callByRef("Y_GETATOM", atom).logical());
  // The blanks between a name and its arrow stay outside the parentheses, and an arrow inside a
  // quoted string is left alone.
  EXPECT_EQ(parenthesiseAliases("cust -> name + a->b + \"x->y\" + f(q->r)"),
            "(cust) -> name + (a)->b + \"x->y\" + f((q)->r)");
}

TEST(Texts, Splitting) {
  // A separator ends an element, so nothing follows the last one: "a;b;;" gives three elements,
  // not four.
  EXPECT_EQ(strings(call("Y_SEPLIST", {text("a;b;;"), text(";")})), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(strings(call("Y_SEPLIST", {text("a"), text(";")})), (std::vector<std::string>{"a"}));
  // Y_SEPELEM uses up its separators one by one, each exactly once and in the given order. A
  // missing, repeated or misplaced separator gives NIL.
  EXPECT_EQ(strings(call("Y_SEPELEM", {text("a-b:c"), text("-:")})), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(call("Y_SEPELEM", {text("a-b-c"), text("-")}).isNil());
  EXPECT_TRUE(call("Y_SEPELEM", {text("a:b-c"), text("-:")}).isNil());  // wrong order
  EXPECT_TRUE(call("Y_SEPELEM", {text("abc"), text("-")}).isNil());

  // Y_SPLITSTR: refusals answer NIL.
  EXPECT_TRUE(call("Y_SPLITSTR", {num(1), text(";")}).isNil());
  // Each separator must be a single character, and at least one must be given.
  EXPECT_TRUE(call("Y_SPLITSTR", {text("a"), text(";;")}).isNil());
  EXPECT_TRUE(call("Y_SPLITSTR", {text("a"), Value(), text("")}).isNil());
  EXPECT_TRUE(call("Y_SPLITSTR", {text("a"), text(";"), text(";=")}).isNil());
  EXPECT_TRUE(call("Y_SPLITSTR", {text("a")}).isNil());
  // Empty text is valid input, unlike the refusals above, and gives an array without elements.
  EXPECT_TRUE(call("Y_SPLITSTR", {text(""), text(";")}).arr()->empty());
  Value both = call("Y_SPLITSTR", {text("a=1;b=2"), text(";"), text("=")});
  ASSERT_EQ(both.arr()->size(), 2u);
  EXPECT_EQ(strings((*both.arr())[1]), (std::vector<std::string>{"b", "2"}));
  // With a second separator every element must split: "b" has no "=", so the whole call is
  // refused, not just that element.
  EXPECT_TRUE(call("Y_SPLITSTR", {text("a=1;b"), text(";"), text("=")}).isNil());
}

// The Latin letter under each accented byte, from the published code pages
// ("." where the byte is no letter). The fold tables must give these letters;
// only the listed bytes of 852 fold to another case or letter, as they always
// did (stored keys are made from them).
constexpr const char* kBase852[8] = {"CueaauccleOoiZAC", "ELlooLlSsOUTtL.c", "aiouAaZzEe.zCs..", ".....AAES....Zz.",
                                     "......Aa........", "dDDEdNIIe....TU.", "O.ONnnSsRUrUyYt.", "...........uRr.."};
constexpr const char* kBase437[8] = {"CueaaaaceeeiiiAA", "E..ooouuyOU.....", "aiounN..........", "................",
                                     "................", "................", "................", "................"};
constexpr const char* kBase1250[8] = {"..........S.STZZ", "..........s.stzz", "...L.A....S....Z", "...l.....as.L.lz",
                                      "RAAAALCCCEEEEIID", "DNNOOOO.RUUUUYT.", "raaaalccceeeeiid", "dnnoooo.ruuuuyt."};

TEST(CodePages, FoldTablesGiveTheBaseLetterOfEveryByte) {
  struct Table {
    FoldTable table;
    const char* const* base;
    std::map<int, char> kept;  // bytes whose fold is not the base letter
  } tables[] = {
      {FoldTable::k852, kBase852, {{0x92, 'I'}, {0xAC, 'c'}, {0xAD, 'S'}, {0x9E, 'x'}}},
      {FoldTable::k437, kBase437, {{0x9F, 'f'}}},
      {FoldTable::k1250, kBase1250, {{0xD7, 'x'}}},
  };
  for (const auto& t : tables) {
    for (int b = 0x80; b <= 0xFF; ++b) {
      char folded = foldByte(t.table, static_cast<unsigned char>(b));
      // The high half of the byte picks the row and the low half the column: 0xAD is row 10 - 8 =
      // 2, column 13, which is 's' in the 852 table.
      char base = t.base[(b >> 4) - 8][b & 15];
      SCOPED_TRACE(testing::Message() << "table " << static_cast<int>(t.table) << " byte 0x" << std::hex << b);
      ASSERT_TRUE(folded >= 0x20 && folded < 0x7F);
      // The exceptions must be looked up first. Bytes 0x9E in 852 and 0xD7 in 1250 are marked "."
      // yet fold to 'x', which the last branch would reject.
      if (auto k = t.kept.find(b); k != t.kept.end()) EXPECT_EQ(folded, k->second);
      else if (base != '.') EXPECT_EQ(folded, base);
      else EXPECT_FALSE(std::isalpha(static_cast<unsigned char>(folded)));
    }
    for (int b = 0; b < 0x80; ++b) EXPECT_EQ(foldByte(t.table, static_cast<unsigned char>(b)), static_cast<char>(b));
  }
  // Box drawing folds to lines.
  EXPECT_EQ(foldText("\xDA\xC4\xBF\xB3", FoldTable::k852), "---|");
  EXPECT_EQ(call("Y_CVCHAR", {text("\xC7\x8C"), text("852 RO")}).str(), "ai");
  EXPECT_EQ(call("Y_CVCHAR", {text("\x87"), text("437")}).str(), "c");
  EXPECT_EQ(call("Y_CVCHAR", {text("\xBA"), text("1250")}).str(), "s");
  EXPECT_EQ(fatalMessage([] { call("Y_CVCHAR", {text("x"), text("850")}); }), "tip parametru eronat in y_CvChar()");
  EXPECT_EQ(fatalMessage([] { call("Y_CVCHAR", {num(1)}); }), "tip parametru eronat in y_CvChar()");
}

TEST(CodePages, RomanianLettersAndOneForOneReplacement) {
  const char* from = "\xC7\x8C\x83\xAD\xEE\xC6\xD7\xB6\xB8\xDD\xA0\xB5\x82\x90\xA1\x92\xA2\xE0\x94\x99\x8B\x8A\xA3\xE9\x81\x9A\xFB\xEB\x84\x8E\x89\xD3";
  EXPECT_EQ(call("Y_CVCHAR", {text(from)}).str(), "aiastAIASTaAeEiIoOoOoOuUuUuUaAeE");
  // The default pairs agree with the 852 table but for case.
  for (const char* p = from; *p; ++p) {
    // Case is levelled on both sides because the two differ there: 0xAD becomes 's' by the default
    // pairs but 'S' by the 852 table.
    auto b = static_cast<unsigned char>(*p);
    EXPECT_EQ(std::tolower(foldRomanian(std::string(1, *p))[0]), std::tolower(foldByte(FoldTable::k852, b)));
  }
  EXPECT_EQ(call("Y_CVCHAR", {text("abc"), Value::array({text("ab"), text("xy")})}).str(), "xyc");
  // When the replacement list is shorter, characters without a partner stay as they are; they are
  // not deleted.
  EXPECT_EQ(replaceChars("abc", "abc", "x"), "xbc");
}

TEST(CodePages, PlaceKeys) {
  // The answer holds the source text, its key, and for each key character its 1-based place in the
  // source. The hyphen, the blanks and the part in parentheses give no key character, so the
  // positions jump from 5 to 7 and from 11 to 23.
  Value v = call("Y_CVLOC", {text("Tirgu-Mure\xAD (jud. MS) 2")});
  const auto& a = *v.arr();
  EXPECT_EQ(a[0].str(), "Tirgu-Mure\xAD (jud. MS) 2");
  EXPECT_EQ(a[1].str(), "TARGUMURES2");
  std::vector<double> positions;
  for (const Value& p : *a[2].arr()) positions.push_back(p.num());
  EXPECT_EQ(positions, (std::vector<double>{1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 23}));
  // î and â give the same key.
  EXPECT_EQ(placeKey("R\x8Cmnicu").key, placeKey("R\x83mnicu").key);
  // A non-text is not fatal here: it gives an empty key without positions.
  Value none = call("Y_CVLOC", {num(3)});
  EXPECT_EQ((*none.arr())[1].str(), "");
  EXPECT_TRUE((*none.arr())[2].arr()->empty());
}

TEST(CodePages, CharacterReferences) {
  EXPECT_EQ(call("Y_CVHTML", {text("<b>A & B</b>")}).str(), "&#60;b&#62;A &#38; B&#60;/b&#62;");
  EXPECT_EQ(call("Y_CVHTML", {text("a\nb\"'^~\x15")}).str(), "a&#10;b&#34;&#39;&#94;&#126;&#21;");
  // .F. as second argument turns off the ASCII replacements only; bytes above 0x7F still follow
  // the code page.
  EXPECT_EQ(call("Y_CVHTML", {text("<\xA0>"), Value::logical(false), text("852")}).str(), "<&#225;>");
  EXPECT_EQ(call("Y_CVHTML", {text("\xA0"), Value(), text("437")}).str(), "&#225;");
  EXPECT_EQ(call("Y_CVHTML", {text("\xC7\xAD\xEE"), Value(), text("852")}).str(), "&#259;&#351;&#355;");
  EXPECT_EQ(call("Y_CVHTML", {text("\x80\x81\xBA"), Value(), text("1250")}).str(), "&#8364; &#351;");
  // Without a code page, high bytes pass through unchanged.
  EXPECT_EQ(call("Y_CVHTML", {text("\xA0"), Value(), Value()}).str(), "\xA0");
  // Lists of pairs can replace both the ASCII and the code page conversions; a byte missing from
  // the list, such as 0xA1, stays.
  EXPECT_EQ(call("Y_CVHTML", {text("\xA0\xA1x"), Value::array({Value::array({text("x"), text("X")})}),
                               Value::array({Value::array({text("\xA0"), text("&aacute;")})})})
                .str(),
            "&aacute;\xA1X");
  // Every byte of every code page gives a reference or, where undefined, a blank.
  for (CodePage page : {CodePage::k437, CodePage::k852, CodePage::k1250}) {
    int undefined = 0;
    for (int b = 0x80; b <= 0xFF; ++b) {
      std::uint32_t code = unicodeOf(page, static_cast<unsigned char>(b));
      // Code 0 marks an undefined byte. Any other must be at least 0xA0, so a high byte can never
      // turn into ASCII.
      if (code == 0) ++undefined;
      else EXPECT_GE(code, 0xA0u);
    }
    EXPECT_EQ(undefined, page == CodePage::k1250 ? 5 : 0);
  }
  const char* kBad = "tip parametru eronat in y_CvHtml()";
  EXPECT_EQ(fatalMessage([] { call("Y_CVHTML", {num(1)}); }), kBad);
  EXPECT_EQ(fatalMessage([] { call("Y_CVHTML", {text("a"), num(1)}); }), kBad);
  // An empty list and a list whose items are not pairs are both refused, and the code page must be
  // text, so the number 852 fails too.
  EXPECT_EQ(fatalMessage([] { call("Y_CVHTML", {text("a"), Value::array()}); }), kBad);
  EXPECT_EQ(fatalMessage([] { call("Y_CVHTML", {text("a"), Value::array({text("a")})}); }), kBad);
  EXPECT_EQ(fatalMessage([] { call("Y_CVHTML", {text("a"), Value(), text("850")}); }), kBad);
  EXPECT_EQ(fatalMessage([] { call("Y_CVHTML", {text("a"), Value(), num(852)}); }), kBad);
}

TEST(Texts, MarkupAndLineEnds) {
  struct Case {
    const char* text;
    bool markup;
  } cases[] = {
      {"<b>x</b>", true},      {"< Table >x</ TABLE>", true}, {"<b>x</i>", false},
      {"a < b and c > d", false}, {"<1>x</1>", false},       {"</b><b>", false},
  };
  // Markup needs an opening tag followed by a closing tag of the same name. Case and blanks inside
  // the brackets do not matter, but the name cannot start with a digit.
  for (const auto& c : cases) EXPECT_EQ(call("Y_ISHTMXML", {text(c.text)}).logical(), c.markup) << c.text;
  // Only a bare LF gains a CR, so existing CR LF pairs are not doubled, and an LF after 0x8D is
  // left alone. Towards Linux only a CR directly before an LF goes. An unknown system name changes
  // nothing.
  EXPECT_EQ(convertLineEnds("W", "a\nb\r\nc\x8D\nd"), "a\r\nb\r\nc\x8D\nd");
  EXPECT_EQ(convertLineEnds("Linux", "a\r\nb\rc\n"), "a\nb\rc\n");
  EXPECT_EQ(convertLineEnds("x", "a\r\n"), "a\r\n");
  EXPECT_EQ(convertLineEnds("W", "\n"), "\r\n");
}

TEST(Passwords, ScrambleRoundTripsEveryByteUnderEveryOffset) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  int saved = scramblerOffset();
  EXPECT_EQ(saved, kDefaultScramblerOffset);
  for (int k : {0, 1, 0x4B, 200, 255}) {
    setScramblerOffset(k);
    std::string s = scramble(all);
    EXPECT_NE(s, all);
    EXPECT_EQ(unscramble(s), all) << k;
    // Fixes the scrambled form itself, not just the round trip: offset 0x4B (75) gives (255 + 75)
    // % 256 = 74 as first byte.
    EXPECT_EQ(static_cast<unsigned char>(s[0]), (255 + k) % 256);
  }
  // The checks in the loop are EXPECT, not ASSERT, so this restore is reached even when one fails.
  setScramblerOffset(saved);
  EXPECT_EQ(call("Y_DECODE", {call("Y_ENCODE", {text("Parola1")})}).str(), "Parola1");
}

TEST(CodePages, HostCodePageStays852) {
  // Names are trimmed and upper-cased. A host page outside the 852 family is dropped with a
  // warning that names it, while the terminal may well be ROWIN.
  CodePageChoice a = chooseCodePages("ro852 ", "ROWIN");
  EXPECT_EQ(a.terminal, "RO852");
  EXPECT_EQ(a.host, "");
  EXPECT_NE(a.warning.find("ROWIN"), std::string::npos);
  CodePageChoice b = chooseCodePages("RO852", "HU852");
  EXPECT_EQ(b.host, "HU852");
  EXPECT_TRUE(b.warning.empty());
  CodePageChoice c = chooseCodePages("", "RO852");  // a host code page alone does nothing
  EXPECT_EQ(c.terminal, "");
  EXPECT_EQ(c.host, "");
  EXPECT_EQ(chooseCodePages("ROWIN", "").terminal, "ROWIN");
}

// The conversions scripts use towards Windows programs and the web: a letter
// both code pages have crosses, a character the target lacks becomes '?',
// ASCII stays, and a non-text gives an empty text.
TEST(CodePages, ConversionsBetweenDosWindowsAndUtf8) {
  struct Case {
    const char* function;
    std::string in, out;
  };
  const Case cases[] = {
      {"OEMTOANSI", "a\xC7z", "a\xE3z"},  // a, a with breve, z
      {"OEMTOANSI", "\xC9", "?"},          // a box corner
      {"ANSITOOEM", "a\xE3z", "a\xC7z"},
      {"ANSITOOEM", "\x80", "?"},          // the euro sign
      {"STRTOUTF8", "a\xC7", "a\xC4\x83"},
      {"UTF8TOSTR", "a\xC4\x83", "a\xC7"},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.function, {text(c.in.c_str())}).str(), c.out) << c.function << " " << c.in;
  for (const char* f : {"OEMTOANSI", "ANSITOOEM", "STRTOUTF8", "UTF8TOSTR"}) EXPECT_EQ(call(f, {num(5)}).str(), "") << f;
}

}  // namespace
}  // namespace tools
