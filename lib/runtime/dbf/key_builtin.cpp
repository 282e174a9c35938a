/*
 * Turns the text of an index key expression into a function that builds the key bytes for a
 * table's current record. A recursive-descent parser checks the text against the table's fields
 * and yields one piece per top-level operand of '+', each with its width and a closure that
 * appends bytes. The compile step sums the widths, settles the key type and wraps the pieces in
 * the build function. Closures hold field positions rather than the parser or its table, so the
 * table passed at build time must have the same field layout.
 */
#include "runtime/dbf/key_builtin.hpp"

#include <cctype>
#include <cstring>
#include <memory>

#include "runtime/dbf/codec.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/text.hpp"

namespace rt::dbf {

namespace {

// A compiled piece appends its bytes for the current record.
struct Piece {
  // Stays 'C' for function results, which is what lets STR() or DTOS() output be joined with text.
  char type = 'C';  // of the value before any conversion: C N D
  int len = 0;
  int dec = 0;
  std::function<void(const Table&, std::string*)> emit;
};

// Keeps references to the text and the table, so both must outlive the parser; the pieces it
// produces need neither.
class Parser {
 public:
  Parser(const std::string& text, const Table& table) : s_(text), table_(table) {}

  // Succeeds only if the whole text is consumed: a trailing operator or leftover characters reject
  // the key. Pieces parsed before a failure stay in the vector.
  bool parse(std::vector<Piece>* pieces) {
    if (!term(pieces)) return false;
    skipBlanks();
    while (pos_ < s_.size() && s_[pos_] == '+') {
      ++pos_;
      if (!term(pieces)) return false;
      skipBlanks();
    }
    skipBlanks();
    return pos_ == s_.size();
  }

 private:
  void skipBlanks() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  bool eat(char c) {
    skipBlanks();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  std::string name() {
    skipBlanks();
    size_t a = pos_;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
    std::string n = s_.substr(a, pos_ - a);
    n = rt::xpr::upperAscii(n);
    // alias->field: keep the field name
    skipBlanks();
    // The alias is dropped unchecked and the name after the arrow is read instead, so cust->name
    // gives NAME. The compare is valid at the end of the text too, since pos_ never exceeds the
    // size.
    if (s_.compare(pos_, 2, "->") == 0) {
      pos_ += 2;
      return name();
    }
    return n;
  }
  bool number(int* out) {
    skipBlanks();
    size_t a = pos_;
    while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    if (a == pos_) return false;
    *out = std::atoi(s_.substr(a, pos_ - a).c_str());
    return true;
  }
  // A single-piece argument (field or nested call) as a composite piece.
  bool argument(Piece* out) {
    std::vector<Piece> inner;
    if (!term(&inner)) return false;
    skipBlanks();
    while (pos_ < s_.size() && s_[pos_] == '+') {
      ++pos_;
      if (!term(&inner)) return false;
      skipBlanks();
    }
    // A lone piece keeps its type, which DTOS needs to recognise a date; a joined argument becomes
    // 'C' with the summed width.
    if (inner.size() == 1) {
      *out = inner[0];
      return true;
    }
    Piece p;
    p.type = 'C';
    for (auto& i : inner) p.len += i.len;
    auto parts = std::make_shared<std::vector<Piece>>(std::move(inner));
    p.emit = [parts](const Table& t, std::string* k) {
      for (auto& q : *parts) q.emit(t, k);
    };
    *out = p;
    return true;
  }
  // Parses a function call or a bare field. Unknown functions, unknown fields and field types
  // other than C, D, N and L fail the whole key.
  bool term(std::vector<Piece>* pieces) {
    std::string n = name();
    if (n.empty()) return false;
    if (eat('(')) {
      Piece arg;
      if (n == "STR") {
        std::string field = name();
        int fp = table_.fieldPos(field);
        if (!fp || table_.field(fp).type != 'N') return false;
        int len = table_.field(fp).len, dec = table_.field(fp).dec;
        if (eat(',')) {
          if (!number(&len)) return false;
          // An explicit length discards the field's own decimals: for a field of 10,2, STR(F) uses
          // 10 and 2, but STR(F,6) uses 6 and 0.
          dec = 0;
          if (eat(',') && !number(&dec)) return false;
        }
        if (!eat(')')) return false;
        Piece p;
        p.len = len;
        p.emit = [fp, len, dec](const Table& t, std::string* k) {
          char buf[64];
          // A value too wide for the length becomes asterisks, keeping the piece at its fixed
          // width.
          if (!FormatDbfNumber(t.getNumber(fp), len, dec, buf)) std::memset(buf, '*', static_cast<size_t>(len));
          k->append(buf, static_cast<size_t>(len));
        };
        pieces->push_back(p);
        return true;
      }
      if (!argument(&arg) || !eat(')')) return false;
      Piece p;
      p.len = arg.len;
      if (n == "DTOS") {
        if (arg.type != 'D') return false;
        p.len = 8;
        p.emit = arg.emit;  // a date piece already emits YYYYMMDD
      } else if (n == "UPPER") {
        auto e = arg.emit;
        p.emit = [e](const Table& t, std::string* k) {
          size_t from = k->size();
          e(t, k);
          for (size_t i = from; i < k->size(); ++i)
            (*k)[i] = rt::xpr::upperAscii((*k)[i]);
        };
      } else if (n == "DESCEND") {
        auto e = arg.emit;
        p.emit = [e](const Table& t, std::string* k) {
          size_t from = k->size();
          e(t, k);
          // Complements each byte so that ascending order reverses: 'A' (65) becomes 191 and 'B'
          // (66) becomes 190. A zero byte gives 256, which the cast wraps back to 0.
          for (size_t i = from; i < k->size(); ++i)
            (*k)[i] = static_cast<char>(static_cast<unsigned char>(256 - static_cast<unsigned char>((*k)[i])));
        };
      } else {
        return false;
      }
      pieces->push_back(p);
      return true;
    }
    int fp = table_.fieldPos(n);
    if (!fp) return false;
    const FieldInfo& f = table_.field(fp);
    Piece p;
    p.type = f.type;
    p.len = f.len;
    p.dec = f.dec;
    if (f.type == 'C') {
      p.emit = [fp](const Table& t, std::string* k) { k->append(t.getRaw(fp)); };
    } else if (f.type == 'D') {
      p.emit = [fp](const Table& t, std::string* k) {
        std::string_view raw = t.getRaw(fp);
        // Empty and invalid dates share one key of 8 blanks, which sorts before any digits.
        if (ParseDbfDate(raw) == 0) k->append(8, ' ');
        else k->append(raw);
      };
    } else if (f.type == 'N') {
      p.emit = [fp](const Table& t, std::string* k) {
        const FieldInfo& fi = t.field(fp);
        // The stored text is tried first; the number is parsed and converted only when that is
        // refused.
        if (!AppendFieldNumericKey(t.getRaw(fp), fi.dec, k)) k->append(NumericKey(t.getNumber(fp), fi.len, fi.dec));
      };
    } else if (f.type == 'L') {
      p.emit = [fp](const Table& t, std::string* k) { k->push_back(t.getLogical(fp) ? 'T' : 'F'); };
    } else {
      return false;
    }
    pieces->push_back(p);
    return true;
  }

  const std::string& s_;
  const Table& table_;
  size_t pos_ = 0;
};

}  // namespace

Status BuiltinKeyEvaluator::compile(const std::string& keyText, const Table& table, KeySpec* keySpec) {
  std::vector<Piece> pieces;
  Parser parser(keyText, table);
  if (!parser.parse(&pieces) || pieces.empty())
    return Status::Make(StatusCode::kInvalidArgument, table.path(), "Cheie de index necunoscuta: " + keyText);
  keySpec->type = 'C';
  keySpec->keySize = 0;
  keySpec->keyDec = 0;
  for (auto& p : pieces) keySpec->keySize += p.len;
  // Only a single bare field gives a numeric or date key; NAME (10 wide) + DTOS(D) gives a
  // character key of 18 bytes.
  if (pieces.size() == 1 && (pieces[0].type == 'N' || pieces[0].type == 'D')) {
    keySpec->type = pieces[0].type;
    keySpec->keyDec = pieces[0].type == 'N' ? pieces[0].dec : 0;
  }
  // Bare numeric fields can't be joined: QTY+NAME is refused, while STR(QTY)+NAME passes because
  // its piece is 'C'.
  if (pieces.size() > 1)
    for (auto& p : pieces)
      if (p.type == 'N' && p.emit)
        return Status::Make(StatusCode::kInvalidArgument, table.path(),
                            "Cheie de index cu tipuri amestecate: " + keyText);
  auto shared = std::make_shared<std::vector<Piece>>(std::move(pieces));
  int size = keySpec->keySize;
  keySpec->build = [shared, size](const Table& t, std::string* key) {
    key->clear();
    for (auto& p : *shared) p.emit(t, key);
    // Every key leaves with exactly the declared size, blank-padded or cut if the pieces emitted a
    // different length.
    key->resize(static_cast<size_t>(size), ' ');
    return Status::Ok();
  };
  return Status::Ok();
}

}  // namespace rt::dbf
