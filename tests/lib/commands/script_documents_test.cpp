// A script reaching the documents, web, language and code-page functions by
// name: it fetches a feed from a local server, walks its elements, takes the
// text of a page and writes in a chosen language.
#include <gtest/gtest.h>

#include <cstdlib>

#include "lib/commands/commands_fixture.hpp"
#include "support/http_server.hpp"

namespace {

using cmdtest::crlf;
using rt::xpr::Value;

class ScriptDocumentsTest : public cmdtest::CommandsTest {};

TEST_F(ScriptDocumentsTest, AScriptCallsEachFamilyByName) {
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  testsupport::HttpServer server(std::map<std::string, std::string>{
      {"/curs.xml", "<DataSet><Rate currency='EUR'>4.97</Rate><Rate currency='USD'>4.55</Rate></DataSet>"}});
  rt::xpr::declarePublic("ADR", Value::text(server.address("/curs.xml")));
  const std::string script =
      "DOC := XMLPARSE(HTTPGET(ADR, 10))\n"
      "IT := XMLITER(DOC, 'Rate')\n"
      "R := XMLNEXT(IT)\n"
      "#WHILE VALTYPE(R) == 'O'\n"
      "OUT += XMLATTR(R, 'currency') + '=' + XMLVALUE(R) + ' '\n"
      "R := XMLNEXT(IT)\n"
      "#ENDDO\n"
      "N := XMLADD(XMLROOT(DOC), 'Nota', 'ok')\n"
      "OUT += XMLNAME(XMLPARENT(N)) + ' ' + HTTPERROR()\n"
      "OUT += '|' + STRTRAN(HTMLTOTEXT('<p>a</p><script>x()</script><p>b</p>'), CHR(13) + CHR(10), '/')\n"
      "OUT += '|' + LANGSELECT('EN') + ' ' + LANGMSG(2) + ' ' + LANGSELECT('RO')\n"
      "OUT += '|' + CPTRANSLATE(CHR(199), '852', '1250')\n"
      "OUT += '|' + VALTYPE(HTTPGET('ftp://127.0.0.1/x'))";
  std::string rc;
  ASSERT_TRUE(commands::prgExec(crlf(script), &rc)) << out();
  EXPECT_EQ(out(), "EUR=4.97 USD=4.55 DataSet |a/b|RO February EN|\xE3|U");
}

}  // namespace
