// The exchange-rate tests: the demo's library and catalogue tables built by
// demobuild into a temporary database, started on the headless console, with
// a general command GETWEB that "downloads" by copying the file of the same
// name from a local folder (WEBDIR), so the bank's feeds are fixture files.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/registerall.hpp"
#include "tables/xaccesb.hpp"
#include "catalogues/bnrcurs.hpp"
#include "startup/ysubmemo.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/memvar.hpp"
#include "tests/lib/startup/startup_fixture.hpp"
#include "support/tmux_runner.hpp"
#include "support/tempdir.hpp"
#include "ui/ymes.hpp"

namespace bnrtest {

using rt::xpr::Value;

inline std::filesystem::path feedsDir() { return std::filesystem::path(YTAV_SOURCE_DIR) / "tests/lib/catalogues/bnr"; }

inline std::int32_t day(int y, int m, int d) { return rt::xpr::julianFromCivil(y, m, d); }

// A csch row as another program reads it.
struct RateRow {
  std::string currency;
  std::int32_t date;
  double curs, cursrev;
  int nbUpd;
  bool operator==(const RateRow&) const = default;
};

class BankWorld : public starttest::World {
 protected:
  // withGetweb: the database defines the GETWEB command.
  void build(bool withGetweb = true) {
    app::RegisterAll();
    startup::useTestEndHooks(&out_);
    std::filesystem::path src = source_.path();
    for (const char* f : {"FILES.txt", "library.txt", "catalogues.txt"})
      std::filesystem::copy_file(std::filesystem::path(YTAV_SOURCE_DIR) / "demo" / f, src / f);
    source_.write("commands.txt",
                  "table GCMD.DBF\nfield COD C 6\nfield NUME C 30\nfield APLIC C 10\nfield EXPL1 C 50\n"
                  "field EXPL2 C 50\nfield EXPL3 C 50\nfield EXPL4 C 50\nfield DESCH L 1\nfield CMD M 10\n"
                  "field NB_UPD N 3\nindex GCMD.NTX COD\n" +
                      std::string(withGetweb ? "rec COD=GETWEB|NUME=Preluare de pe web|DESCH=T|"
                                               "CMD=Y_COPYFILE(WEBDIR + SUBSTR(PGETWEB[1], RAT('/', PGETWEB[1]) + 1), "
                                               "PGETWEB[2])\n"
                                             : ""));
    int status = -1;
    std::string out = testsupport::runCommand({YTAV_BIN_DIR "/demobuild", src.string(), dir_.path().string()}, &status);
    ASSERT_EQ(status, 0) << out;
    for (const auto& e : std::filesystem::directory_iterator(feedsDir()))
      std::filesystem::copy_file(e.path(), web_.path() / e.path().filename());
    ASSERT_EQ(begin(), -1) << out_;
    rt::xpr::settings().exclusive = false;
    scope_->declare("WEBDIR", Value::text(web_.path().string() + "/"));
    scope_->declare("CERR", Value::text(""));
    scope_->declare("DFOUND", Value::date(0));
    scope_->declare("DMIN", Value::date(0));
    scope_->declare("DPUB", Value::date(0));
    save_ = Value::array();
    ASSERT_TRUE(startup::Y_USEALIAS({"csch", "dict"}, save_.arr()));
    startup::areas().select("csch");
  }

  static Value eval(const std::string& text) { return rt::xpr::Expression::compile(text).eval(); }
  static std::string var(const char* name) {
    rt::xpr::VarCell c = rt::xpr::findVariable(name);
    return c && c->isText() ? c->str() : std::string();
  }
  static std::int32_t dateVar(const char* name) {
    rt::xpr::VarCell c = rt::xpr::findVariable(name);
    return c && c->isDate() ? c->julian() : -1;
  }

  // The parameter text of the state record.
  void setParams(const std::string& text) { starttest::writeParamText(db(), text); }

  // A row written as the screen would, before an import.
  void addRow(const std::string& currency, std::int32_t date, double curs, double cursrev) {
    rt::dbf::Table* t = startup::areas().byAlias("csch");
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->putString(t->fieldPos("MONEDA"), currency).ok());
    ASSERT_TRUE(t->putDate(t->fieldPos("DATAC"), date).ok());
    ASSERT_TRUE(t->putNumber(t->fieldPos("CURS"), curs).ok());
    ASSERT_TRUE(t->putNumber(t->fieldPos("CURSREV"), cursrev).ok());
    ASSERT_TRUE(startup::areas().commitAll().ok());
    ASSERT_TRUE(t->unlock().ok());
  }

  // Every live row of a currency dated in [from, to], as the file holds it.
  std::vector<RateRow> rows(const std::string& currency, std::int32_t from, std::int32_t to) {
    std::unique_ptr<rt::dbf::Table> t;
    rt::dbf::OpenOptions o;
    EXPECT_TRUE(rt::dbf::Table::Open(db() + "CSCH.DBF", o, &t).ok());
    std::vector<RateRow> out;
    for (std::uint32_t n = 1; t && n <= t->recCount(); ++n) {
      t->goTo(n);
      const std::int32_t d = t->getDate(t->fieldPos("DATAC"));
      if (t->deleted() || std::string(t->getString(t->fieldPos("MONEDA"))) != currency || d < from || d > to) continue;
      out.push_back({currency, d, t->getNumber(t->fieldPos("CURS")), t->getNumber(t->fieldPos("CURSREV")),
                     static_cast<int>(t->getNumber(t->fieldPos("NB_UPD")))});
    }
    std::sort(out.begin(), out.end(), [](const RateRow& a, const RateRow& b) { return a.date < b.date; });
    if (t) {
      EXPECT_TRUE(t->close().ok());
    }
    return out;
  }

  static std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> out;
    for (std::size_t at = 0; at < all.size();) {
      std::size_t end = all.find("\r\n", at);
      if (end == std::string::npos) {
        out.push_back(all.substr(at));
        break;
      }
      out.push_back(all.substr(at, end - at));
      at = end + 2;
    }
    return out;
  }
  static std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  testsupport::TempDir source_;
  testsupport::TempDir web_;
  Value save_;
};

}  // namespace bnrtest
