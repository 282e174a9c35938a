// The maintenance utility yTAVRINU on a copy of the demo database: the
// shipped description pack installed without a dialogue ("/u", started in
// the database directory, whose TMP/TMPB holds the pack TAV), read back with
// an outside DBF reader, and refused the second time; a wrong option.
#include <gtest/gtest.h>

#include "e2e/e2e_user.hpp"

using testsupport::TempDir;

namespace {

// The records of a table as "FIELD=value|..." lines (blanks trimmed, empty
// fields and NB_UPD left out), only those whose first field begins with one
// of the prefixes, fields limited to `fields` when given.
std::string readBack(const std::string& file, const std::string& prefixes, const std::string& fields = "") {
  std::string script =
      "import dbf\n"
      "t = dbf.Table('" + file + "')\n"
      "t.open()\n"
      "want = '" + fields + "'.split()\n"
      "for r in t:\n"
      "    if dbf.is_deleted(r) or not r[0].strip() or r[0][0] not in '" + prefixes + "': continue\n"
      "    out = []\n"
      "    for n in t.field_names:\n"
      "        if n.upper() == 'NB_UPD' or (want and n.upper() not in want): continue\n"
      "        s = str(r[n]).strip()\n"
      "        if s not in ('', 'None'): out.append(n.upper() + '=' + s)\n"
      "    print('|'.join(out))\n";
  return e2e::runPython(script);
}

// yTAVRINU db arg, started in the database directory; its output and code.
std::string runUtility(const std::string& db, const std::string& arg, int* status) {
  return testsupport::runCommand({"/usr/bin/env", "-C", db, YTAV_BIN_DIR "/yTAVRINU", db, arg}, status);
}

}  // namespace

TEST(UtilityE2E, InstallsTheShippedPackOnceAndRefusesItTheSecondTime) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());

  int status = -1;
  std::string out = runUtility(db, "/u", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(" sfirsit : "), std::string::npos) << out;

  // Group A is new; group B already had every label of the pack's group B.
  EXPECT_EQ(readBack(db + "/GRUPDEF.DBF", "AB"),
            "COD=B|DENUMIRE=Bilant si cont de profit si pierdere|CP01=An precedent|CP02=An curent|"
            "CP03=Trimestrul I|CP04=Inceput an\n"
            "COD=A|DENUMIRE=Analize de echilibru|CP01=An curent|CP02=Inceput an\n");
  EXPECT_EQ(readBack(db + "/SITDEF.DBF", "AB", "COD DENUM"),
            "COD=B001|DENUM=Bilant prescurtat\n"
            "COD=B002|DENUM=Contul de profit si pierdere\n"
            "COD=B003|DENUM=Bilant prescurtat in mii lei\n"
            "COD=A001|DENUM=Active circulante\n"
            "COD=B004|DENUM=Bilant prescurtat in mii lei (pachet)\n");
  EXPECT_EQ(readBack(db + "/RINDEF.DBF", "A", "CODS CODR CODA PRIM"),
            "CODS=A001|CODR=0000\n"
            "CODS=A001|CODR=0040|CODA=R0040|PRIM=00\n"
            "CODS=A001|CODR=0050|CODA=R0050|PRIM=00\n"
            "CODS=A001|CODR=0060|CODA=R0060|PRIM=00\n"
            "CODS=A001|CODR=0070|CODA=R0070|PRIM=11\n");
  EXPECT_EQ(readBack(db + "/CORDEF.DBF", "A", "CODS CODC ST REL DR"),
            "CODS=A001|CODC=C001|ST=rd 0070|REL==|DR=rd 0040 + rd 0050 + rd 0060\n");
  int b004Rows = 0;
  for (size_t at = 0; (at = readBack(db + "/RINDEF.DBF", "B", "CODS").find("B004", at)) != std::string::npos; ++at)
    ++b004Rows;
  EXPECT_EQ(b004Rows, 17);

  // The indexes followed the appends.
  for (const char* t : {"GRUPDEF", "SITDEF", "RINDEF", "CORDEF"}) {
    std::string check = testsupport::runCommand(
        {YTAV_BIN_DIR "/dbftool", "check", db + "/" + t + ".DBF", db + "/" + t + ".NTX"}, &status);
    EXPECT_EQ(status, 0) << check;
  }

  // The second run finds A001 in the database and installs nothing.
  std::string before = readBack(db + "/SITDEF.DBF", "AB", "COD");
  out = runUtility(db, "/U", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("EROARE: Situatia A001 exista in BD !"), std::string::npos) << out;
  EXPECT_EQ(readBack(db + "/SITDEF.DBF", "AB", "COD"), before);
}

TEST(UtilityE2E, WithoutAPackOrWithAWrongOptionNothingChanges) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  std::filesystem::remove_all(db + "/TMP/TMPB");
  int status = -1;
  std::string out = runUtility(db, "/u", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Pachetul TAV nu exista"), std::string::npos) << out;
  out = runUtility(db, "/x", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("EROARE: Optiune invalida: /x"), std::string::npos) << out;
  EXPECT_EQ(readBack(db + "/SITDEF.DBF", "A", "COD"), "");
}
