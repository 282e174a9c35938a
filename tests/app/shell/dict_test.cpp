// The term dictionary on a small database: the lookup by rubric and the
// rubric's width of a term, the reserved terms and the terms of another
// application that may not change, a new term taking its rubric's width, kind
// and applications, a new rubric, and the screen opening on this
// application's terms. The record forms are typed into with keys.
#include "app/shell/sitdb_fixture.hpp"
#include "runtime/term/console.hpp"
#include "runtime/xpr/settings.hpp"
#include "tables/dictrec.hpp"

namespace {

using namespace sitdb;
namespace key = rt::term::key;

std::string rub(const std::string& r) { return r + std::string(12 - r.size(), ' '); }

class DictTest : public SituationDbTest {
 protected:
  void SetUp() override {
    startWith(
        {{{"ALIAS", "dict"}, {"NAME", "DICT"}, {"USER", "Dictionar"}, {"INDF1", "DICT.NTX"}, {"INDK1", "RUB+TERM"}}},
        [this] {
          std::vector<rt::dbf::FieldSpec> fields = testsupport::demoFields("DICT");
          std::vector<Record> records{
              term("Moneda", "EUR-vechi", "Euro", "B", 3, 999), term("Moneda", "RON", "Leu", "B", 3, 0),
              term("Moneda", "USD", "Dolar", "B", 3, 4), term("Judet", "B", "Bucuresti", "C", 2, 0)};
          if (twoNames_) {
            fields.push_back({"DEN2", 'C', 20, 0});
            for (Record& r : records) r["DEN2"] = "Nume2 " + r["DEN"];
          }
          makeIndexed("DICT", fields, "RUB+TERM", records);
          // The logical fields: every rubric holds codes; RON is reserved.
          std::unique_ptr<rt::dbf::Table> t;
          rt::dbf::OpenOptions o;
          o.shared = false;
          ASSERT_TRUE(rt::dbf::Table::Open(db() + "DICT.DBF", o, &t).ok());
          for (std::uint32_t n = 1; n <= t->recCount(); ++n) {
            t->goTo(n);
            bool rez = trimmed(t->getString(t->fieldPos("TERM"))) == "RON";
            ASSERT_TRUE(t->putLogical(t->fieldPos("UPPER"), true).ok());
            ASSERT_TRUE(t->putLogical(t->fieldPos("REZ"), rez).ok());
          }
          ASSERT_TRUE(t->close().ok());
        });
  }

  bool twoNames_ = false;

  static Record term(const std::string& r, const std::string& t, const std::string& den, const std::string& tip,
                     int lung, int nb) {
    return {{"RUB", r},
            {"TERM", t},
            {"DEN", den},
            {"TIP", tip},
            {"LUNG", std::to_string(lung)},
            {"NB_UPD", std::to_string(nb)}};
  }

  // {TERM, DEN, NB_UPD, deleted} of the file's record whose key starts with key.
  Rec record(const std::string& k) {
    std::unique_ptr<rt::dbf::Table> t;
    rt::dbf::OpenOptions o;
    EXPECT_TRUE(rt::dbf::Table::Open(db() + "DICT.DBF", o, &t).ok());
    Rec out{"", "<none>", -1, false};
    for (std::uint32_t n = 1; t && n <= t->recCount(); ++n) {
      t->goTo(n);
      std::string kk = std::string(t->getString(t->fieldPos("RUB"))) + std::string(t->getString(t->fieldPos("TERM")));
      if (kk.rfind(k, 0) == 0 && !t->deleted())
        out = {trimmed(t->getString(t->fieldPos("TERM"))) + "/" +
                   std::to_string(static_cast<int>(t->getNumber(t->fieldPos("LUNG")))) + "/" +
                   (t->getLogical(t->fieldPos("UPPER")) ? "C" : "T") + "/" + trimmed(t->getString(t->fieldPos("TIP"))) +
                   "/" + (t->getLogical(t->fieldPos("REZ")) ? "R" : "-"),
               trimmed(t->getString(t->fieldPos("DEN"))), static_cast<int>(t->getNumber(t->fieldPos("NB_UPD"))), false};
    }
    if (t) {
      EXPECT_TRUE(t->close().ok());
    }
    return out;
  }

  // "D" to the save question, once the form is accepted (the question
  // clears what was typed ahead of it).
  void answerYes() { backend_->pushKey('D', 10); }

  void opOn(const std::string& k, const char* op, const char* sub = "r") {
    ASSERT_TRUE(startup::Y_USEALIAS({"dict"}, nullptr));
    Value den, nb;
    ASSERT_TRUE(tables::dictLookup(k, &den, &nb)) << k;
    tables::tableOp(def("dict"), Value::text(op), Value::text(sub));
  }
};

TEST_F(DictTest, LookupWalksTheRubricAndCountsOnlyTheRubricsWidthOfATerm) {
  struct Case {
    std::string key;
    bool found;
    std::string den;  // DEN trimmed; "" for the blank answer
    int nb;
  };
  for (const Case& c : {Case{rub("Moneda") + "EUR", true, "Euro", 999},  // TERM holds more after its 3 characters
                        Case{rub("Moneda") + "U", true, "Dolar", 4},     // a prefix of the term
                        Case{rub("Moneda"), true, "Euro", 999},          // the rubric alone: its first term
                        Case{rub("Moneda") + "GBP", false, "", 0},
                        Case{rub("Moneda") + "EUR-", false, "", 0},  // beyond the width nothing matches
                        Case{rub("Lipsa"), false, "", 0}}) {
    Value den, nb;
    EXPECT_EQ(tables::dictLookup(c.key, &den, &nb), c.found) << c.key;
    EXPECT_EQ(trimmed(den.str()), c.den) << c.key;
    EXPECT_EQ(den.str().size(), 40u) << c.key;
    EXPECT_EQ(static_cast<int>(nb.num()), c.nb) << c.key;
  }
  // Through the registry, with the answers by reference; dict is closed again.
  EXPECT_TRUE(rt::xpr::evaluateText("(n := '', u := 0, VF_DICT('Moneda      USD', @n, @u)) .AND. u == 4 .AND. "
                                    "TRIM(n) == 'Dolar'")
                  .logical());
  EXPECT_EQ(startup::areas().areaOf("dict"), 0);
  // An open dict stays on the term found.
  ASSERT_TRUE(startup::Y_USEALIAS({"dict"}, nullptr));
  Value den, nb;
  ASSERT_TRUE(tables::dictLookup(rub("Moneda") + "USD", &den, &nb));
  EXPECT_EQ(trimmed(tables::kit::aliasField("dict", "TERM")), "USD");
}

TEST_F(DictTest, ReservedTermsAndTermsOfOtherApplicationsAreNeitherChangedNorDeleted) {
  struct Case {
    std::string key;
    const char* op;
    std::string message;
  };
  for (const Case& c : {Case{rub("Moneda") + "RON", "E", "*** Rezervat de programator. Modificare abandonata !"},
                        Case{rub("Moneda") + "RON", "D", "*** Rezervat de programator. Stergere abandonata !"},
                        Case{rub("Judet") + "B", "E", "*** Termenul nu este de tip . MODIFICARE ABANDONATA !"},
                        Case{rub("Judet") + "B", "D", "*** Termenul nu este de tip . STERGERE ABANDONATA !"}}) {
    ui::resetMessages();
    opOn(c.key, c.op);  // refused before any question
    EXPECT_EQ(messages(), std::vector<std::string>{c.message}) << c.key << " " << c.op;
    EXPECT_NE(record(c.key).name, "Schimbat");
    EXPECT_NE(record(c.key).name, "<none>");
  }
  // A term of ours is edited (its name typed anew); its counter wraps from
  // 999 to 0.
  ui::resetMessages();
  keys({key::kCtrlY, "Schimbat", key::kCtrlW});
  answerYes();
  opOn(rub("Moneda") + "EUR", "E");
  EXPECT_EQ(backend_->pendingEvents(), 0u);
  EXPECT_EQ(record(rub("Moneda") + "EUR").name, "Schimbat");
  EXPECT_EQ(record(rub("Moneda") + "EUR").nbUpd, 0);
  EXPECT_TRUE(messages().empty());
}

// The new term is typed into the form: the term, its name, past the order
// number (an addition asks every field).
TEST_F(DictTest, NewTermTakesItsRubricsWidthKindAndApplicationsAndItsKeyMustBeFree) {
  keys({"GBPXYZ", key::kEnter, "Lira", key::kEnter, key::kEnter, key::kCtrlW});
  answerYes();
  opOn(rub("Moneda") + "RON", "A");
  EXPECT_EQ(backend_->pendingEvents(), 0u);
  EXPECT_EQ(record(rub("Moneda") + "GBP").key, "GBP/3/C/B/-");
  EXPECT_EQ(record(rub("Moneda") + "GBP").name, "Lira");

  // "EUR" is taken by "EUR-vechi" (only 3 characters count): refused on the
  // field, nothing added.
  size_t before = fileRecords("DICT.DBF", "RUB", "").size();
  keys({"EUR", key::kEnter, key::kEsc});
  opOn(rub("Moneda") + "USD", "A");
  EXPECT_EQ(backend_->pendingEvents(), 0u);
  EXPECT_EQ(messages(), (std::vector<std::string>{"*** Termen existent !", "*   ESC apasat => Abandon"}));
  size_t live = 0;
  for (const Rec& r : fileRecords("DICT.DBF", "RUB", ""))
    if (!r.deleted) ++live;
  EXPECT_EQ(live, before);

  // A copy of the reserved RON is a term of its own, not reserved.
  ui::resetMessages();
  keys({key::kCtrlY, "MDL", key::kEnter, key::kEnter, key::kCtrlW});  // the copy asks its fields again
  answerYes();
  opOn(rub("Moneda") + "RON", "A", "o");
  EXPECT_EQ(backend_->pendingEvents(), 0u);
  EXPECT_EQ(record(rub("Moneda") + "MDL").key, "MDL/3/C/B/-");
  EXPECT_EQ(record(rub("Moneda") + "MDL").name, "Leu");
}

// The rubric's form: rubric, kind, width, then its first term and name.
TEST_F(DictTest, NewRubricIsSavedAsItsFirstTermOfThisApplication) {
  keys({"Tara", key::kEnter, "C", key::kCtrlY, "2", key::kEnter, "ROMANIA", key::kEnter, "Romania", key::kEnter,
        key::kEnter, key::kCtrlW});
  answerYes();
  opOn(rub("Moneda"), "A", "R");
  EXPECT_EQ(backend_->pendingEvents(), 0u);
  EXPECT_EQ(record(rub("Tara") + "RO").key, "RO/2/C/B/-");
  Value den, nb;
  EXPECT_TRUE(tables::dictLookup(rub("Tara"), &den, &nb));
}

// The rubric typed into the form: empty and ours are refused on the field;
// another application's is taken over once the user agrees, which ends
// the form.
TEST_F(DictTest, RubricOfAnotherApplicationIsIncludedInsteadOfCreated) {
  struct Case {
    std::vector<Stroke> typed;
    const char* refusal;
  };
  for (const Case& c : {Case{{key::kEnter}, "Rubrica vida !"}, Case{{"Moneda", key::kEnter}, "Rubrica existenta !"}}) {
    ui::resetMessages();
    keys(c.typed);
    keys({key::kEsc});
    opOn(rub("Moneda"), "A", "R");
    EXPECT_EQ(messages(), (std::vector<std::string>{std::string("*** ") + c.refusal, "*   ESC apasat => Abandon"}))
        << c.refusal;
    EXPECT_EQ(backend_->pendingEvents(), 0u);
  }
  ui::resetMessages();
  keys({"Judet", key::kEnter});  // the form ends by itself
  answerYes();                   // "Includeti rubrica in ...? [D/N]"
  opOn(rub("Moneda"), "A", "R");
  EXPECT_EQ(backend_->pendingEvents(), 0u);
  EXPECT_EQ(record(rub("Judet") + "B").key, "B/2/C/CB/-");
  EXPECT_EQ(record(rub("Judet") + "B").name, "Bucuresti");
  EXPECT_EQ(fileRecords("DICT.DBF", "RUB", "").size(), 4u);  // nothing added
  EXPECT_TRUE(messages().empty());
}

TEST_F(DictTest, ScreenOpensOnThisApplicationsTerms) {
  std::string screen = screenWhile([] { EXPECT_TRUE(rt::xpr::evaluateText("OP_DICT()").logical()); }, 500);
  for (const char* s : {"Dictionar", "Vizualizare", "Adaugare", "Rubrica", "Termen", "Euro", "Dolar"})
    EXPECT_NE(screen.find(s), std::string::npos) << s << "\n" << screen;
  EXPECT_EQ(screen.find("Bucuresti"), std::string::npos) << screen;
  EXPECT_EQ(startup::areas().areaOf("dict"), 0);
}

TEST_F(DictTest, PickListShowsOneRubricAndRefusesChangesToReservedTerms) {
  // Down to RON, the reserved term: Alt M and Alt S are refused, nothing changes.
  backend_->pushKey(key::kDown, 100);
  backend_->pushKey(key::altLetter('M'), 50);
  backend_->pushKey(key::altLetter('S'), 50);
  std::string screen = screenWhile([] { rt::xpr::evaluateText("HELP_DICT({5, 10, 19, NIL, 'Moneda'})"); }, 400);
  for (const char* s : {"Moneda", "Euro", "Leu", "Dolar"})
    EXPECT_NE(screen.find(s), std::string::npos) << s << "\n" << screen;
  EXPECT_EQ(screen.find("Bucuresti"), std::string::npos) << screen;
  EXPECT_EQ(messages(), (std::vector<std::string>{"*** Moneda rezervat. Modificare interzisa !",
                                                  "*** Moneda rezervat. Stergere interzisa !"}));
  EXPECT_EQ(record(rub("Moneda") + "RON").name, "Leu");
  EXPECT_EQ(startup::areas().areaOf("dict"), 0);
}

TEST_F(DictTest, RubricPickListHasOneLinePerRubricThatPassesTheFilter) {
  ASSERT_TRUE(startup::Y_USEALIAS({"dict"}, nullptr));
  std::string all = screenWhile([] { rt::xpr::evaluateText("HLP_DICTR(5, 10, 19, .T.)"); }, 300);
  for (const char* s : {"Moneda            3 Cod", "Judet             2 Cod"})
    EXPECT_NE(all.find(s), std::string::npos) << s << "\n" << all;
  EXPECT_EQ(all.find("Moneda", all.find("Moneda") + 1), std::string::npos) << "one line per rubric\n" << all;
  std::string ours = screenWhile([] { rt::xpr::evaluateText("HLP_DICTR(5, 10, 19, .T., {|| 'B' $ TIP})"); }, 300);
  EXPECT_NE(ours.find("Moneda"), std::string::npos) << ours;
  EXPECT_EQ(ours.find("Judet"), std::string::npos) << ours;
}

// A rubric's terms: Enter chooses only when the caller gives what it
// returns (bReturn, given the term's LUNG characters); lEnter clears the
// field first (Ctrl Y). Without bReturn Enter chooses nothing.
TEST_F(DictTest, TermListTypesWhatTheCallerAsksAndEnterNeedsIt) {
  auto typed = [] {
    std::string s;
    for (int k; (k = rt::term::console().inkey(std::nullopt)) != 0;)
      s += k == key::kCtrlY ? "^Y" : k == key::kEnter ? "<Enter>" : std::string(1, static_cast<char>(k));
    return s;
  };
  struct Case {
    const char* call;
    std::vector<int> keys;
    std::string typed;
  };
  // The terms of Moneda in order: EUR(-vechi), RON, USD; the list opens on the first.
  const Case cases[] = {
      {"HELP_DICT({5, 10, 19, {|t| '<' + t + '>'}, 'Moneda', NIL, .T.})", {key::kEnter}, "^Y<EUR>"},
      {"HELP_DICT({5, 10, 19, {|t| t}, 'Moneda'})", {key::kDown, key::kEnter}, "RON"},
      {"HELP_DICT({5, 10, 19, NIL, 'Moneda', NIL, .T.})", {key::kEnter, key::kEsc}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    for (int k : c.keys) backend_->pushKey(k, 50);
    rt::xpr::evaluateText(c.call);
    EXPECT_EQ(typed(), c.typed);
    EXPECT_EQ(startup::areas().areaOf("dict"), 0);
  }
}

// The rubric list stands where it is asked. Enter types the rubric under the
// cursor over the field (Ctrl Y first), then Enter unless lEnter is .F.;
// Esc types nothing; Alt V shows the rubric's terms to look at.
TEST_F(DictTest, RubricListTypesTheChosenRubricAndShowsItsTermsOnAltV) {
  ASSERT_TRUE(startup::Y_USEALIAS({"dict"}, nullptr));
  const bool confirm = rt::xpr::settings().confirm;
  rt::xpr::settings().confirm = true;
  auto typed = [] {
    std::string s;
    for (int k; (k = rt::term::console().inkey(std::nullopt)) != 0;)
      s += k == key::kCtrlY ? "^Y" : k == key::kEnter ? "<Enter>" : std::string(1, static_cast<char>(k));
    return s;
  };
  struct Case {
    const char* call;
    std::vector<int> keys;
    std::string typed;
  };
  // The rubrics in the dictionary's order: Judet, Moneda.
  const Case cases[] = {
      {"HLP_DICTR(5, 10, 19, .T.)", {key::kDown, key::kEnter}, "^Y" + rub("Moneda") + "<Enter>"},
      {"HLP_DICTR(5, 10, 19, .F.)", {key::kEnter}, "^Y" + rub("Judet")},
      {"HLP_DICTR(5, 10, 19)", {key::kDown, key::kEsc}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    for (int k : c.keys) backend_->pushKey(k, 50);
    rt::xpr::evaluateText(c.call);
    EXPECT_EQ(typed(), c.typed);
  }
  rt::xpr::settings().confirm = confirm;
  backend_->pushKey(key::kDown, 50);
  backend_->pushKey(key::altLetter('V'), 50);
  std::string screen = screenWhile(
      [this] {
        backend_->pushKey(key::kEsc, 400);
        rt::xpr::evaluateText("HLP_DICTR(5, 10, 19, .T.)");
      },
      300);
  for (const char* s : {"Rubrica", "Latime", "Cod/Text", "Euro", "Dolar"})
    EXPECT_NE(screen.find(s), std::string::npos) << s << "\n" << screen;
  EXPECT_EQ(typed(), "");
  // The list's heading is on its fifth row or lower, ten columns or more in.
  const size_t at = screen.find("   Rubrica  ");
  ASSERT_NE(at, std::string::npos) << screen;
  const size_t lineStart = screen.rfind('\n', at) + 1;
  size_t row = 0, col = 0;
  for (size_t i = 0; i < lineStart; ++i) row += screen[i] == '\n';
  for (size_t i = lineStart; i < at; ++i) col += (static_cast<unsigned char>(screen[i]) & 0xC0) != 0x80;
  EXPECT_GE(row, 5u) << screen;
  EXPECT_GE(col, 10u) << screen;
}

class DictTwoNamesTest : public DictTest {
 protected:
  void SetUp() override {
    twoNames_ = true;
    DictTest::SetUp();
  }
};

TEST_F(DictTwoNamesTest, WindowMenuSwitchesTheBrowseToTheSecondName) {
  EXPECT_TRUE(rt::xpr::evaluateText("DICT_NDEN() .AND. DICT_LDEN() == 40").logical());
  std::string first = screenWhile([] { rt::xpr::evaluateText("OP_DICT()"); }, 300);
  for (const char* s : {"Dictionar / Denumire 1", "Fereastra", "Listare sel.", "Denumire 1", "Euro"})
    EXPECT_NE(first.find(s), std::string::npos) << s << "\n" << first;
  // "Fereastra" > "02 Denumire 2": the second names, under their own heading.
  // Typed after the screen is up (it drops keys typed ahead).
  backend_->pushKey(key::kEnter, 100);
  backend_->pushKey(key::kDown, 50);
  backend_->pushKey(key::kEnter, 50);
  std::string second = screenWhile([] { rt::xpr::evaluateText("OP_DICT()"); }, 400);
  for (const char* s : {"Dictionar / Denumire 2", "Denumire 2", "Nume2 Euro"})
    EXPECT_NE(second.find(s), std::string::npos) << s << "\n" << second;
}

}  // namespace
