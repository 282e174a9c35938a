// XML and HTML documents as scripts hold them: a document built, written,
// read back and walked; elements edited and removed while the script still
// holds them; parsing that reaches no file or network; the text of a page.
#include "tools/xmldoc.hpp"

#include <gtest/gtest.h>

#include "lib/tools/tools_calls.hpp"
#include "support/tempdir.hpp"

namespace {

using rt::xpr::Value;
using toolstest::call;
using toolstest::errorCodeOf;
using toolstest::num;
using toolstest::text;

std::string str(const Value& v) { return v.isText() ? v.str() : "<" + std::string(1, v.typeLetter()) + ">"; }

// "name=value" of every element an iterator gives, in order.
std::string walk(const Value& iter) {
  std::string out;
  for (Value n = call("XMLNEXT", {iter}); !n.isNil(); n = call("XMLNEXT", {iter})) {
    if (!out.empty()) out += ' ';
    out += str(call("XMLNAME", {n})) + "=" + str(call("XMLVALUE", {n}));
  }
  return out;
}

TEST(XmlDocuments, BuiltWrittenReadBackAndWalked) {
  testsupport::TempDir dir;
  Value doc = call("XMLNEW", {text("factura")});
  Value root = call("XMLROOT", {doc});
  call("XMLATTR", {root, text("numar"), text("F<1>&\"2\"")});
  // Code page 852 texts: "\xC7" is a-breve, "\xAD" s-cedilla.
  Value l1 = call("XMLADD", {root, text("linie"),
                             text("Pl\xC7ti & \xAD"
                                  "coli")});
  call("XMLATTR", {l1, text("cant"), text("2")});
  Value l2 = call("XMLADD", {root, text("linie"), text("a<b")});
  call("XMLADD", {l2, text("nota"), text("n")});
  call("XMLADD", {root, text("total"), text("10")});

  const std::string xml = call("XMLTEXT", {doc}).str();
  EXPECT_NE(xml.find("encoding=\"UTF-8\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("Pl\xC4\x83ti &amp; \xC5\x9F"
                     "coli"),
            std::string::npos)
      << xml;  // UTF-8 in the file
  EXPECT_NE(xml.find("a&lt;b"), std::string::npos) << xml;

  ASSERT_TRUE(call("XMLSAVE", {doc, text(dir.file("F.XML").c_str())}).logical());
  Value back = call("XMLLOAD", {text(dir.file("F.XML").c_str())});
  ASSERT_EQ(back.typeLetter(), 'O') << str(call("XMLERROR"));
  Value r = call("XMLROOT", {back});
  EXPECT_EQ(str(call("XMLATTR", {r, text("numar")})), "F<1>&\"2\"");
  EXPECT_TRUE(call("XMLATTR", {r, text("lipsa")}).isNil());

  // The document built walks from its root; the one read back keeps the
  // indentation between elements as text of the root, so it walks below it.
  EXPECT_EQ(walk(call("XMLITER", {doc})),
            "factura=Pl\xC7ti & \xAD"
            "colia<bn10 linie=Pl\xC7ti & \xAD"
            "coli linie=a<bn nota=n total=10");
  EXPECT_EQ(walk(call("XMLITER", {r})),
            "linie=Pl\xC7ti & \xAD"
            "coli linie=a<bn nota=n total=10");
  EXPECT_EQ(walk(call("XMLITER", {back, text("linie")})),
            "linie=Pl\xC7ti & \xAD"
            "coli linie=a<bn");
  Value lines = call("XMLCHILDREN", {r, text("linie")});
  ASSERT_EQ(lines.arr()->size(), 2u);
  Value attrs = call("XMLATTRS", {(*lines.arr())[0]});
  ASSERT_EQ(attrs.arr()->size(), 1u);
  EXPECT_EQ(str((*(*attrs.arr())[0].arr())[0]) + "=" + str((*(*attrs.arr())[0].arr())[1]), "cant=2");
  EXPECT_EQ(call("XMLCHILDREN", {r}).arr()->size(), 3u);
  EXPECT_EQ(str(call("XMLNAME", {call("XMLPARENT", {(*lines.arr())[1]})})), "factura");
  EXPECT_TRUE(call("XMLPARENT", {r}).isNil());
  // The same text parsed from memory gives the same document.
  EXPECT_EQ(call("XMLTEXT", {call("XMLPARSE", {text(xml.c_str())})}).str(), xml);
}

TEST(XmlDocuments, ElementsHeldByAScriptOutliveTheirRemoval) {
  Value doc = call("XMLPARSE", {text("<a><b><c>x</c></b><d>y</d></a>")});
  Value root = call("XMLROOT", {doc});
  Value iter = call("XMLITER", {doc});
  Value b = call("XMLNEXT", {call("XMLITER", {root, text("b")})});
  Value c = call("XMLNEXT", {call("XMLITER", {root, text("c")})});
  EXPECT_EQ(str(call("XMLNAME", {call("XMLNEXT", {iter})})), "a");
  EXPECT_EQ(str(call("XMLNAME", {call("XMLNEXT", {iter})})), "b");
  // The content of b replaced, then b removed: c and b stay readable.
  EXPECT_EQ(str(call("XMLVALUE", {b, text("nou")})), "x");
  EXPECT_EQ(str(call("XMLVALUE", {c})), "x");
  EXPECT_TRUE(call("XMLDELETE", {b}).logical());
  EXPECT_FALSE(call("XMLDELETE", {b}).logical());
  EXPECT_EQ(str(call("XMLVALUE", {b})), "nou");
  EXPECT_TRUE(call("XMLPARENT", {c}).isNil());
  EXPECT_EQ(call("XMLTEXT", {root}).str(), "<a>\n  <d>y</d>\n</a>");
  // The iterator stood on b: its walk ends there, without harm.
  EXPECT_TRUE(call("XMLNEXT", {iter}).isNil());
  EXPECT_TRUE(call("XMLNEXT", {iter}).isNil());
  // The document goes with its last holder, the removed elements with it.
  doc = Value();
  root = Value();
  EXPECT_EQ(str(call("XMLNAME", {call("XMLADD", {c, text("e")})})), "e");
}

TEST(XmlDocuments, ParsingReachesNoFileAndSaysWhatFailed) {
  testsupport::TempDir dir;
  const std::string secret = dir.write("SECRET.TXT", "parola");
  Value doc =
      call("XMLPARSE", {text(("<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret + "\">]><r>[&x;]</r>").c_str())});
  ASSERT_EQ(doc.typeLetter(), 'O') << str(call("XMLERROR"));
  EXPECT_EQ(str(call("XMLVALUE", {call("XMLROOT", {doc})})), "[]");
  EXPECT_EQ(call("XMLTEXT", {doc}).str().find("parola"), std::string::npos);
  // An external DTD is not read either.
  dir.write("R.DTD", "<!ENTITY y \"din dtd\">");
  doc = call("XMLPARSE", {text(("<!DOCTYPE r SYSTEM \"" + dir.file("R.DTD") + "\"><r>&y;</r>").c_str())});
  if (doc.isObject()) {
    EXPECT_EQ(str(call("XMLVALUE", {call("XMLROOT", {doc})})).find("din dtd"), std::string::npos);
  }

  EXPECT_TRUE(call("XMLPARSE", {text("<a><b></a>")}).isNil());
  EXPECT_NE(str(call("XMLERROR")).find("linia 1"), std::string::npos) << str(call("XMLERROR"));
  EXPECT_TRUE(call("XMLPARSE", {text("")}).isNil());
  EXPECT_TRUE(call("XMLLOAD", {text(dir.file("LIPSA.XML").c_str())}).isNil());
  EXPECT_NE(str(call("XMLERROR")).find("LIPSA.XML"), std::string::npos);
  EXPECT_TRUE(call("XMLPARSE", {text("<ok/>")}).isObject());
  EXPECT_EQ(str(call("XMLERROR")), "");
}

TEST(XmlDocuments, WrongArgumentsAreArgumentErrors) {
  Value doc = call("XMLPARSE", {text("<a/>")});
  Value root = call("XMLROOT", {doc});
  struct Case {
    const char* name;
    std::vector<Value> args;
  };
  const Case cases[] = {
      {"XMLNAME", {doc}},
      {"XMLNAME", {num(5)}},
      {"XMLROOT", {root}},
      {"XMLNEXT", {root}},
      {"XMLADD", {root, text("1nu")}},
      {"XMLADD", {root, text("")}},
      {"XMLATTR", {root, text("a b"), text("v")}},
      {"XMLNEW", {text("<x>")}},
      {"XMLPARSE", {Value()}},
      {"XMLSAVE", {root, text("/tmp/x.xml")}},
      {"HTMLTOTEXT", {root}},
  };
  for (const Case& c : cases) EXPECT_EQ(errorCodeOf(c.name, c.args), rt::xpr::kGenArgument) << c.name;
}

TEST(HtmlDocuments, ThePageTextAsAReaderSeesIt) {
  const std::string page =
      "<html><head><title>Titlu</title><style>p{color:red}</style></head>\n"
      "<body><script>alert('x')</script><h1>Curs   valutar</h1>\n"
      "<p>Pre&#355;:&nbsp;5 lei &amp; TVA &lt;19%&gt;</p>\n"
      "<table><tr><td>EUR</td><td>4,97</td></tr><tr><td>USD</td><td>4,55</td></tr></table>"
      "<div>a<br>b<br><br>c</div><p></p><p>  \n </p><pre>x  y\n z</pre><!-- ascuns --></body></html>";
  EXPECT_EQ(tools::htmlToText(page),
            "Curs valutar\r\nPre\xEE: 5 lei & TVA <19%>\r\nEUR 4,97\r\nUSD 4,55\r\na\r\nb\r\n\r\nc\r\nx  y\r\n z");
  EXPECT_EQ(str(call("HTMLTOTEXT", {text(page.c_str())})), tools::htmlToText(page));
  // A page written in Windows 1250 and said so by the caller.
  EXPECT_EQ(str(call("HTMLTOTEXT", {text("<p>\xE3</p>"), text("windows-1250")})), "\xC7");
  EXPECT_EQ(str(call("HTMLTOTEXT", {text("")})), "");

  // The parsed page is walked like any document.
  Value doc = call("HTMLPARSE", {text("<p>Vezi <a href='/x?a=1&amp;b=2'>aici</a> si <A HREF=y>acolo</A>")});
  std::string links;
  Value it = call("XMLITER", {doc, text("a")});
  for (Value a = call("XMLNEXT", {it}); !a.isNil(); a = call("XMLNEXT", {it}))
    links += str(call("XMLATTR", {a, text("href")})) + ";";
  EXPECT_EQ(links, "/x?a=1&b=2;y;");
  EXPECT_EQ(str(call("HTMLTOTEXT", {doc})), "Vezi aici si acolo");
}

}  // namespace
