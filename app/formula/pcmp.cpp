#include "app/formula/pcmp.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace app {

// ---------------------------------------------------------------------------
// Parse table
// ---------------------------------------------------------------------------

bool ParseTable::add(const std::string& symbol, const std::string& lookahead, ParseEntry entry) {
  auto& row = rows_[symbol];
  auto [it, inserted] = row.emplace(lookahead, std::move(entry));
  return inserted;
}

const ParseEntry* ParseTable::find(const std::string& symbol, const std::string& lookahead) const {
  auto row = rows_.find(symbol);
  if (row == rows_.end()) return nullptr;
  auto cell = row->second.find(lookahead);
  return cell == row->second.end() ? nullptr : &cell->second;
}

std::vector<std::string> ParseTable::lookaheads(const std::string& symbol) const {
  std::vector<std::string> out;
  auto row = rows_.find(symbol);
  if (row == rows_.end()) return out;
  for (const auto& [la, entry] : row->second) out.push_back(la);
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

using SymbolSet = std::set<std::string>;

bool IsEmptyRhs(const std::vector<std::string>& rhs) {
  return rhs.empty() || (rhs.size() == 1 && rhs[0] == kEmptySymbol);
}

class FirstFollow {
 public:
  explicit FirstFollow(const Grammar& g) : g_(g) {
    for (const auto& p : g.productions) nonterminals_.insert(p.lhs);
    for (const auto& n : g.nonterminals) nonterminals_.insert(n);
    computeFirst();
    computeFollow();
  }

  bool isNonterminal(const std::string& s) const { return nonterminals_.count(s) != 0; }

  // FIRST of a symbol sequence; `nullable` tells whether it can be empty.
  SymbolSet firstOf(const std::vector<std::string>& seq, std::size_t from, bool& nullable) const {
    SymbolSet out;
    nullable = true;
    if (IsEmptyRhs(seq)) return out;
    for (std::size_t i = from; i < seq.size(); ++i) {
      const std::string& s = seq[i];
      if (!isNonterminal(s)) {
        out.insert(s);
        nullable = false;
        return out;
      }
      const SymbolSet& f = first_.at(s);
      out.insert(f.begin(), f.end());
      if (!nullable_.at(s)) {
        nullable = false;
        return out;
      }
    }
    return out;
  }

  const SymbolSet& follow(const std::string& nonterminal) const { return follow_.at(nonterminal); }

 private:
  void computeFirst() {
    for (const auto& n : nonterminals_) {
      first_[n];
      nullable_[n] = false;
    }
    bool changed = true;
    while (changed) {
      changed = false;
      for (const auto& p : g_.productions) {
        bool nullable = false;
        SymbolSet f = firstOf(p.rhs, 0, nullable);
        SymbolSet& target = first_[p.lhs];
        for (const auto& t : f) changed |= target.insert(t).second;
        if (nullable && !nullable_[p.lhs]) {
          nullable_[p.lhs] = true;
          changed = true;
        }
      }
    }
  }

  void computeFollow() {
    for (const auto& n : nonterminals_) follow_[n];
    follow_[g_.start].insert(std::string(kEmptySymbol));
    bool changed = true;
    while (changed) {
      changed = false;
      for (const auto& p : g_.productions) {
        if (IsEmptyRhs(p.rhs)) continue;
        for (std::size_t i = 0; i < p.rhs.size(); ++i) {
          const std::string& b = p.rhs[i];
          if (!isNonterminal(b)) continue;
          bool restNullable = false;
          SymbolSet rest = firstOf(p.rhs, i + 1, restNullable);
          SymbolSet& target = follow_[b];
          for (const auto& t : rest) changed |= target.insert(t).second;
          if (restNullable) {
            // Copy first: `target` may be the same set as follow_[p.lhs].
            SymbolSet fa = follow_[p.lhs];
            for (const auto& t : fa) changed |= target.insert(t).second;
          }
        }
      }
    }
  }

  const Grammar& g_;
  SymbolSet nonterminals_;
  std::map<std::string, SymbolSet> first_;
  std::map<std::string, bool> nullable_;
  std::map<std::string, SymbolSet> follow_;
};

}  // namespace

BuiltParseTable BuildParseTable(const Grammar& grammar) {
  BuiltParseTable out;
  FirstFollow sets(grammar);
  auto enter = [&](const std::string& lhs, const std::string& la, int productionNo,
                   const std::vector<std::string>& rhs) {
    ParseEntry e;
    e.action = ParseAction::kExpand;
    e.productionNo = productionNo;
    e.rhs = IsEmptyRhs(rhs) ? std::vector<std::string>{std::string(kEmptySymbol)} : rhs;
    if (!out.table.add(lhs, la, e)) {
      const ParseEntry* kept = out.table.find(lhs, la);
      out.conflicts.push_back({lhs, la, kept ? kept->productionNo : 0, productionNo});
    }
  };
  for (std::size_t i = 0; i < grammar.productions.size(); ++i) {
    const Production& p = grammar.productions[i];
    const int productionNo = static_cast<int>(i) + 1;
    bool nullable = false;
    for (const auto& t : sets.firstOf(p.rhs, 0, nullable)) enter(p.lhs, t, productionNo, p.rhs);
    if (nullable) {
      for (const auto& t : sets.follow(p.lhs)) enter(p.lhs, t, productionNo, p.rhs);
    }
  }
  for (const auto& t : grammar.terminals) {
    ParseEntry e;
    e.action = ParseAction::kMatch;
    out.table.add(t, t, e);
  }
  ParseEntry accept;
  accept.action = ParseAction::kAccept;
  out.table.add(std::string(kEndSymbol), std::string(kEmptySymbol), accept);
  return out;
}

// ---------------------------------------------------------------------------
// Translation grammar helpers
// ---------------------------------------------------------------------------

TransArg TextArg(std::string text) { return {TransArg::Kind::kText, std::move(text)}; }
TransArg ChildValueArg(std::string nonterminal) {
  return {TransArg::Kind::kChildValue, std::move(nonterminal)};
}
TransArg TokenArg() { return {TransArg::Kind::kToken, {}}; }
TransArg VariableArg(std::string name) { return {TransArg::Kind::kVariable, std::move(name)}; }
TransElement ChildElement(std::string nonterminal) {
  return {TransElement::Kind::kChild, std::move(nonterminal), {}};
}
TransElement ValueElement(TransArg piece) { return {TransElement::Kind::kValue, {}, {std::move(piece)}}; }
TransElement CallElement(std::string action, std::vector<TransArg> args) {
  return {TransElement::Kind::kCall, std::move(action), std::move(args)};
}

// ---------------------------------------------------------------------------
// Scanner and hashing
// ---------------------------------------------------------------------------

bool IsNumericLiteral(std::string_view text) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  while (i < text.size() && isDigit(text[i])) ++i;
  if (i == 0) return false;
  if (i == text.size()) return true;
  if (text[i] != '.') return false;
  std::size_t j = i + 1;
  while (j < text.size() && isDigit(text[j])) ++j;
  return j > i + 1 && j == text.size();
}

namespace {

// The end of the text is its own marker, outside the byte range, so that a
// control character inside a stored text can never pass for the end.
constexpr int kEndOfText = -1;
constexpr int kNoChar = -2;
constexpr int kBlank = ' ';

// The name table of one scan: 26 buckets, each a first name and further names.
class HashTable {
 public:
  Token hash(std::string text, const WordSets& words) {
    Token t;
    if (text.empty()) return t;
    for (std::size_t i = 0; i < words.keywords.size(); ++i) {
      if (words.keywords[i] == text) return {kBucketKeyword, static_cast<int>(i) + 1, std::move(text)};
    }
    for (std::size_t i = 0; i < words.specialSymbols.size(); ++i) {
      if (words.specialSymbols[i] == text) return {kBucketSymbol, static_cast<int>(i) + 1, std::move(text)};
    }
    if (IsNumericLiteral(text)) return {kBucketNumber, kNoIndex, std::move(text)};
    unsigned char c0 = static_cast<unsigned char>(text[0]);
    if (c0 >= 'a' && c0 <= 'z') c0 = static_cast<unsigned char>(c0 - 'a' + 'A');
    int bucket = (c0 >= 'A' && c0 <= 'Z') ? c0 - 'A' + 1 : 1;
    Bucket& b = buckets_[static_cast<std::size_t>(bucket - 1)];
    int index = kNoIndex;
    if (!b.first) {
      b.first = text;
    } else if (*b.first != text) {
      auto it = std::find(b.further.begin(), b.further.end(), text);
      if (it == b.further.end()) {
        b.further.push_back(text);
        index = static_cast<int>(b.further.size());
      } else {
        index = static_cast<int>(it - b.further.begin()) + 1;
      }
    }
    return {bucket, index, std::move(text)};
  }

 private:
  struct Bucket {
    std::optional<std::string> first;
    std::vector<std::string> further;
  };
  std::array<Bucket, 26> buckets_;
};

// The caller's automaton with its states found by number. A character's
// transition is looked up in the sets as written: the sets are short and a
// fresh table per call would cost more than the scan itself.
class Automaton {
 public:
  explicit Automaton(const LexTable& lex) {
    int maxState = 0;
    for (const auto& s : lex) maxState = std::max(maxState, s.stateNo);
    states_.assign(static_cast<std::size_t>(maxState) + 1, nullptr);
    for (const auto& s : lex) {
      if (s.stateNo >= 0 && !states_[static_cast<std::size_t>(s.stateNo)]) {
        states_[static_cast<std::size_t>(s.stateNo)] = &s;
      }
    }
  }
  bool isFinal(int state) const {
    const LexState* s = find(state);
    return s && s->isFinal;
  }
  // The target state of the first transition whose set holds c; 0 for none.
  int next(int state, int c) const {
    const LexState* s = find(state);
    if (!s || c < 0) return 0;
    for (const auto& t : s->transitions) {
      if (!t.chars.empty() && std::memchr(t.chars.data(), c, t.chars.size())) return t.targetState;
    }
    return 0;
  }

 private:
  const LexState* find(int state) const {
    if (state < 0 || static_cast<std::size_t>(state) >= states_.size()) return nullptr;
    return states_[static_cast<std::size_t>(state)];
  }
  std::vector<const LexState*> states_;
};

}  // namespace

ScanResult ScanText(std::string_view text, const LexTable& lex, const WordSets& words) {
  ScanResult out;
  Automaton automaton(lex);
  HashTable names;
  std::size_t pos = 0;  // next character to read, 0-based
  int pending = kBlank;
  for (;;) {
    if (pos >= text.size() && pending == kEndOfText) break;
    std::string token;
    int state = 1;
    int first = kNoChar;
    if (pending != kBlank && pending != kEndOfText) {
      first = pending;
      pending = kEndOfText;
    }
    bool consumed = false;
    for (;;) {
      int c;
      if (first != kNoChar) {
        c = first;
        first = kNoChar;
      } else if (pos < text.size()) {
        c = static_cast<unsigned char>(text[pos++]);
      } else {
        c = kEndOfText;
      }
      int target = automaton.next(state, c);
      if (target != 0) {
        token.push_back(static_cast<char>(c));
        state = target;
        consumed = true;
        continue;
      }
      // A final state that accepted nothing would hand the same character
      // back for ever: only a table mistake gets here, and it is an error.
      if (automaton.isFinal(state) && (consumed || c == kEndOfText)) {
        pending = c;
        break;
      }
      out.errorPos = c == kEndOfText ? text.size() + 1 : pos;
      out.tokens.clear();
      return out;
    }
    // Blanks reach a token only through state 1, so they lead it.
    std::size_t b = token.find_first_not_of(' ');
    std::size_t e = token.find_last_not_of(' ');
    token = b == std::string::npos ? std::string() : token.substr(b, e - b + 1);
    out.tokens.push_back(names.hash(std::move(token), words));
  }
  out.ok = true;
  return out;
}

// ---------------------------------------------------------------------------
// COMPILE
// ---------------------------------------------------------------------------

rt::xpr::Value CompileResult::toValue() const {
  switch (kind) {
    case Kind::kLexicalError:
      return rt::xpr::Value::logical(false);
    case Kind::kSyntaxError:
      return rt::xpr::Value::number(matchedTokens);
    case Kind::kSentence:
      break;
  }
  return rt::xpr::Value::logical(true);
}

namespace {

const std::vector<std::string> kNoSymbols;

struct Node {
  int productionNo = 0;
  const std::string* nonterminal = nullptr;  // owned by the parse table or the grammar
  std::string value;  // the covered token's text, for value nonterminals
  std::vector<int> children;
};

// The parse tree lives in one vector; children are indices, so neither
// building nor dropping a deep tree recurses.
struct Tree {
  std::vector<std::string> startList;  // {start symbol, "$"}: the first stack list
  std::vector<Node> nodes;
  std::vector<int> top;
};

// Predictive parse with an explicit stack of symbol lists. Returns the
// number of tokens matched when the parse fails, -1 on success.
int Parse(const std::vector<Token>& tokens, const Grammar& g, const ParseTable& table, Tree& tree) {
  // A frame walks a right-hand side held by the parse table (or the start
  // list below), so expanding copies nothing.
  struct Frame {
    const std::vector<std::string>* symbols = nullptr;
    std::size_t next = 0;
    int owner = -1;  // node whose children this list builds; -1 = top list
  };
  tree.startList = {g.start, std::string(kEndSymbol)};
  auto isValueNonterminal = [&](const std::string& s) {
    return std::find(g.valueNonterminals.begin(), g.valueNonterminals.end(), s) != g.valueNonterminals.end();
  };
  std::vector<Frame> stack;
  stack.push_back({&tree.startList, 0, -1});
  std::size_t tokenNo = 0;
  int matched = 0;
  const std::string* pendingValue = nullptr;
  const std::string end(kEmptySymbol);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next >= top.symbols->size()) {
      stack.pop_back();
      continue;
    }
    const std::string& symbol = (*top.symbols)[top.next++];
    const int owner = top.owner;
    const std::string* la = &end;
    if (tokenNo < tokens.size()) {
      const Token& t = tokens[tokenNo];
      if (t.bucket == kBucketNumber) {
        la = &g.numberTerminal;
        pendingValue = &t.text;
      } else if (t.bucket >= 1 && t.bucket <= 26) {
        la = &g.nameTerminal;
        pendingValue = &t.text;
      } else if (t.bucket == kBucketKeyword || t.bucket == kBucketSymbol) {
        la = &t.text;
      } else {
        static const std::string kNothing;  // the empty token matches nothing
        la = &kNothing;
      }
    }
    const ParseEntry* entry = table.find(symbol, *la);
    if (!entry) return matched;  // no row for the symbol, or no cell for the lookahead
    switch (entry->action) {
      case ParseAction::kMatch:
        ++tokenNo;
        ++matched;
        continue;
      case ParseAction::kAccept:
        return -1;
      case ParseAction::kExpand:
        break;
    }
    Node node;
    node.productionNo = entry->productionNo;
    node.nonterminal = &symbol;
    if (pendingValue && isValueNonterminal(symbol)) node.value = *pendingValue;
    const int nodeNo = static_cast<int>(tree.nodes.size());
    tree.nodes.push_back(std::move(node));
    (owner < 0 ? tree.top : tree.nodes[static_cast<std::size_t>(owner)].children).push_back(nodeNo);
    Frame child;
    child.owner = nodeNo;
    child.symbols = IsEmptyRhs(entry->rhs) ? &kNoSymbols : &entry->rhs;
    stack.push_back(child);  // `top` and `symbol`'s frame are not used past this point
  }
  return matched;
}

int FindChild(const Tree& tree, const Node& node, const std::string& nonterminal) {
  for (int c : node.children) {
    if (*tree.nodes[static_cast<std::size_t>(c)].nonterminal == nonterminal) return c;
  }
  return -1;
}

// Depth-first translation with an explicit stack: each frame walks one
// node's template; a child's value text is handed back to the frame that
// asked for it, either into the node's value or into the pending call's
// arguments.
std::string Translate(const Tree& tree, const TranslationGrammar& grammar, ActionSink& sink) {
  enum class Deliver { kValue, kArgs };
  struct Frame {
    int node = 0;
    std::size_t element = 0;
    std::size_t arg = 0;
    std::vector<std::string> args;
    std::string value;
    Deliver deliver = Deliver::kValue;  // where this frame's result goes in its parent
  };
  static const TransTemplate kNoTemplate;
  std::vector<Frame> stack;
  if (tree.top.empty()) return {};
  stack.push_back({tree.top.front()});
  std::string result;
  while (!stack.empty()) {
    Frame& f = stack.back();
    const Node& node = tree.nodes[static_cast<std::size_t>(f.node)];
    const std::size_t templateNo = static_cast<std::size_t>(node.productionNo - 1);
    const TransTemplate& tpl = templateNo < grammar.size() ? grammar[templateNo] : kNoTemplate;
    if (f.element >= tpl.size()) {
      std::string value = std::move(f.value);
      Deliver deliver = f.deliver;
      stack.pop_back();
      if (stack.empty()) {
        result = std::move(value);
      } else if (deliver == Deliver::kArgs) {
        stack.back().args.push_back(std::move(value));
        ++stack.back().arg;
      } else {
        stack.back().value += value;
      }
      continue;
    }
    const TransElement& e = tpl[f.element];
    auto descend = [&](const std::string& nonterminal, Deliver deliver) -> bool {
      int c = FindChild(tree, node, nonterminal);
      if (c < 0) return false;
      Frame child;
      child.node = c;
      child.deliver = deliver;
      stack.push_back(std::move(child));  // invalidates `f`
      return true;
    };
    auto argText = [&](const TransArg& a) -> std::string {
      switch (a.kind) {
        case TransArg::Kind::kText:
          return a.text;
        case TransArg::Kind::kToken:
          return node.value;
        case TransArg::Kind::kVariable:
          return sink.variableText(a.text);
        case TransArg::Kind::kChildValue:
          break;
      }
      return {};
    };
    switch (e.kind) {
      case TransElement::Kind::kChild:
        ++f.element;
        descend(e.name, Deliver::kValue);
        break;
      case TransElement::Kind::kValue: {
        ++f.element;
        const TransArg& a = e.args.at(0);
        if (a.kind == TransArg::Kind::kChildValue) {
          descend(a.text, Deliver::kValue);
        } else {
          f.value += argText(a);
        }
        break;
      }
      case TransElement::Kind::kCall:
        if (f.arg < e.args.size()) {
          const TransArg& a = e.args[f.arg];
          if (a.kind == TransArg::Kind::kChildValue) {
            if (!descend(a.text, Deliver::kArgs)) {
              f.args.emplace_back();
              ++f.arg;
            }
          } else {
            f.args.push_back(argText(a));
            ++f.arg;
          }
        } else {
          std::vector<std::string> args = std::move(f.args);
          f.args.clear();
          f.arg = 0;
          ++f.element;
          sink.call(e.name, args);
        }
        break;
    }
  }
  return result;
}

}  // namespace

CompileResult COMPILE(std::string_view text, const LexTable& lex, const WordSets& words,
                      const Grammar& grammar, const TranslationGrammar& translation,
                      const ParseTable& parseTable, CompileMode mode, ActionSink* sink) {
  CompileResult out;
  ScanResult scan = ScanText(text, lex, words);
  if (!scan.ok) {
    out.kind = CompileResult::Kind::kLexicalError;
    return out;
  }
  out.tokens = std::move(scan.tokens);
  Tree tree;
  int failedAt = Parse(out.tokens, grammar, parseTable, tree);
  if (failedAt >= 0) {
    out.kind = CompileResult::Kind::kSyntaxError;
    out.matchedTokens = failedAt;
    return out;
  }
  out.kind = CompileResult::Kind::kSentence;
  if (mode == CompileMode::kExecute && sink) out.translation = Translate(tree, translation, *sink);
  return out;
}

}  // namespace app
