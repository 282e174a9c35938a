// The rules of the definition tables that need no table: operand coding of
// export formulas, the user-group rule, row-number and option-letter checks,
// the connector of a validation formula, the field an index key leads with,
// whole-identifier replacement and the layout a set of fields implies.
#include <gtest/gtest.h>

#include "definitions/defcodes.hpp"
#include "definitions/fieldexpr.hpp"

namespace {

using namespace definitions;

// Checks pure rule functions on literal input: each test calls them directly, shares no state with
// the others and depends on no order. Where a rule has many cases they sit in a local table, and
// the loop streams the inputs into the failure message so that a failing row can be told apart.
// The helper blank-fills an expected operand to kOperandWidth, the form in which decoding returns
// operands, and needs a text no longer than that.
std::string pad(const std::string& s) { return s + std::string(kOperandWidth - s.size(), ' '); }

TEST(OperandCodingTest, GroupsEncodeAndDecode) {
  // A named vector, because encoding trims it in place: the two empty operands at the end go,
  // while the empty one between A and C stays and is written as {}.
  std::vector<std::string> g1 = {"A", "", "C", "", ""};
  EXPECT_EQ(encodeOperandGroup(g1), "{A}{}{C}");
  EXPECT_EQ(g1.size(), 3u) << "the caller's array loses its trailing empty operands";
  // The semicolon alone tells that X belongs to the second group; with both groups empty not even
  // the semicolon is written.
  EXPECT_EQ(encodeOperands({"", ""}, {"X"}), ";{X}");
  EXPECT_EQ(encodeOperands({}, {}), "");
  EXPECT_EQ(encodeOperands({"A"}, {"X", "Y"}), "{A};{X}{Y}");

  struct Case {
    const char* text;
    int group;
    std::vector<std::string> first;  // the leading operands; the rest are blank
  };
  // Asking for a group the text does not have is no error: "{A}{}{C}" holds no semicolon, so its
  // group 2 decodes to 15 blank operands, as the empty text does.
  const Case cases[] = {
      {"{A}{}{C}", 1, {"A", "", "C"}}, {"{A}{}{C}", 2, {}},      {";{X}", 1, {}},
      {";{X}", 2, {"X"}},              {"", 1, {}},              {"", 2, {}},
      {" {A}", 1, {"A"}},              {"{A};{X}{Y}", 2, {"X", "Y"}}, {"{A};{X}{Y}", 1, {"A"}},
      {"{A}{B}{C}", 1, {"A", "B", "C"}}, {"{A}{B}", 1, {"A", "B"}},
  };
  for (const Case& c : cases) {
    auto ops = decodeOperandGroup(c.text, c.group);
    // Stops the test here, since the lines below dereference the result.
    ASSERT_TRUE(ops) << c.text;
    ASSERT_EQ(ops->size(), 15u);
    for (size_t i = 0; i < 15; ++i)
      EXPECT_EQ((*ops)[i], pad(i < c.first.size() ? c.first[i] : "")) << c.text << " group " << c.group << " #" << i + 1;
  }
  EXPECT_FALSE(decodeOperandGroup("A}", 1)) << "a group not enclosed in braces is malformed";
  // An operand holding "}{" comes back as two.
  auto split = decodeOperandGroup("{a}{b}", 1);
  EXPECT_EQ((*split)[1], pad("b"));
}

TEST(OperandCodingTest, TitlesFollowOwnCimpReferences) {
  EXPECT_EQ(operandReferences("CIMP(1)+cimp( 3 )"), (std::vector<int>{1, 3}));
  EXPECT_TRUE(operandReferences("XCIMP(1)+CIMP(2)").empty()) << "the scan stops at the first non-reference";
  // Parentheses around a reference are passed over, but 16 exceeds the 15 operands of a group and
  // ends the scan, so the valid CIMP(4) after it is not collected either.
  EXPECT_EQ(operandReferences("(CIMP(2))*CIMP(16)+CIMP(4)"), (std::vector<int>{2}));
}

TEST(TypeDefinitionRulesTest, UserGroups) {
  struct Case {
    const char *user, *da, *nu;
    bool allowed;
  };
  // An empty da admits everyone whom nu does not name, and a letter in both lists is refused. One
  // admitted letter is enough: user "AB" with da "AB" and nu "B" fails on B but passes on A.
  const Case cases[] = {
      {"", "", "", true},     {"", "", "B", true},     {"", "AB", "", false}, {"B", "AB", "B", false},
      {"AB", "AB", "B", true}, {"C", "", "C", false},   {"C", "AB", "", false}, {"A", "A", "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(userGroupAllows(c.user, c.da, c.nu), c.allowed) << c.user << "/" << c.da << "/" << c.nu;
}

TEST(TypeDefinitionRulesTest, RowNumbersAndOptionLetters) {
  struct Case {
    const char *ord, *nr;
    bool ok;
  };
  // The allowed range depends on ord: "03" is refused under a blank ord and accepted under "0".
  // Pairs such as 0J and 0K, or 02 and 03, sit on either side of a limit.
  const Case cases[] = {{"7", "0K", false}, {"7", "0J", true},  {"7", "09", true},  {"7", "00", false},
                        {"1", "00", false}, {"1", "99", true},  {"1", "1a", false}, {" ", "03", false},
                        {" ", "02", true},  {"0", "03", true},  {"2", "21", false}, {"3", "20", true},
                        {"5", "9 ", false}};
  // The function returns the refusal text, so an empty string means the number is accepted.
  for (const Case& c : cases) EXPECT_EQ(rowNumberRefusal(c.ord, c.nr).empty(), c.ok) << c.ord << "/" << c.nr;
  EXPECT_EQ(rowNumberRefusal("7", "0K"), "Valori admise: 01, ..., 09 sau 0A, ..., 0J !");

  EXPECT_FALSE(optionLettersValid("VMm", "VMmNAa#S ")) << "M twice, case-blind";
  EXPECT_TRUE(optionLettersValid("VMA#", "VMmNAa#S "));
  // Blanks are exempt from the rule against repeated letters, so a padded value passes.
  EXPECT_TRUE(optionLettersValid("R  ", "RFADN- "));
  EXPECT_FALSE(optionLettersValid("X", "RFADN- "));

  // The display is six characters wide: the count right-aligned in four, with a dash for zero,
  // then two for the mark.
  EXPECT_EQ(countDisplay("3", 0, false), "   -  ");
  EXPECT_EQ(countDisplay("3", 39, false), "  39 ?");
  EXPECT_EQ(countDisplay("2", 81, true), "  81 ?");
  EXPECT_EQ(countDisplay("5", 272, true), " 272  ");
}

TEST(FieldListRulesTest, ValidationConnectors) {
  struct Case {
    const char *text, *formula, *connector;
  };
  // The tilde in the connector keeps the place of the formula, so ".AND.~" led the text and
  // "~.OR." ended it. Only the connector is cut out, and the blank next to it stays in the
  // formula. Without a connector both results are empty, even when the text holds a formula.
  const Case cases[] = {{".AND. AB0001 > 0", " AB0001 > 0", ".AND.~"},
                        {"AB0001 > 0 .or.", "AB0001 > 0 ", "~.OR."},
                        {".or.AB0001>0", "AB0001>0", ".OR.~"},
                        {"AB0001 > 0 .And.", "AB0001 > 0 ", "~.AND."},
                        {"AB0001 > 0", "", ""},
                        {"   ", "", ""}};
  for (const Case& c : cases) {
    SplitValidation v = splitValidation(c.text);
    EXPECT_EQ(v.formula, c.formula) << c.text;
    EXPECT_EQ(v.connector, c.connector) << c.text;
  }
}

TEST(FieldListRulesTest, IndexKeyLeadingField) {
  auto files = [](std::string_view c) { return c == "AB" || c == "J_"; };
  EXPECT_EQ(keyLeadingField("Y_DTOC(SAB0005, 'AAAA.LL.ZZ') + SAB0002", "AB", files), "AB0005");
  EXPECT_EQ(keyLeadingField("DESCEND(SAB0003)", "AB", files), "AB0003");
  // The S of the column name is dropped and the code is blank-filled to six characters.
  EXPECT_EQ(keyLeadingField("SAB01", "AB", files), "AB01  ");
  EXPECT_FALSE(keyLeadingField("UPPER(SAB0003)", "AB", files));
  // J_ is a known file here, yet the key is asked for AB, so a column of another file gives no
  // result.
  EXPECT_FALSE(keyLeadingField("SJ_01", "AB", files));
}

TEST(FieldExpressionTest, ReferencesAndWholeIdentifiers) {
  auto onlyJ = [](std::string_view c) { return c == "J_"; };
  // X_01 has the shape of a reference but the predicate rejects X_, so it is left alone; the outer
  // blanks are trimmed.
  EXPECT_EQ(transformFieldRefs(" J_01*2+X_01 ", onlyJ, [](const std::string& r) { return "S" + r; }), "SJ_01*2+X_01");
  EXPECT_EQ(firstFieldRef("1+X_01+J_0123", onlyJ), "J_0123");
  EXPECT_EQ(firstFieldRef("J_0123456", onlyJ), "") << "an identifier of 7 characters is no field";
  EXPECT_EQ(replaceIdentifier("J_01+J_010", "J_01", "J_09"), "J_09+J_010");
  EXPECT_EQ(replaceIdentifier("J_01+", "J_01", "J_09"), "J_09+");
  EXPECT_EQ(replaceIdentifier("AB0003 + AB00031", "AB0003", "AB0010"), "AB0010 + AB00031");
  EXPECT_TRUE(containsIdentifier("SJ_01+SJ_02", "SJ_02"));
  EXPECT_FALSE(containsIdentifier("SJ_012", "SJ_01"));
  // A full column name loses its S and takes the new file code, while the bare prefix SP_ becomes
  // the literal "T"; the blanks around the plus go too.
  EXPECT_EQ(transferKeyAlias("SP_03 + SP_", "P_", "AB"), "AB03+\"T\"");
  EXPECT_EQ(columnsToFieldCodes("AB", "AB->SAB01+SAB02"), "AB01+AB02");
}

TEST(FieldExpressionTest, LayoutOfFields) {
  auto cols = tableLayout({{"J_01  ", "T", 200, 0}, {"J_02  ", "N", 12, 2}, {"J_03  ", "M", 78, 10}, {"J_04  ", "D", 10, 0},
                           {"J_05  ", "F", 40, 0}});
  // Five fields give six columns, as NB_UPD is appended last; the checks below index up to 5.
  ASSERT_EQ(cols.size(), 6u);
  EXPECT_EQ(cols[0].name, "SJ_01");
  EXPECT_EQ(cols[0].type, 'C');
  EXPECT_EQ(cols[0].width, 200);
  EXPECT_EQ(cols[1].decimals, 2);
  EXPECT_EQ(cols[2].type, 'M');
  EXPECT_EQ(cols[2].width, 0) << "a memo column has no width whatever its LGE";
  EXPECT_EQ(cols[3].type, 'D');
  EXPECT_EQ(cols[4].type, 'C');
  EXPECT_EQ(cols[5].name, "NB_UPD");
  EXPECT_EQ(tableLayout({}).size(), 1u) << "no fields: NB_UPD alone";
}

}  // namespace
