/*
 * Converts the compact texts of the definitions to usable parts and back: operand groups,
 * permissions, row numbers, validations, index keys and column shapes. The functions keep no state
 * between calls and report a refusal through their result: no value, false or a message. The
 * operand encoder and decoder must agree on one format, {a}{b};{c}, and the table layout is built
 * from the single-column conversion.
 */
#include "definitions/defcodes.hpp"

#include <cctype>
#include <cstdio>

#include "runtime/xpr/text.hpp"

namespace definitions {

using rt::xpr::trimBoth;
using rt::xpr::trimRight;
using rt::xpr::upperAscii;

namespace {

std::string padTo(std::string s, size_t n) {
  // Longer text is cut to n as well as shorter text padded.
  s.resize(n, ' ');
  return s;
}

bool startsWithNoCase(std::string_view t, std::string_view p) {
  // Only t is converted to upper case, so p must already be in capitals.
  return t.size() >= p.size() && upperAscii(t.substr(0, p.size())) == p;
}
bool endsWithNoCase(std::string_view t, std::string_view p) {
  return t.size() >= p.size() && upperAscii(t.substr(t.size() - p.size())) == p;
}

}  // namespace

// Trailing blank operands are removed, from the caller's vector too. Blank ones in between stay as
// {} so that later operands keep their position: A, blank, B, blank gives {A}{}{B}.
std::string encodeOperandGroup(std::vector<std::string>& operands) {
  while (!operands.empty() && trimRight(operands.back()).empty()) operands.pop_back();
  std::string out;
  for (const std::string& op : operands) out += "{" + trimRight(op) + "}";
  return out;
}

std::optional<std::vector<std::string>> decodeOperandGroup(std::string_view fcalc, int group) {
  const std::string t = trimBoth(fcalc);
  const size_t sep = t.find("};{");
  // For {A}{B};{C} the separator is found at index 5, so s is 6: group 1 is the first 6 characters
  // and group 2 starts at index 7, after the semicolon. With an empty first group the text starts
  // with ;{ and is handled apart.
  const size_t s = sep == std::string::npos ? 0 : sep + 1;  // 1-based position of "};{"
  const bool leadingEmpty = t.rfind(";{", 0) == 0;
  std::string g;
  if (group != 2) {
    if (leadingEmpty) g.clear();
    else if (s == 0 || s == 1) g = t;
    else g = t.substr(0, s);
  } else {
    if (leadingEmpty) g = t.substr(1);
    else if (s == 0) g.clear();
    else g = t.substr(s + 1);
  }
  if (!g.empty() && ((g.front() != '{' && g.front() != '}') || g.back() != '}')) return std::nullopt;
  std::vector<std::string> out(kOperandCount, std::string(kOperandWidth, ' '));
  if (g.empty()) return out;
  // The added brace turns the closing one into a separator, so the last operand is cut like the
  // others: {A}{B} becomes A}{B}{ and yields A, then B. Operands beyond the count are dropped.
  std::string rest = g.substr(1) + "{";
  for (int i = 0; i < kOperandCount && !rest.empty(); ++i) {
    size_t cut = rest.find("}{");
    if (cut == std::string::npos) {
      out[i] = padTo(rest, kOperandWidth);
      break;
    }
    out[i] = padTo(rest.substr(0, cut), kOperandWidth);
    rest.erase(0, cut + 2);
  }
  return out;
}

std::string encodeOperands(std::vector<std::string> group1, std::vector<std::string> group2) {
  std::string text = encodeOperandGroup(group1);
  std::string g2 = encodeOperandGroup(group2);
  // The semicolon is written only before a non-empty second group; an empty first group then gives
  // ;{C}, which the decoder recognises.
  if (!g2.empty()) text += ";" + g2;
  return text;
}

std::vector<int> operandReferences(std::string_view fcalc) {
  std::string t;
  for (char c : upperAscii(fcalc))
    if (c != ' ') t += c;
  std::vector<int> refs;
  for (size_t at = t.find("CIMP("); at != std::string::npos; at = t.find("CIMP(", at + 5)) {
    if (at > 0 && isIdentChar(t[at - 1])) break;
    size_t p = at + 5;
    int n = 0;
    bool digits = false;
    // Reading stops once n exceeds the operand count, so a long run of digits cannot overflow.
    while (p < t.size() && std::isdigit(static_cast<unsigned char>(t[p])) && n <= kOperandCount) {
      n = n * 10 + (t[p++] - '0');
      digits = true;
    }
    if (!digits || n < 1 || n > kOperandCount) break;
    refs.push_back(n);
  }
  return refs;
}

bool userGroupAllows(std::string_view userGroups, std::string_view da, std::string_view nu) {
  std::string user = trimBoth(userGroups);
  std::string yes = trimBoth(da);
  std::string no = trimBoth(nu);
  if (user.empty()) user = " ";
  const bool noYes = yes.empty();
  const bool noNo = no.empty();
  if (noYes) yes = " ";
  if (noNo) no = " ";
  // One qualifying letter is enough. An empty list sets no condition; with both lists filled, the
  // letter must be in da and absent from nu. User groups AB with an empty da and nu A pass through
  // B.
  for (char letter : user) {
    const bool inYes = yes.find(letter) != std::string::npos;
    const bool inNo = no.find(letter) != std::string::npos;
    if ((noYes && noNo) || (noYes && !inNo) || (inYes && noNo) || (inYes && !inNo)) return true;
  }
  return false;
}

std::string rowNumberRefusal(std::string_view ord, std::string_view nr) {
  const std::string n = padTo(std::string(nr), 2);
  const bool twoDigits = std::isdigit(static_cast<unsigned char>(n[0])) && std::isdigit(static_cast<unsigned char>(n[1]));
  // Comparing as text gives numeric order because both sides are exactly two digits.
  auto inRange = [&](const char* lo, const char* hi) { return twoDigits && n >= lo && n <= hi; };
  if (ord == " " || ord.empty()) return inRange("01", "02") ? "" : "Valori admise: 01, 02 !";
  if (ord == "0") return inRange("01", "03") ? "" : "Valori admise: 01, ..., 03 !";
  if (ord == "1" || ord == "5") return inRange("01", "99") ? "" : "Valori admise: 01, ..., 99 !";
  if (ord == "2" || ord == "3") return inRange("01", "20") ? "" : "Valori admise: 01, ..., 20 !";
  if (ord == "7") {
    const bool ok = n[0] == '0' && ((n[1] >= '1' && n[1] <= '9') || (n[1] >= 'A' && n[1] <= 'J'));
    return ok ? "" : "Valori admise: 01, ..., 09 sau 0A, ..., 0J !";
  }
  return "";
}

bool optionLettersValid(std::string_view value, std::string_view allowed) {
  std::string seen;
  for (char c : value) {
    if (allowed.find(c) == std::string_view::npos) return false;
    // Blanks may repeat, but they too must be in the allowed set, since that test comes first.
    // Other letters may occur once, whatever their case.
    if (c == ' ') continue;
    const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (seen.find(u) != std::string::npos) return false;
    seen += u;
  }
  return true;
}

std::string countDisplay(std::string_view ord, int n, bool width) {
  char buf[16];
  if (n == 0) std::snprintf(buf, sizeof buf, "   -");
  else std::snprintf(buf, sizeof buf, "%4d", n);
  bool warn = false;
  if (!width) warn = ord == "3" && n > 38;
  else warn = (ord == "2" && n > 80) || (ord == "5" && n > 272);
  return std::string(buf) + (warn ? " ?" : "  ");
}

SplitValidation splitValidation(std::string_view fval) {
  const std::string t = trimBoth(fval);
  if (t.empty()) return {};
  // The tilde marks the side on which the remaining text stands: .and.X>0 gives X>0 with .AND.~.
  // Text without a connective at either end gives the same empty result as blank input.
  if (startsWithNoCase(t, ".AND.")) return {t.substr(5), ".AND.~"};
  if (startsWithNoCase(t, ".OR.")) return {t.substr(4), ".OR.~"};
  if (endsWithNoCase(t, "AND.")) return {t.size() >= 5 ? t.substr(0, t.size() - 5) : std::string(), "~.AND."};
  if (endsWithNoCase(t, ".OR.")) return {t.substr(0, t.size() - 4), "~.OR."};
  return {};
}

std::optional<std::string> keyLeadingField(std::string_view keyExpr, std::string_view fileCode,
                                           const FileCodeTest& isFile) {
  std::string k;
  for (char c : upperAscii(keyExpr))
    if (c != ' ') k += c;
  if (k.empty()) return std::nullopt;
  // The date wrapper is removed only with one of these masks; otherwise it stays and the prefix
  // test below refuses the key. It comes off before DESCEND, so a DESCEND inside it is removed
  // too.
  if (k.rfind("Y_DTOC(", 0) == 0 &&
      (k.find("AA.LL.ZZ") != std::string::npos || k.find("AAAA.LL.ZZ") != std::string::npos))
    k.erase(0, 7);
  if (k.rfind("DESCEND(", 0) == 0) k.erase(0, 8);
  const std::string lead = "S" + upperAscii(fileCode);
  if (k.rfind(lead, 0) != 0) return std::nullopt;
  std::string id = firstFieldRef(std::string_view(k).substr(1), isFile);
  if (id.empty()) return std::nullopt;
  return padTo(id, 6);
}

ColumnShape columnOf(const FieldShape& field) {
  ColumnShape c;
  c.name = fieldColumn(trimRight(field.code));
  const std::string t = trimBoth(field.type);
  if (t == "M") return {c.name, 'M', 0, 0};
  // T, F and blank types are stored as character columns; other types use their first letter. Type
  // T with width 10 and decimals 2 becomes C, 10, 0, as only N keeps decimals.
  c.type = (t == "T" || t == "F" || t.empty()) ? 'C' : t[0];
  c.width = field.width;
  c.decimals = c.type == 'N' ? field.decimals : 0;
  if (c.type == 'D') c.width = 8;
  return c;
}

std::vector<ColumnShape> tableLayout(const std::vector<FieldShape>& fields) {
  std::vector<ColumnShape> out;
  out.reserve(fields.size() + 1);
  for (const FieldShape& f : fields) out.push_back(columnOf(f));
  // The counter goes last, so column i still belongs to field i; an empty field list gives this
  // column alone.
  out.push_back({"NB_UPD", 'N', 3, 0});
  return out;
}

}  // namespace definitions
