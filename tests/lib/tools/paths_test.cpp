/*
 * Checks how paths are measured, made canonical, mapped from environment variables and to
 * workstation drives and taken apart, then how files, directories, the listing table and the
 * printer list are handled. Many path functions receive the flavour, current directory or
 * environment reader as arguments and are tested as plain text work. Functions called by name use
 * settings of the whole process instead: flavour, file case, current directory and environment.
 * The tests that switch flavour or file case therefore switch it back at the end. The directory
 * tests work on real files in temporary folders.
 */
#include "tools/pathval.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/memvar.hpp"

#include "lib/tools/tools_calls.hpp"
#include "runtime/dbf/table.hpp"
#include "startup/startup.hpp"
#include "startup/xsales.hpp"
#include "support/tempdir.hpp"
#include "tools/dirdbf.hpp"
#include "tools/fileonpa.hpp"
#include "tools/xlinux.hpp"

namespace tools {
namespace {

using toolstest::call;
using toolstest::callByRef;
using toolstest::fatalMessage;
using toolstest::num;
using toolstest::text;
using rt::xpr::Value;

TEST(Paths, SyntaxAndDepth) {
  struct Case {
    const char* path;
    bool utility;
    bool g;
    // The depth of the path, or nothing when it is refused. A ".." takes one level off: /a/b/../c
    // counts 1, 2, 1, 2. An absolute path may not drop below its root, while a relative one may,
    // so a/../.. gives -1.
    std::optional<int> levels;
  } cases[] = {
      {"/", false, false, 0},
      {"/data/firma", false, false, 2},
      {"/data/firma/", false, false, 2},
      {"data/x", false, false, 2},
      {"///data", false, false, std::nullopt},
      {"//data", false, false, std::nullopt},  // no network resources here
      {"/data//x", false, false, std::nullopt},
      {"/a/../..", false, false, std::nullopt},  // above the root
      {"/..", false, false, std::nullopt},
      {"a/../..", false, false, -1},  // relative: allowed
      {"/a/b/../c", false, false, 2},
      {"/a/..b", false, false, 2},
      {"/a/x*.txt", false, false, std::nullopt},
      {"/a/x*.txt", false, true, 2},
      {"/a*/x.txt", false, true, std::nullopt},  // only the last component
      {"/a/b\\c", false, false, std::nullopt},
      {"/a/C:x", false, false, 2},
      {"", false, false, std::nullopt},
      {"C:", true, false, 0},
      {"C:\\", true, false, 0},
      {"C:\\date\\firma", true, false, 2},
      {"C:date", true, false, 1},
      {"\\\\server\\share", true, false, 0},
      {"\\\\server\\share\\dir\\", true, false, 1},
      {"\\\\server", true, false, std::nullopt},
      {"\\\\\\server\\share", true, false, std::nullopt},
      {"\\a\\b:c", true, false, std::nullopt},
      {"\\a\\..\\..", true, false, std::nullopt},
      {"C:\\a/b", true, false, std::nullopt},
  };
  // The flavour decides which characters are special: /a/C:x holds an ordinary name in the main
  // one, while \a\b:c is refused in the utility one. The g flag lets wildcards through, in the
  // last component alone.
  for (const auto& c : cases)
    EXPECT_EQ(pathLevels(c.path, c.g, c.utility ? kUtilityFlavour : kMainFlavour), c.levels) << c.path;

  std::vector<Value> args = {text("/a/b"), Value(), Value()};
  EXPECT_TRUE(callByRef("Y_PATHVALID", args).logical());
  // The depth comes back through the second argument, which is why the call is made by reference.
  EXPECT_EQ(args[1].num(), 2);
  args = {text("/a/*"), Value(), text("g")};
  EXPECT_TRUE(callByRef("Y_PATHVALID", args).logical());
  args = {text("///a"), num(9), Value()};
  EXPECT_FALSE(callByRef("Y_PATHVALID", args).logical());
  // A refused path sets the depth to 0; the 9 put in beforehand does not survive.
  EXPECT_EQ(args[1].num(), 0);
}

TEST(Paths, AbsoluteAndCanonicalForms) {
  // A relative path is first placed under the current directory, given without its leading
  // separator, and then its ".." parts are resolved: x/../y in home/u becomes /home/u/x/../y and
  // then /home/u/y. No value means that the path climbs above its root.
  struct Case {
    const char* path;
    bool utility;
    const char* currentDir;
    std::optional<std::string> canonical;
  } cases[] = {
      {"/data/x/../y", false, "home", "/data/y"},
      {"x/../y", false, "home/u", "/home/u/y"},
      {"y", false, "", "/y"},
      {"/data/a/b/../../c/", false, "", "/data/c/"},
      {"/data/..", false, "", "/"},
      {"../../..", false, "home", std::nullopt},
      {"/a/*.dbf", false, "", "/a/*.dbf"},
      {"D:\\data\\x\\..\\y", true, "w", "D:\\data\\y"},
      {"lucru", true, "w", "C:\\w\\lucru"},
      {"D:..", true, "", std::nullopt},  // above the root of D:
      {"\\\\srv\\share\\a\\..\\b", true, "", "\\\\srv\\share\\b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(canonicalPath(c.path, c.utility ? kUtilityFlavour : kMainFlavour, c.currentDir, "C:"), c.canonical)
        << c.path;
  EXPECT_EQ(absolutePath("x", kMainFlavour, "home/u", ""), "/home/u/x");
  // A path that already starts with a separator is returned as it stands, even one that pathLevels
  // would refuse.
  EXPECT_EQ(absolutePath("//x", kMainFlavour, "home/u", ""), "//x");
  // The drive in the path wins over the current drive, but the current directory is still put in.
  EXPECT_EQ(absolutePath("D:x", kUtilityFlavour, "w", "C:"), "D:\\w\\x");
  EXPECT_EQ(absolutePath("\\\\s\\h", kUtilityFlavour, "w", "C:"), "\\\\s\\h");

  EXPECT_EQ(call("Y_TRUEPATH", {text("/data/x/../y")}).str(), "/data/y");
  EXPECT_EQ(fatalMessage([] { call("Y_TRUEPATH", {text("/a/../..")}); }), "Catalog eronat /a/../.. ! ");
}

// A small fixed environment, so the results do not depend on the machine. An unknown name gives an
// empty string, the same as a variable that is set but empty, and so NIMIC and EMPTY lead to the
// same message below.
std::string fakeEnv(std::string_view name) {
  // The transparent comparator lets find() take the string_view without building a string first.
  static const std::map<std::string, std::string, std::less<>> kEnv = {
      {"DATE", " /srv/date "}, {"S", "/srv"}, {"F", "/srv/firma/"}, {"G", "/srvx"}, {"EMPTY", ""},
  };
  auto it = kEnv.find(name);
  return it == kEnv.end() ? std::string() : it->second;
}

TEST(Paths, EnvironmentPrefixes) {
  // A variable is replaced only at the start of the path and only between two percent signs. The
  // blanks around the value of DATE are trimmed.
  struct Case {
    const char* path;
    const char* mapped;
    const char* error;
  } cases[] = {
      {"%DATE%/firma", "/srv/date/firma", ""},
      {"/plain/%DATE%", "/plain/%DATE%", ""},
      {"%DATE", "%DATE", ""},
      {"%NIMIC%/x", "%NIMIC%/x", "Variabila de mediu: NIMIC nu este definita !"},
      {"%EMPTY%/x", "%EMPTY%/x", "Variabila de mediu: EMPTY nu este definita !"},
      {"%A-B%/x", "%A-B%/x", "Variabila de mediu incorecta la mapare: %A-B%"},
  };
  for (const auto& c : cases) {
    std::string error;
    bool bad = false;
    // On an error the path comes back unmapped and the reason is in the error text, so a caller
    // has to look at that text.
    EXPECT_EQ(mapEnvironmentPrefix(c.path, fakeEnv, error, bad), c.mapped);
    EXPECT_EQ(error, c.error);
  }
  ::unsetenv("YTAV_NO_SUCH_VAR");
  // With the second argument true the message goes into the third argument and the program
  // continues; without it, the same error is fatal.
  std::vector<Value> args = {text("%YTAV_NO_SUCH_VAR%/x"), Value::logical(true), Value()};
  EXPECT_EQ(callByRef("Y_MAPPATH", args).str(), "%YTAV_NO_SUCH_VAR%/x");
  EXPECT_EQ(args[2].str(), "Variabila de mediu: YTAV_NO_SUCH_VAR nu este definita !");
  EXPECT_EQ(fatalMessage([] { call("Y_MAPPATH", {text("%YTAV_NO_SUCH_VAR%/x")}); }),
            "variabila de mediu: YTAV_NO_SUCH_VAR nu este definita !");
  EXPECT_EQ(fatalMessage([] { call("Y_OSPATH", {text("%A.B%")}); }), "variabila de mediu incorecta la mapare: %A.B%");
  ::setenv("YTAV_TEST_DIR", "\\srv\\x", 1);
  // Backslashes from the variable's value and from the rest of the path both become slashes.
  EXPECT_EQ(call("Y_OSPATH", {text("%YTAV_TEST_DIR%\\a")}).str(), "/srv/x/a");
}

TEST(Paths, DriveMappingAtDirectoryBoundaries) {
  auto mappings = driveMappings(fakeEnv);
  // Only the variables named by a single letter become drives: S, F and G. DATE and EMPTY do not
  // count.
  ASSERT_EQ(mappings.size(), 3u);
  // The order matters: if /srv were tried first, /srv/firma/date would come out under S: and F:
  // would never be used.
  EXPECT_EQ(mappings[0].first, "F:");  // longest value first
  struct Case {
    const char* path;
    bool linux;
    const char* expected;
  } cases[] = {
      {"/srv/firma/date/a.dbf", false, "F:\\date\\a.dbf"},
      {"/srv/firma/date/a.dbf", true, "F:/date/a.dbf"},
      {"/srv/alta", false, "S:\\alta"},
      {"/srvx/a", false, "G:\\a"},
      {"/srvxy/a", false, "\\srvxy\\a"},  // /srv and /srvx are not its directories
      {"/srv", true, "S:"},
      {"/home/u", true, "/home/u"},
  };
  // A value matches only where a directory name ends. /srvxy/a begins with the text /srvx but does
  // not lie under it, so it gets no drive and merely has its separators turned. The linux flag
  // chooses slashes after the drive letter.
  for (const auto& c : cases) EXPECT_EQ(stationPath(c.path, mappings, c.linux), c.expected) << c.path;
}

TEST(Paths, NamePartsAndSmallOperations) {
  const PathFlavour& m = kMainFlavour;
  const PathFlavour& u = kUtilityFlavour;
  EXPECT_EQ(addPath("a.dbf", " /data ", false, m), "/data/a.dbf");
  // A name that is already absolute is kept and the directory is ignored.
  EXPECT_EQ(addPath("/abs/a.dbf", "/data", false, m), "/abs/a.dbf");
  EXPECT_EQ(addPath("a", "", true, m), "a/");
  // No separator is put after a bare drive: C:a.dbf is in the current directory of C:, while
  // C:\a.dbf would be in its root.
  EXPECT_EQ(addPath("a.dbf", "C:", false, u), "C:a.dbf");
  EXPECT_EQ(addPath("D:a.dbf", "C:\\x", false, u), "D:a.dbf");
  EXPECT_EQ(addSlash(" /a ", m), "/a/");
  // An empty path stays empty, since a lone slash would turn it into the root.
  EXPECT_EQ(addSlash("", m), "");
  EXPECT_EQ(addSlash("C:", u), "C:");
  EXPECT_EQ(cutSlash("/a/ ", m), "/a");
  EXPECT_EQ(directoryPart("/a/b/c.txt", m), "/a/b/");
  EXPECT_EQ(directoryPart("/a/b/*.txt", m), "/a/b/");
  EXPECT_EQ(directoryPart("c.txt", m), "");
  EXPECT_EQ(directoryPart("///c", m), "");
  EXPECT_EQ(directoryPart("C:c.txt", u), "C:");
  EXPECT_EQ(fileNamePart("/a/b/c.txt", m), "c.txt");
  EXPECT_EQ(fileNamePart("/a/b/", m), "");
  EXPECT_EQ(fileNamePart("C:c.txt", u), "c.txt");
  // Only the last point of the last component separates the extension; the point in the directory
  // b.c is left alone here and in the next check.
  EXPECT_EQ(fileBaseName("/a/b.c/d.tar.gz", m), "d.tar");
  EXPECT_EQ(fileExtension("/a/b.c/d", m), "");
  EXPECT_EQ(fileExtension("d.DBF", m), "DBF");
  EXPECT_EQ(drivePart("c:\\x", u), "c:");
  EXPECT_EQ(drivePart("c:/x", m), "");
  EXPECT_TRUE(validFileName("a:b", m));
  EXPECT_FALSE(validFileName("a:b", u));
  EXPECT_FALSE(validFileName("a*", m));
  EXPECT_FALSE(validFileName("", m));
  EXPECT_TRUE(validEnvName("A_1"));
  EXPECT_FALSE(validEnvName("A-1"));
  EXPECT_EQ(fromFirstDigit("RO12345"), "12345");
  // The name is padded to eight columns and followed by a blank and at most three letters of
  // extension, so that sorting compares names first and extensions next. A name with no extension,
  // or with just a leading point, is not changed.
  EXPECT_EQ(alignExtension("AB.DBF"), "AB       DBF");
  EXPECT_EQ(alignExtension("ABC.HTML"), "ABC      HTM");
  EXPECT_EQ(alignExtension(".profile"), ".profile");
  EXPECT_EQ(alignExtension("README"), "README");
  // The pair for aaaa comes before the one for aa. If aa were replaced first, the year would come
  // out as 2424 instead of 2024.
  EXPECT_EQ(fillNameTemplate("Dcifaaaall_ss.xml", {{"cif", "123"}, {"aaaa", "2024"}, {"aa", "24"}, {"ll", "03"}, {"ss", "07"}}),
            "D123202403_07.xml");
  EXPECT_EQ(call("Y_TRPATH", {text("a\\b/c")}).str(), "a/b/c");
  // The second argument chooses the target system's separator; without it the current flavour's
  // separator is used.
  EXPECT_EQ(call("Y_TRPATH", {text("a\\b/c"), text("w")}).str(), "a\\b\\c");
  EXPECT_EQ(fatalMessage([] { call("Y_TRPATH", {text("a"), text("X")}); }), "y_TrPath() -targetOS -parametru eronat !");
  EXPECT_EQ(call("Y_ALLF").str(), "*");
  EXPECT_EQ(call("Y_DRIVE", {text("C:\\x")}).str(), "");
  EXPECT_FALSE(call("Y_RESOURCE", {text("//a/b")}).logical());
  // Blanks are trimmed from both texts of a pair, so " a " matches the plain letter and puts in 1
  // without blanks.
  EXPECT_EQ(call("Y_TRSFFNAME", {text("Xab"), Value::array({Value::array({text(" a "), text(" 1 ")})})}).str(), "X1b");
  // A second argument that is not an array and an array whose elements are not pairs stop with
  // different messages.
  EXPECT_EQ(fatalMessage([] { call("Y_TRSFFNAME", {text("x"), num(1)}); }), "tip parametru eronat in y_TrsfFname()");
  EXPECT_EQ(fatalMessage([] { call("Y_TRSFFNAME", {text("x"), Value::array({num(1)})}); }),
            "parametru eronat in y_TrsfFname()");
}

// Without pairs a name template takes the company's fiscal code from its
// first digit, the working date's year and month and the station.
TEST(Paths, NameTemplateDefaultsToTheCompanyDateAndStation) {
  // The fiscal code starts at its first digit, so "RO 12345" gives 12345 in the name.
  startup::companyCache().companyData = {Value::array({text("COD_FISCAL"), text("RO 12345")})};
  rt::xpr::declarePublic("DATAAPPL", Value::date(rt::xpr::julianFromCivil(2024, 3, 15)));
  ::setenv("STATION", "07", 1);
  EXPECT_EQ(call("Y_TRSFFNAME", {text("Dcifaaaall_ss.xml")}).str(), "D12345202403_07.xml");
  // An empty array counts as no pairs at all, so the defaults still apply.
  EXPECT_EQ(call("Y_TRSFFNAME", {text("cif_aa"), Value::array()}).str(), "12345_24");
  ::unsetenv("STATION");
  // The company cache is shared by the whole process; emptying it keeps this company out of later
  // tests.
  startup::companyCache() = startup::CompanyCache{};
}

TEST(Paths, UtilityFlavourThroughTheFunctions) {
  // This switches the flavour for the whole process. The checks are EXPECT and not ASSERT, so a
  // failed one does not keep the test from reaching the lines that restore it.
  setPathFlavour(kUtilityFlavour);
  EXPECT_EQ(call("Y_ALLF").str(), "*.*");
  EXPECT_EQ(call("Y_DRIVE", {text("C:\\x")}).str(), "C:");
  EXPECT_TRUE(call("Y_RESOURCE", {text("\\\\srv\\share")}).logical());
  EXPECT_EQ(call("Y_TRPATH", {text("a/b")}).str(), "a\\b");
  EXPECT_EQ(call("Y_ADDSL", {text("D:\\x")}).str(), "D:\\x\\");
  // The utility keeps upper case: only a forced call changes the setting.
  EXPECT_EQ(call("Y_SETFILECASE", {num(0)}).num(), kCaseUpper);
  EXPECT_EQ(fileCase(), kCaseUpper);
  // The forced call also answers with the old setting, upper, although the new one is already in
  // force when it returns.
  EXPECT_EQ(call("Y_SETFILECASE", {num(0), Value::logical(true)}).num(), kCaseUpper);
  EXPECT_EQ(fileCase(), kCaseUnchanged);
  // The file case has to be forced back while the utility flavour is still on, as an unforced call
  // would change nothing.
  setFileCase(kCaseUpper, true);
  setPathFlavour(kMainFlavour);
}

TEST(Paths, FileCaseTouchesOnlyTheLastComponent) {
  EXPECT_EQ(fileCase(), kCaseUpper);
  // Directories keep their letters because the system tells upper from lower case: /HOME/ANA would
  // be another directory.
  EXPECT_EQ(systemFileName("/home/Ana/date/cont.dbf"), "/home/Ana/date/CONT.DBF");
  // The function returns the previous setting, so the expected values follow the order of the
  // calls: upper here, then lower.
  EXPECT_EQ(call("Y_SETFILECASE", {num(1)}).num(), kCaseUpper);
  EXPECT_EQ(systemFileName("/Home/X.DBF"), "/Home/x.dbf");
  EXPECT_EQ(call("Y_SETFILECASE", {num(0)}).num(), kCaseLower);
  EXPECT_EQ(systemFileName("/Home/X.dbf"), "/Home/X.dbf");
  call("Y_SETFILECASE");  // default: upper
  EXPECT_EQ(fileCase(), kCaseUpper);
}

TEST(Directories, CreateListAndRights) {
  testsupport::TempDir dir;
  std::string root = dir.path().string();
  std::string deep = root + "/Lucru/an/2024";
  // Lucru and an do not exist yet, so one call has to create all three levels.
  EXPECT_TRUE(call("Y_MD", {Value::text(deep)}).logical());
  EXPECT_TRUE(call("Y_ISDIR", {Value::text(deep)}).logical());
  // The mask leaves out write and execute for others, so those two bits may be either way.
  EXPECT_EQ(readMode(root + "/Lucru") & 0774, 0774);
  EXPECT_EQ(readMode(deep) & 0774, 0774);
  EXPECT_TRUE(call("Y_MD", {Value::text(deep + "/")}).logical());  // already there

  dir.write("Lucru/B.DBF", "12345");
  dir.write("Lucru/a.txt", "1");
  dir.write("Lucru/.ascuns", "");
  ::chmod((root + "/Lucru/a.txt").c_str(), 0600);
  EXPECT_FALSE(call("Y_HFDATTRIB", {Value::text(root + "/Lucru/lipsa")}).logical());
  EXPECT_TRUE(call("Y_HFDATTRIB", {Value::text(root + "/Lucru/a.txt")}).logical());
  EXPECT_EQ(readMode(root + "/Lucru/a.txt"), 0664);  // a file's rights hold no execute bits
  ::chmod((root + "/Lucru/B.DBF").c_str(), 0755);
  EXPECT_TRUE(call("Y_HFDATTRIB", {Value::text(root + "/Lucru/B.DBF")}).logical());
  EXPECT_EQ(readMode(root + "/Lucru/B.DBF"), 0664);
  EXPECT_EQ(call("Y_RATTRIB", {Value::text(root + "/nimic")}).num(), -1);
  // 0640 is an octal literal, so the function receives the mode as an ordinary number, 416.
  EXPECT_EQ(call("Y_CHMOD", {Value::text(root + "/Lucru/a.txt"), num(0640)}).num(), 0);
  EXPECT_EQ(readMode(root + "/Lucru/a.txt"), 0640);

  std::vector<DirEntry> files = listDirectory(root + "/Lucru/*", "");
  // With no attributes asked for, the directory an and the hidden .ascuns are left out.
  ASSERT_EQ(files.size(), 2u);
  // Upper case sorts before lower case here, so B.DBF comes before a.txt.
  EXPECT_EQ(files[0].name, "B.DBF");
  EXPECT_EQ(files[0].sizeBytes, 5);
  EXPECT_EQ(files[0].attributes, "A");
  EXPECT_NE(files[0].date, 0);
  EXPECT_EQ(files[0].time.size(), 8u);
  // D adds the directory and H the hidden file, four in all, so the "." and ".." entries are not
  // reported.
  EXPECT_EQ(listDirectory(root + "/Lucru/*", "DH").size(), 4u);
  EXPECT_EQ(listDirectory(root + "/Lucru/*.DBF", "").size(), 1u);
  // A directory named without a wildcard is listed as an entry itself, not by its contents, and
  // only when D is given.
  EXPECT_EQ(listDirectory(root + "/Lucru/an", "D").size(), 1u);
  EXPECT_TRUE(listDirectory(root + "/Lucru/an", "").empty());
  Value listing = call("Y_DIRECTORY", {Value::text(root + "/Lucru/*.txt")});
  ASSERT_EQ(listing.arr()->size(), 1u);
  EXPECT_EQ((*(*listing.arr())[0].arr())[0].str(), "a.txt");
  EXPECT_EQ((*(*listing.arr())[0].arr())[1].num(), 1);

  std::vector<DirEntry> all = listRecursive(root + "/Lucru");
  std::vector<std::string> names;
  // The temporary root has a different name in each run, so it is cut off before the comparison.
  for (const auto& e : all) names.push_back(e.name.substr(root.size()));
  // Hidden files and directories are included, and a directory comes before what it contains.
  EXPECT_EQ(names, (std::vector<std::string>{"/Lucru/.ascuns", "/Lucru/B.DBF", "/Lucru/a.txt", "/Lucru/an",
                                             "/Lucru/an/2024"}));

  EXPECT_EQ(call("Y_FDEXIST", {Value::text(root + "/Lucru/b.dbf")}).str(), "F");  // file names carry upper case
  EXPECT_EQ(call("Y_FDEXIST", {Value::text(root + "/Lucru/")}).str(), "D");  // directories keep theirs
  EXPECT_EQ(call("Y_FDEXIST", {Value::text(root + "/Lucru/x")}).str(), "");
  EXPECT_EQ(call("Y_FDEXIST", {Value::text(root + "/Lucru/*")}).str(), "");
  // a.txt is found although the file case is upper, so the name is not simply raised as it is for
  // Y_FDEXIST.
  EXPECT_TRUE(call("Y_FILEEX", {Value::text(root + "/Lucru/a.txt")}).logical());
  EXPECT_FALSE(call("Y_FILEEX", {Value::text(root + "/Lucru/an")}).logical());
  EXPECT_TRUE(call("Y_FILEEX", {Value::text(root + "/Lucru/*.DBF")}).logical());

  EXPECT_TRUE(call("Y_COPYFILE", {Value::text(root + "/Lucru/B.DBF"), Value::text(root + "/C.DBF")}).logical());
  EXPECT_EQ(dir.read("C.DBF"), "12345");
  EXPECT_EQ(readMode(root + "/C.DBF"), 0664);
  EXPECT_FALSE(call("Y_COPYFILE", {Value::text(root + "/none"), Value::text(root + "/D.DBF")}).logical());
  EXPECT_TRUE(call("Y_DIRREMOVE", {Value::text(deep)}).logical());
  // The directory is already gone, so removing it again reports failure.
  EXPECT_FALSE(call("Y_DIRREMOVE", {Value::text(deep)}).logical());
}

TEST(Directories, SortingForTheListTable) {
  // After the name come size, date, time and attributes. The dates are day numbers picked so that
  // the time alone would give a wrong order.
  std::vector<DirEntry> e = {{"b.txt", 0, 100, "10:00:00", "A"}, {"A.DBF", 0, 100, "11:00:00", "A"},
                             {"abcdefghij.x", 0, 90, "23:00:00", "A"}, {"a.c", 0, 101, "00:00:01", "A"}};
  std::vector<DirEntry> byDate = e;
  // Newest first: day 101 wins although its time is just after midnight, then 11:00 and 10:00 of
  // day 100, and day 90 last in spite of 23:00.
  sortEntries(byDate, true);
  EXPECT_EQ(byDate[0].name, "a.c");
  EXPECT_EQ(byDate[1].name, "A.DBF");
  EXPECT_EQ(byDate[3].name, "abcdefghij.x");
  std::vector<DirEntry> byName = e;
  sortEntries(byName, false);
  EXPECT_EQ(byName[0].name, "a.c");     // "A        C"
  EXPECT_EQ(byName[1].name, "A.DBF");   // "A        DBF"
  EXPECT_EQ(byName[2].name, "abcdefghij.x");
  std::vector<DirEntry> kept = e;
  // With no order given the entries stay as they came.
  sortEntries(kept, std::nullopt);
  EXPECT_EQ(kept[0].name, "b.txt");
  EXPECT_EQ(structureTableName("/tmp/x", "07"), "/tmp/x/STR07.DBF");
}

// The listing lands in a real table of the session, sorted by the aligned
// name, filtered by the block; the structure table does not stay behind.
TEST(Directories, ListTableThroughTheTableEngine) {
  testsupport::TempDir dir;
  dir.write("B.TXT", "bb");
  dir.write("A.DBF", "a");
  dir.write("C.LOG", "ccc");
  // The table is kept in a second folder, so that it does not turn up in the listing of the first.
  testsupport::TempDir other;
  std::string table = other.file("LISTA");
  // The structure table is made in the session's temporary directory.
  rt::xpr::declarePublic("Y_FILEPATHES", Value::array({Value::text(other.path().string() + "/")}));
  rt::xpr::declarePublic("FIL_TMP", num(1));
  // The first argument picks the step, and the steps build on one another: 1 creates the table, 2
  // fills it, 3 removes it.
  ASSERT_TRUE(call("Y_DIRDBF", {num(1), Value::text(table)}).logical());
  EXPECT_TRUE(std::filesystem::exists(table + ".DBF"));
  // The block is given one entry as an array with the name in front; entries for which it answers
  // false are left out of the table.
  auto keepNotLog = rt::xpr::makeNativeBlock([](std::span<const Value> a) {
    return Value::logical((*a[0].arr())[0].str().find(".LOG") == std::string::npos);
  });
  ASSERT_TRUE(call("Y_DIRDBF", {num(2), Value::text(dir.file("*")), Value::logical(false), Value::logical(false), Value(),
                                Value::block(keepNotLog)})
                  .logical());
  rt::dbf::Table* t = startup::areas().table();
  ASSERT_NE(t, nullptr);
  std::vector<std::string> names;
  for (t->goTop(); !t->eof(); t->skip()) {
    names.emplace_back(t->getString(1));
    EXPECT_EQ(t->field(4).name, "MSIZE");
  }
  // The name field has a fixed width of 12, so shorter names come back with blanks at the end.
  EXPECT_EQ(names, (std::vector<std::string>{"A.DBF       ", "B.TXT       "}));
  t->goTop();
  EXPECT_EQ(t->getNumber(4), 1);
  EXPECT_TRUE(call("Y_DIRDBF", {num(3)}).logical());
  EXPECT_FALSE(std::filesystem::exists(table + ".DBF"));
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().rfind("STR", 0), std::string::npos);
}

TEST(Directories, PushPopAndChange) {
  testsupport::TempDir dir;
  // currentDirectory() leaves out the leading slash, so it is added for the comparisons.
  std::string start = "/" + currentDirectory();
  // Nothing has been pushed yet, so there is no directory to go back to.
  EXPECT_FALSE(call("Y_POPD").logical());
  EXPECT_TRUE(call("Y_PUSHD", {Value::text(dir.path().string())}).logical());
  // The system reports the current directory with links resolved, so the temporary path has to be
  // resolved too.
  EXPECT_EQ("/" + currentDirectory(), std::filesystem::canonical(dir.path()).string());
  // A failed push must leave nothing behind: the pop that follows still has to return to the
  // starting directory.
  EXPECT_FALSE(call("Y_PUSHD", {text("/no/such/dir")}).logical());
  EXPECT_TRUE(call("Y_POPD").logical());
  EXPECT_EQ("/" + currentDirectory(), start);
  // A missing directory answers 2, while an argument that is not text answers -1.
  EXPECT_EQ(call("Y_DIRCHANGE", {text("/no/such/dir")}).num(), 2);
  EXPECT_EQ(call("Y_DIRCHANGE", {num(1)}).num(), -1);
  EXPECT_EQ(call("Y_DISKCHANGE", {text("/x")}).num(), -1);
}

TEST(Directories, FileOnPath) {
  testsupport::TempDir dir;
  std::string root = dir.path().string();
  dir.write("bin2/prog", "");
  // bin1 is never created, so a directory missing from the list is passed over and the search goes
  // on to bin2.
  EXPECT_EQ(findOnPath("prog", root + "/bin1:" + root + "/bin2", ':'), root + "/bin2/prog");
  EXPECT_EQ(findOnPath("nimic", root + "/bin2", ':'), "");
  // A name that already holds a directory is checked directly, so the empty list does not matter.
  EXPECT_EQ(findOnPath(root + "/bin2/prog", "", ':'), root + "/bin2/prog");
  // The program's PATH comes back after: later tests run real programs.
  const char* was = std::getenv("PATH");
  // The value is copied because setenv may make the pointer from getenv invalid.
  const std::string saved = was ? was : "";
  ::setenv("PATH", (root + "/bin2").c_str(), 1);
  EXPECT_EQ(call("Y_FILEONPATH", {text("prog")}).str(), root + "/bin2/prog");
  if (was) ::setenv("PATH", saved.c_str(), 1);
  else ::unsetenv("PATH");
}

TEST(Printers, ListFromTheBridge) {
  // \x1A is the old DOS end-of-file mark; it must not become a third row.
  auto rows = parsePrinterList("HP;x;LOCAL;y;D\r\nXerox;a;NETWORK;b;\r\n\x1A");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][0], "Xerox");
  EXPECT_TRUE(parsePrinterList("HP;x;LOCAL;y;D\r\nBad;1;2;3\r\n").empty());  // four columns empty the list

  testsupport::TempDir dir;
  dir.write("PRINTR07.TXT", "HP;x;LOCAL;y;\r\nXerox;a;NETWORK;b;D\r\nLex;c;local2;d;\r\n");
  ::setenv("STATION", "07", 1);
  // Position 2 picks the second folder, the one where PRINTR07.TXT was written; the number in that
  // file name is the station.
  rt::xpr::declarePublic("Y_FILEPATHES", Value::array({text("/x/"), Value::text(dir.path().string() + "/")}));
  rt::xpr::declarePublic("FIL_TMP", num(2));
  // The list is kept once it has been read, so it is dropped here to make the calls below read
  // this file.
  resetPrinterList();
  // The D in the fifth column marks the default printer.
  EXPECT_EQ(call("GETDEFAULTPRINTER").str(), "Xerox");
  Value names = call("GETPRINTERS");
  ASSERT_EQ(names.arr()->size(), 3u);
  // With both flags set the result is the local printers as rows instead of names. The type local2
  // counts as local, so Lex is kept and Xerox is left out.
  Value local = call("GETPRINTERS", {Value::logical(true), Value::logical(true)});
  ASSERT_EQ(local.arr()->size(), 2u);
  EXPECT_EQ((*(*local.arr())[1].arr())[0].str(), "Lex");
  // The default mark is not passed on: five columns in the file become four in the row.
  EXPECT_EQ((*(*local.arr())[1].arr()).size(), 4u);
  ::unsetenv("STATION");
}

}  // namespace
}  // namespace tools
