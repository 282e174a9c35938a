// The database upgrade: the container, the update text, the versions, the
// fetch and the unpacking, and whole upgrades on a small library database
// (the applications table at V 3.50.0, the notes table J_) with packages
// made by the test-only builder.
#include "commands/xupdate.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "editors/ymemo.hpp"
#include "lib/commands/commands_fixture.hpp"
#include "lib/commands/update_package.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/netlib.hpp"
#include "tools/oscmd.hpp"
#include "ui/ymes.hpp"

namespace {

using rt::xpr::Value;
namespace key = rt::term::key;
namespace fs = std::filesystem;
using namespace updtest;

// A missing file gives "", the same as an empty one, so a check on contents says nothing about
// existence. Binary mode keeps CR LF as it stands on disk.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
// Replaces the whole file, so a test can write the same name twice. The directory must already
// exist: a failed open is not reported here.
void writeFile(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// ---- The container

TEST(UpdateContainer, WellFormedPackagesGiveTheirTextAndFaultsAreRefused) {
  // The letters repeat every 26 bytes and a piece is 300 long, so neighbouring pieces start
  // differently: the first with 'a', the second with 'u' (300 * 7 % 26 = 20). A lost or swapped
  // chunk therefore changes the text. 2000 bytes make seven chunks, the last of 200.
  std::string text(2000, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 7) % 26);
  std::string good = packageOf(text, 300);
  // A chunk of exactly 999 bytes: 980 stored bytes + 8 + the zlib frame.
  std::string piece980(980, 'x');
  // At level 0 zlib adds 11 bytes: 2 of header, 5 for the stored block and 4 of checksum. With the
  // 8 length bytes that is 980 + 19 = 999, the most a three-digit field can state.
  std::string chunk999 = chunkOf(piece980, 0);
  ASSERT_EQ(chunk999.size(), 999u);
  // The length is big-endian, so byte 0 is its highest. The zlib stream behind it stays whole,
  // which leaves the stated length as the one fault.
  std::string forged = chunkOf("abc");
  forged[0] = '\x7F';  // states a length far above what a chunk can hold
  // Both chunks hold six bytes and a sound stream. Stating 5 and 7 tests the exact match from each
  // side.
  std::string shortStated = chunkOf("abcdef", 9, 5);
  std::string longStated = chunkOf("abcdef", 9, 7);
  // A complemented '0' is 255 - 48 = 0xCF, so the first two bytes are proper zeros. 'X'
  // complements to 0xA7, which is no digit.
  std::string notDigits = "YUPD:" + std::string("\xCF\xCFX") + chunkOf("abc");
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    std::string text;
  } cases[] = {
      {"several chunks", good, true, text},
      {"the magic alone", "YUPD:", true, ""},
      {"a chunk of 999 bytes", "YUPD:" + lengthField(999) + chunk999, true, piece980},
      {"another magic", "YUPX:" + good.substr(5), false, ""},
      {"shorter than the magic", "YUP", false, ""},
      {"stops inside a length field", good.substr(0, 5 + 2), false, ""},
      {"stops inside a chunk", good.substr(0, good.size() - 1), false, ""},
      {"a length field of other bytes", notDigits, false, ""},
      {"a stated length above the cap", "YUPD:" + lengthField(forged.size()) + forged, false, ""},
      {"inflates to more than stated", "YUPD:" + lengthField(shortStated.size()) + shortStated, false, ""},
      {"inflates to less than stated", "YUPD:" + lengthField(longStated.size()) + longStated, false, ""},
      {"a chunk of less than its length", "YUPD:" + lengthField(5) + "12345", false, ""},
  };
  for (const auto& c : cases) {
    // The old content shows that a successful parse replaces the target: the magic alone must
    // leave "", not "stale".
    std::string got = "stale";
    EXPECT_EQ(commands::parseContainer(c.bytes, &got), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(got, c.text) << c.what;
    }
  }
  // The text read before a fault is kept.
  std::string got;
  // Cutting one byte damages the last chunk and leaves the six before it whole. The result must be
  // a beginning of the text, and the check for non-empty is needed because "" would pass as a
  // beginning too.
  EXPECT_FALSE(commands::parseContainer(good.substr(0, good.size() - 1), &got));
  EXPECT_EQ(got, text.substr(0, got.size()));
  EXPECT_FALSE(got.empty());
  EXPECT_THROW(lengthField(1000), std::invalid_argument);
}

// ---- The update text

TEST(UpdateText, BlocksApplyByVersionComponents) {
  struct Case {
    const char* block;
    bool applies;
  } cases[] = {{"//V 3.50", true}, {"//V 3.50.0", true},  {"//V 3", true},        {"//V 3.5.0", false},
               {"//V 3.5", false}, {"//V 3.50.1", false}, {"//V 3.50.0.1", false}};
  for (const auto& c : cases) EXPECT_EQ(commands::versionBlockApplies(c.block, "V 3.50.0"), c.applies) << c.block;
}

// The sample puts several traps in one text: an opening line without a version, a block for
// another version, "#do" in lower case, an indented message, and a second block that would also
// match. The first matching block wins, so the lines of "//V 3.50.0" are left out.
TEST(UpdateText, StatesCollectTheDatabasesBlockAndTheScript) {
  std::string text =
      "//Inceput update:\r\n"
      "//Inceput update: V 3.51.0\r\n"
      "//V 3.4\r\n//  pentru 3.4\r\n//#DO\r\n"
      "//V 3.50\r\n//Prima linie\r\n//#do\r\n  //A doua  \r\n"
      "//V 3.50.0\r\n//nu se citeste\r\n"
      "//Inceput script\r\nOUT := 'a'\r\n  OUT += 'b'\r\n//Sfarsit script\r\n"
      "\r\n//Sfarsit update: V 3.51.0\r\nce urmeaza nu conteaza\r\n";
  commands::UpdateText t = commands::readUpdateText(text, " V 3.50.0 ");
  EXPECT_TRUE(t.complete());
  EXPECT_EQ(t.version, "V 3.51.0");
  // The leading " " marks that a matching block was found, even one without any message.
  // versionRefusal relies on it: an empty list means that no block fits the database.
  EXPECT_EQ(t.messages, (std::vector<std::string>{" ", "Prima linie", "A doua"}));
  EXPECT_TRUE(t.exec);
  EXPECT_EQ(t.script, "\r\nOUT := 'a'\r\nOUT += 'b'");

  // No block for the database: nothing to say and nothing to run.
  commands::UpdateText other = commands::readUpdateText(text, "V 3.49.0");
  EXPECT_TRUE(other.messages.empty());
  EXPECT_FALSE(other.exec);

  // A text is complete when the script has its end line and a closing line follows with the
  // version of the opening one. Each case breaks one of these conditions.
  struct Incomplete {
    const char* what;
    std::string text;
  } cases[] = {
      {"ends at the script's end", "//Inceput update: V 3.51.0\r\n//Inceput script\r\nX\r\n//Sfarsit script\r\n"},
      {"closes another version",
       "//Inceput update: V 3.51.0\r\n//Inceput script\r\nX\r\n//Sfarsit script\r\n//Sfarsit update: V 3.52.0"},
      {"no script end", "//Inceput update: V 3.51.0\r\n//Inceput script\r\nX\r\n//Sfarsit update: V 3.51.0"},
  };
  for (const auto& c : cases) EXPECT_FALSE(commands::readUpdateText(c.text, "V 3.50.0").complete()) << c.what;
}

// Components compare as numbers, so 3.9 is below 3.10 where a text comparison would say the
// opposite. A missing component counts as zero, which makes V 3.50 equal to V 3.50.0.
TEST(UpdateText, VersionsCompareByTheNumbersOfTheirComponents) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {{"V 3.9.0", "V 3.10.0", -1},   {"V 3.51.0", "V 3.50.0", 1}, {"V 3.50", "V 3.50.0", 0},
               {" V 3.50.0", "V 3.50.0 ", 0}, {"V 3.50.0", "V 4", -1},     {"V 10.0", "V 9.99.99", 1}};
  for (const auto& c : cases) {
    int r = commands::compareVersions(c.a, c.b);
    // Reduces the result to -1, 0 or 1, since the size of a nonzero answer is not part of what is
    // tested.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
  }
  commands::UpdateText t;
  // Stands for a found block, so that the refusals below depend on the versions alone.
  t.messages = {" "};
  struct Refusal {
    const char* package;
    const char* line;
  } refusals[] = {{"V 3.49.9", "Baza de date este la o versiune mai mare (V 3.50.0)"},
                  {"V 3.50.0", "Baza de date este deja la versiunea: V 3.50.0"},
                  {"V 3.50", "Baza de date este deja la versiunea: V 3.50"},
                  {"V 3.51.0", ""}};
  for (const auto& r : refusals) {
    t.version = r.package;
    auto lines = commands::versionRefusal("yTAVRINU", t, "V 3.50.0");
    // No lines at all means that the package may run. Otherwise the third line holds the reason.
    EXPECT_EQ(lines.empty() ? "" : lines[2], r.line) << r.package;
  }
  // The loop left t at V 3.51.0, which was accepted a moment ago. Only the missing block can cause
  // the refusal now.
  t.messages.clear();
  EXPECT_EQ(commands::versionRefusal("yTAVRINU", t, "V 3.50.0").at(2), "Nu se poate executa pe baza de date:V 3.50.0");
}

// The package name takes two digits of the version (3.50.0 gives 35), while the log name takes all
// of them (3.51.0 gives 3510) with the application code and the station.
TEST(UpdateText, NamesOfThePackageTheLogAndTheSources) {
  EXPECT_EQ(commands::packageFileName("yTAVRINU", "V 3.50.0"), "YTAVR35.UPD");
  EXPECT_EQ(commands::upgradeLogName("B", "V 3.51.0", "01"), "UB_V3510_01.TXT");
  EXPECT_EQ(commands::upgradeProgramName("yDASKU"), "YDASK");
  EXPECT_EQ(commands::upgradeProgramName("yLortaU2"), "YLORTA");
  EXPECT_EQ(commands::upgradeProgramName("yTAVRINU"), "yTAVRINU");
  EXPECT_EQ(commands::signatureFileName("YTAVR35.UPD"), "YTAVR35.SIG");
  EXPECT_TRUE(commands::isWebSource("https://pagina/x"));
  EXPECT_TRUE(commands::isWebSource(" HTTP://pagina/x"));
  EXPECT_FALSE(commands::isWebSource("/date/http:/x"));
}

// ---- Fetching and unpacking

class UpdateFetchTest : public cmdtest::CommandsTest {
 protected:
  // The base comes first because it provides dir_. The folder must exist on disk as well as in the
  // catalogue, since fetched files are written there.
  void SetUp() override {
    CommandsTest::SetUp();
    tmp = fs::path(dir_.path()) / "TMP";
    fs::create_directories(tmp);
    catalogue("TMP", "TMP");  // the temporary folder's slot
  }
  // A zip archive made by python's zipfile (no zip program is needed).
  void makeZip(const fs::path& zip, const std::string& member, const std::string& content) {
    // Paths and content travel as program arguments, not inside the Python text, so quotes in them
    // do no harm. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(tools::runProgram({"python3", "-c",
                                 "import sys,zipfile; z=zipfile.ZipFile(sys.argv[1],'w'); "
                                 "z.writestr(sys.argv[2], sys.argv[3]); z.close()",
                                 zip.string(), member, content}),
              0);
  }
  fs::path tmp;
};

TEST_F(UpdateFetchTest, APathIsCopiedAndAMissingOneIsNamed) {
  // With "" as the mode the target is a file and the source is copied as it is. With "u", used
  // further down, the target is a directory to unpack into.
  fs::path src = fs::path(dir_.path()) / "SRC";
  fs::create_directories(src);
  writeFile(src / "P.UPD", "pachet");
  std::string err;
  EXPECT_TRUE(commands::fetchPackage((src / "P.UPD").string(), (tmp / "P.UPD").string(), "", &err)) << err;
  EXPECT_EQ(readFile(tmp / "P.UPD"), "pachet");
  // A source that is already the target is kept, not erased first.
  EXPECT_TRUE(commands::fetchPackage((tmp / "P.UPD").string(), (tmp / "P.UPD").string(), "", &err)) << err;
  EXPECT_EQ(readFile(tmp / "P.UPD"), "pachet");
  EXPECT_FALSE(commands::fetchPackage((src / "LIPSA.UPD").string(), (tmp / "X.UPD").string(), "", &err));
  EXPECT_EQ(err.rfind("Fisier inexistent: ", 0), 0u) << err;
  EXPECT_NE(err.find("LIPSA.UPD"), std::string::npos);
}

TEST_F(UpdateFetchTest, AFailedDownloadIsReportedWithWgetsAnswer) {
  // Nothing listens on the discard port: wget fails at once.
  std::string err;
  EXPECT_FALSE(commands::fetchPackage("http://127.0.0.1:9/YTAVR35.UPD", (tmp / "D.UPD").string(), "", &err));
  EXPECT_NE(err.find("Eroare descarcare pachet update!"), std::string::npos) << err;
  // A failed download must not leave an empty or partial file that a later step could take for a
  // package.
  EXPECT_FALSE(fs::exists(tmp / "D.UPD"));
  // The same through the name scripts call, with the error by reference.
  Value r = rt::xpr::evaluateText("UP_DOWNL_UPACK('https://127.0.0.1:9/x.zip', '" + tmp.string() + "/OUT', 'u', @OUT)");
  EXPECT_FALSE(r.logical());
  EXPECT_NE(out().find("wget"), std::string::npos) << out();
}

TEST_F(UpdateFetchTest, ArchivesUnpackAndUnzipsFailureIsAFailure) {
  fs::path zip = fs::path(dir_.path()) / "A.ZIP";
  makeZip(zip, "sub/F.TXT", "continut");
  // Neither DEST nor NOU exists yet, so the unpacking has to create both levels.
  fs::path dest = fs::path(dir_.path()) / "DEST" / "NOU";
  std::string err;
  EXPECT_TRUE(commands::fetchPackage(zip.string(), dest.string(), "u", &err)) << err;
  EXPECT_EQ(readFile(dest / "sub" / "F.TXT"), "continut");
  EXPECT_TRUE(fs::exists(zip));  // the source stays; the fetched copy goes
  for (const auto& e : fs::directory_iterator(tmp)) ADD_FAILURE() << "left behind: " << e.path();

  writeFile(fs::path(dir_.path()) / "RAU.ZIP", "nu este o arhiva");
  EXPECT_FALSE(commands::unpackArchive((fs::path(dir_.path()) / "RAU.ZIP").string(), dest.string(), &err));
  EXPECT_EQ(err.rfind("Programul unzip a raspuns cu eroare", 0), 0u) << err;
  // The destination already holds sub/F.TXT from the first unpacking, so this call also covers
  // writing over existing files.
  Value r = rt::xpr::evaluateText("X_UNPACK('" + zip.string() + "', '" + dest.string() + "', @OUT)");
  EXPECT_TRUE(r.logical()) << out();
}

TEST(UpdateSignature, OnlyTheMakersKeyVerifiesThePackage) {
  // sodium_init answers 1 when the library was already set up by an earlier test, hence "at least
  // 0" and not "equal to 0".
  ASSERT_GE(sodium_init(), 0);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  std::string package = packageOf("//Inceput update: V 3.51.0\r\n");
  std::string sig(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(package.data()), package.size(), sk);
  std::vector<unsigned char> key(pk, pk + sizeof pk);
  EXPECT_TRUE(commands::signatureValid(package, sig, key));
  std::string changed = package;
  // Each refusal changes one thing against the accepted call: a bit of the package, the length of
  // the signature, then a bit of the key.
  changed.back() ^= 1;
  EXPECT_FALSE(commands::signatureValid(changed, sig, key));
  EXPECT_FALSE(commands::signatureValid(package, sig.substr(1), key));
  key[0] ^= 1;
  EXPECT_FALSE(commands::signatureValid(package, sig, key));

  // An unset key and a malformed one must stay distinct. Unset gives no value, and upgrades then
  // accept unsigned packages; malformed gives an empty key, so a typing error does not switch the
  // check off.
  unsetenv("YTAV_UPD_CHEIE");
  EXPECT_FALSE(commands::signatureKey().has_value());
  setenv("YTAV_UPD_CHEIE", "abc", 1);
  ASSERT_TRUE(commands::signatureKey().has_value());
  EXPECT_TRUE(commands::signatureKey()->empty());  // malformed: nothing verifies
  unsetenv("YTAV_UPD_CHEIE");
}

// ---- Whole upgrades

// The error messages of the upgrade, each followed by "|": the fixture runs
// in batch mode, where they are collected instead of waiting for a key.
std::string messages() {
  // The first four characters of every collected line are dropped before joining. The closing "|"
  // lets a test see that there was exactly one message, or none.
  std::string out;
  for (const Value& line : *rt::xpr::callFunction("Y_MESBAT", std::vector<Value>{}).arr())
    out += line.str().substr(4) + "|";
  return out;
}
void clearMessages() { ui::resetMessages(); }
// Shared by recordView, a plain function without access to the fixture, and the tests. It outlives
// each test, so SetUp empties it.
std::string& viewed() {
  static std::string v;
  return v;
}
// Takes the place of the viewer, keeps the title and returns at once, so viewing the log uses up
// none of the queued keys.
Value recordView(const std::string&, const Value& title, int, int, const std::string&) {
  viewed() += (title.isText() ? title.str() : std::string()) + "|";
  return Value();
}
// Any call finds the notes file. The test without notes puts a stub answering 0 in its place.
Value notesKnown(rt::xpr::Args&) { return Value::number(1); }

// Each test puts a package in SURSA, queues the answers and runs X_UPDATE. It then judges the run
// by its traces: OUT, the version in APL, the log in TMP, the collected messages and the records
// of J_.
class UpgradeTest : public UpdateFetchTest {
 protected:
  void SetUp() override {
    UpdateFetchTest::SetUp();
    src = fs::path(dir_.path()) / "SURSA";
    fs::create_directories(src);
    // The tests read these rows by record number. The second one shows that an upgrade changes the
    // running application's version and no other.
    makeApl({{{"CODE", Value::text("B")}, {"V", Value::text("V 3.50.0")}},
             {{"CODE", Value::text("X")}, {"V", Value::text("V 1.00")}}});
    makeTable("J_",
              {{"SJ_02A", 'N', 6, 0},
               {"SJ_02B", 'D', 8, 0},
               {"SJ_02C", 'C', 3, 0},
               {"SJ_A1", 'C', 60, 0},
               {"SJ_O", 'M', 10, 0},
               {"NB_UPD", 'N', 3, 0}},
              {});
    rt::xpr::declarePublic("Y_APPLIDNT",
                           Value::array({Value::text("TARVO Soft"), Value::text("yTAVRINU"), Value::text("V 3.50.0")}));
    // The installation's command J_INCR numbers the note.
    makeTable("GCMD", cmdtest::gcmdFields(), {cmdtest::command("J_INCR", "Numar nota", "", true, "J_02A := 7")});
    rt::xpr::declarePublic("APELBAT", Value::logical(true));
    clearMessages();
    viewed().clear();
    editors::setViewerStandIn(recordView);
    stub("SAL_FINDEX", notesKnown);
    // The access mode and the environment outlive the fixture, and some tests change them. They
    // are therefore set here and put back in TearDown.
    startup::Y_SETACCESMODE("W");
    setenv("Y_UPD_LINK", src.string().c_str(), 1);
    unsetenv("YTAV_UPD_CHEIE");
  }
  void TearDown() override {
    // The functions the stubs stood in for come back for the next tests
    // (a name nothing had keeps its stub: the registry forgets nothing).
    for (auto it = replaced.rbegin(); it != replaced.rend(); ++it)
      if (it->second) rt::xpr::overrideFunction(it->first, it->second);
    editors::setViewerStandIn({});
    clearMessages();
    startup::Y_SETACCESMODE("W");
    unsetenv("Y_UPD_LINK");
    unsetenv("YTAV_UPD_CHEIE");
    UpdateFetchTest::TearDown();
  }
  void stub(const std::string& name, rt::xpr::NativeFn fn) {
    // Looked up before the override, since afterwards the registry would answer with the stub
    // itself.
    const rt::xpr::RegisteredFunction* had = rt::xpr::findFunction(name);
    replaced.emplace_back(name, had ? had->fn : nullptr);
    rt::xpr::overrideFunction(name, fn);
  }
  void putPackage(const std::string& text) { writeFile(src / "YTAVR35.UPD", packageOf(text)); }
  // Runs X_UPDATE choosing the alternative source, then the given keys,
  // one window each.
  void upgrade(std::initializer_list<int> answers) {
    // A warning window beeps first (the virtual clock moves on) and drops
    // what was typed before it: every key comes late enough.
    for (int k : {key::kRight, key::kEnter}) backend->pushKey(k, 2000);
    // The run does not return between windows, so all the answers must be queued beforehand. An
    // empty list is for runs that end before the question is asked.
    for (int k : answers) backend->pushKey(k, 2000);
    try {
      // X_UPDATE answers true for a refused package too, so the result says nothing about whether
      // the database changed.
      EXPECT_TRUE(rt::xpr::evaluateText("X_UPDATE()").logical());
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what() << " on the screen:\n" << screen();
    }
  }
  std::string field(const std::string& table, std::uint32_t rec, const std::string& name) {
    std::unique_ptr<rt::dbf::Table> t;
    EXPECT_TRUE(rt::dbf::Table::Open(dir_.file(table + ".DBF"), rt::dbf::OpenOptions{true, true}, &t).ok());
    if (!t || rec > t->recCount()) return "<none>";
    t->goTo(rec);
    int pos = t->fieldPos(name);
    if (t->field(pos).type == 'M') {
      std::string memo;
      EXPECT_TRUE(t->getMemo(pos, &memo).ok());
      return memo;
    }
    return rt::xpr::trimBoth(t->getString(pos));
  }
  // A table that cannot be opened counts as 0, but the expectation above has then already failed
  // the test.
  std::uint32_t notes() {
    std::unique_ptr<rt::dbf::Table> t;
    EXPECT_TRUE(rt::dbf::Table::Open(dir_.file("J_.DBF"), rt::dbf::OpenOptions{true, true}, &t).ok());
    return t ? t->recCount() : 0;
  }
  fs::path logPath() { return tmp / ("UB_V3510_" + startup::Y_STATID() + ".TXT"); }

  // OUT is the proof that the script ran, and with which versions. The Y_PUTLINE text is looked
  // for in the log and in the note.
  const std::string script =
      "OUT := 'rulat ' + UPDATE:BD_VERS + ' ' + UPDATE:UPD_VERS + ' ' + UPDATE:PROGRAM\r\n"
      "Y_PUTLINE('scriptul a scris')\r\n";
  fs::path src;
  std::vector<std::pair<std::string, rt::xpr::NativeFn>> replaced;
};

TEST_F(UpgradeTest, APackageFromADirectoryUpgradesTheDatabaseAndFilesTheNote) {
  putPackage(updateText("V 3.51.0", "//V 3.50", "//Se adauga rapoartele noi\r\n//#DO\r\n", script));
  // Enter alone accepts the upgrade; refusing takes Right first.
  upgrade({key::kEnter});
  EXPECT_EQ(messages(), "");
  EXPECT_EQ(out(), "rulat V 3.50.0 V 3.51.0 yTAVRINU");
  EXPECT_EQ(field("APL", 1, "V"), "V 3.51.0");
  EXPECT_EQ(field("APL", 2, "V"), "V 1.00");      // another application keeps its version
  EXPECT_FALSE(fs::exists(tmp / "YTAVR35.UPD"));  // erased once read
  EXPECT_TRUE(fs::exists(src / "YTAVR35.UPD"));

  std::string log = readFile(logPath());
  for (const char* line : {"Update yTAVRINU V 3.51.0\r\n", "Baza de date: ", "\r\n~~~~~~~~~~",
                           "Fisier jurnal upgrade: /", "scriptul a scris\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
  // "***" begins the line that reports a failed update, so its absence shows a log without errors.
  EXPECT_EQ(log.find("***"), std::string::npos);
  EXPECT_EQ(viewed(), "Update yTAVRINU V 3.51.0|");

  ASSERT_EQ(notes(), 1u);
  // The number comes from the J_INCR command set up in the fixture.
  EXPECT_EQ(field("J_", 1, "SJ_02A"), "7");
  EXPECT_EQ(field("J_", 1, "SJ_02C"), "UPG");
  EXPECT_EQ(field("J_", 1, "SJ_A1"), "Update yTAVRINU V 3.51.0");
  // The date is that of the run, so the test can only ask that it is filled in.
  EXPECT_NE(field("J_", 1, "SJ_02B"), "");
  EXPECT_NE(field("J_", 1, "SJ_O").find("scriptul a scris"), std::string::npos);
}

// The script runs to its end and reports the failure itself through UPDATE:ERR. The log and the
// note are still written, the note's title with "Err-" in front, but the version stays.
TEST_F(UpgradeTest, AScriptReportingFailureLeavesTheVersion) {
  putPackage(updateText("V 3.51.0", "//V 3.50.0", "//#DO\r\n", script + "UPDATE:ERR := .T.\r\n"));
  upgrade({key::kEnter});  // asks even when the block has nothing to say
  EXPECT_EQ(out(), "rulat V 3.50.0 V 3.51.0 yTAVRINU");
  EXPECT_EQ(field("APL", 1, "V"), "V 3.50.0");
  EXPECT_NE(readFile(logPath()).find("*** Update cu erori, nu se actualizeaza versiunea bazei de date!"),
            std::string::npos);
  ASSERT_EQ(notes(), 1u);
  EXPECT_EQ(field("J_", 1, "SJ_A1"), "Err-Update yTAVRINU V 3.51.0");
}

TEST_F(UpgradeTest, NothingRunsWhenThePackageDoesNotApplyOrIsRefused) {
  // This text would upgrade the database if accepted. In the cases built on it, only the answer or
  // the damage can stop the run.
  std::string runs = updateText("V 3.51.0", "//V 3.50", "//Mesaj\r\n//#DO\r\n", script);
  // The truncated package keeps 40 bytes: 5 of magic, 3 of length field, 8 of stated length and 24
  // of an unfinished zlib stream. The oversized one is not a container either, so its message
  // shows that the size is checked before the content.
  struct Case {
    const char* what;
    std::string package;  // bytes in the source directory ("" for none)
    std::initializer_list<int> answers;
    const char* message;
  } cases[] = {
      {"the same version", packageOf(updateText("V 3.50.0", "//V 3.50", "//#DO\r\n", script)), {key::kEnter}, ""},
      {"an older version", packageOf(updateText("V 3.49.0", "//V 3.50", "//#DO\r\n", script)), {key::kEnter}, ""},
      {"no block for 3.50.0", packageOf(updateText("V 3.51.0", "//V 3.5.0", "//#DO\r\n", script)), {key::kEnter}, ""},
      {"a block without //#DO",
       packageOf(updateText("V 3.51.0", "//V 3.50", "//Mesaj\r\n", script)),
       {key::kEnter},
       ""},
      {"answered NU", packageOf(runs), {key::kRight, key::kEnter}, ""},
      {"Esc at the question", packageOf(runs), {key::kEsc}, ""},
      {"a truncated package",
       packageOf(runs).substr(0, 40),
       {},
       "Fisierul de update este eronat/ nu este disponibil!|"},
      {"no closing line",
       packageOf(runs.substr(0, runs.find("//Sfarsit update"))),
       {},
       "Fisier update, structura eronata!|"},
      {"no package", "", {}, "Fisier inexistent: "},
      {"a package longer than its reader takes",
       std::string(commands::kMaxUpdateText + 1, 'x'),
       {},
       "Fisier de update prea mare: "},
  };
  for (const auto& c : cases) {
    clearMessages();
    // Removes the package of the case before, so that an empty string really means no package.
    fs::remove(src / "YTAVR35.UPD");
    if (!c.package.empty()) writeFile(src / "YTAVR35.UPD", c.package);
    upgrade(c.answers);
    // Compares the beginning only, because some messages go on with details after the colon.
    EXPECT_EQ(messages().substr(0, std::string(c.message).size()), c.message) << c.what << ": " << messages();
    EXPECT_EQ(out(), "") << c.what;
    EXPECT_EQ(field("APL", 1, "V"), "V 3.50.0") << c.what;
    EXPECT_FALSE(fs::exists(logPath())) << c.what;
    EXPECT_FALSE(fs::exists(tmp / "YTAVR35.UPD")) << c.what;
  }
  EXPECT_EQ(notes(), 0u);
}

TEST_F(UpgradeTest, AReadOnlyDatabaseOrAnUnknownApplicationIsNotTouched) {
  putPackage(updateText("V 3.51.0", "//V 3.50", "//#DO\r\n", script));
  rt::xpr::assignVariable("Y_APPLCODE", Value::text("Z"));
  upgrade({});
  EXPECT_EQ(messages(), "Aplicatie neinregistrata in Aplicatii: Z|");
  // Back to the registered code, so that the access mode is the only reason left to refuse.
  rt::xpr::assignVariable("Y_APPLCODE", Value::text("B"));
  startup::Y_SETACCESMODE("R");
  clearMessages();
  upgrade({});
  EXPECT_EQ(messages(), "Baza de date este cu regim de Consultare!|");
  EXPECT_EQ(out(), "");
  EXPECT_EQ(field("APL", 1, "V"), "V 3.50.0");
}

TEST_F(UpgradeTest, AConfiguredKeyRequiresTheMakersSignature) {
  ASSERT_GE(sodium_init(), 0);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  // Two hex digits for each key byte and one place for the closing zero.
  char hex[2 * crypto_sign_PUBLICKEYBYTES + 1];
  sodium_bin2hex(hex, sizeof hex, pk, sizeof pk);
  setenv("YTAV_UPD_CHEIE", hex, 1);
  // Kept in a variable because the signature covers the container's exact bytes, not the update
  // text.
  std::string package = packageOf(updateText("V 3.51.0", "//V 3.50", "//#DO\r\n", script));
  writeFile(src / "YTAVR35.UPD", package);
  std::string sig(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(package.data()), package.size(), sk);

  upgrade({});  // no signature beside the package
  EXPECT_EQ(messages(), "Pachetul de update nu are o semnatura valida!|");
  std::string forged = sig;
  forged[3] ^= 1;
  writeFile(src / "YTAVR35.SIG", forged);
  clearMessages();
  upgrade({});
  EXPECT_EQ(messages(), "Pachetul de update nu are o semnatura valida!|");
  EXPECT_EQ(out(), "");
  // The copy in TMP is erased after a refusal as well.
  EXPECT_FALSE(fs::exists(tmp / "YTAVR35.UPD"));

  // The package is still the one refused twice; only its signature file changes, so the signature
  // alone decides.
  writeFile(src / "YTAVR35.SIG", sig);
  clearMessages();
  upgrade({key::kEnter});
  EXPECT_EQ(messages(), "");
  EXPECT_EQ(field("APL", 1, "V"), "V 3.51.0");
}

TEST_F(UpgradeTest, WithoutTheNotesFileTheVersionChangesAndTheNoteIsLeftOut) {
  putPackage(updateText("V 3.51.0", "//V 3.50", "//#DO\r\n", script));
  // The missing notes file is reported, but it does not hold back the new version, which is
  // already earned by the script.
  stub("SAL_FINDEX", [](rt::xpr::Args&) { return Value::number(0); });
  upgrade({key::kEnter});
  EXPECT_EQ(field("APL", 1, "V"), "V 3.51.0");
  EXPECT_EQ(messages(), "Fisierul Notite nu este disponibil; nota de update nu s-a salvat !|");
  EXPECT_EQ(notes(), 0u);

  // A notes table of another layout gets no blank record either.
  stub("SAL_FINDEX", notesKnown);
  // Replaces the table by one without the fields a note needs. The missing fields must be noticed
  // before a record is appended.
  makeTable("J_", {{"SJ_01", 'C', 4, 0}, {"SJ_03", 'C', 60, 0}}, {});
  // The block is for 3.51 because the first half of the test raised APL to V 3.51.0. Y_APPLIDNT
  // still says V 3.50.0, so the upgrade must take the database's version from APL.
  putPackage(updateText("V 3.52.0", "//V 3.51", "//#DO\r\n", script));
  clearMessages();
  upgrade({key::kEnter});
  EXPECT_EQ(field("APL", 1, "V"), "V 3.52.0");
  EXPECT_EQ(messages(), "Fisierul Notite nu are campurile notei; nota de update nu s-a salvat !|");
  EXPECT_EQ(notes(), 0u);
}

}  // namespace
