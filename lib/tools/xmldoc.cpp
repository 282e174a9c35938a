#include "tools/xmldoc.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "runtime/term/cp852.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "tools/tools_int.hpp"

namespace tools {

namespace {

using rt::xpr::Args;
using rt::xpr::Object;
using rt::xpr::Value;
using rt::xpr::ValueVector;

// No network, no DTD, no entity substitution (so no external entity is ever
// read), and no messages on the terminal: the error is kept for XMLERROR().
constexpr int kXmlOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
constexpr int kHtmlOptions = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER;

std::string lastError;

const xmlChar* xc(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
std::string utf8(std::string_view cp852) { return rt::term::cp852ToUtf8(cp852); }
std::string cp852(const xmlChar* text) {
  return text ? rt::term::utf8ToCp852(reinterpret_cast<const char*>(text)) : std::string();
}
// A string libxml2 handed over, freed here.
std::string takeCp852(xmlChar* text) {
  std::string s = cp852(text);
  xmlFree(text);
  return s;
}

class XmlDoc final : public Object {
 public:
  XmlDoc(xmlDocPtr doc, bool html) : doc_(doc), html_(html) {}
  ~XmlDoc() override {
    // Removed elements first: they share the document's dictionary of names.
    for (xmlNodePtr n : removed_) xmlFreeNode(n);
    xmlFreeDoc(doc_);
  }
  XmlDoc(const XmlDoc&) = delete;
  XmlDoc& operator=(const XmlDoc&) = delete;

  std::string_view className() const override { return "XMLDOC"; }
  bool getMember(std::string_view, Value&) const override { return false; }
  bool setMember(std::string_view, const Value&) override { return false; }

  xmlDocPtr doc() const { return doc_; }
  bool html() const { return html_; }
  // Takes `node` out of the tree; it is freed with the document, since the
  // script may still hold it or an element below it.
  void remove(xmlNodePtr node) {
    xmlUnlinkNode(node);
    removed_.push_back(node);
  }

 private:
  xmlDocPtr doc_;
  bool html_;
  std::vector<xmlNodePtr> removed_;
};
using DocPtr = std::shared_ptr<XmlDoc>;

class XmlNode final : public Object {
 public:
  XmlNode(DocPtr doc, xmlNodePtr node) : doc_(std::move(doc)), node_(node) {}
  std::string_view className() const override { return "XMLNODE"; }
  bool getMember(std::string_view, Value&) const override { return false; }
  bool setMember(std::string_view, const Value&) override { return false; }

  const DocPtr& doc() const { return doc_; }
  xmlNodePtr node() const { return node_; }

 private:
  DocPtr doc_;
  xmlNodePtr node_;
};

Value nodeValue(const DocPtr& doc, xmlNodePtr node) {
  return node ? Value::object(std::make_shared<XmlNode>(doc, node)) : Value();
}

// The next node after `n` in document order, not leaving `top`. Only
// elements and the document are entered: an entity reference's children
// belong to the entity's declaration, not to this part of the tree.
xmlNodePtr stepWithin(xmlNodePtr top, xmlNodePtr n) {
  const bool enter = n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE;
  if (enter && n->children) return n->children;
  while (n && n != top) {
    if (n->next) return n->next;
    n = n->parent;
  }
  return nullptr;
}

// Walks the elements below a document or an element, in document order,
// optionally only those of one name. A removed element ends the walk where
// it stood.
class XmlIter final : public Object {
 public:
  XmlIter(DocPtr doc, xmlNodePtr top, std::string name)
      : doc_(std::move(doc)), top_(top), at_(top), name_(std::move(name)) {}
  std::string_view className() const override { return "XMLITER"; }
  bool getMember(std::string_view, Value&) const override { return false; }
  bool setMember(std::string_view, const Value&) override { return false; }

  Value next() {
    while (at_) {
      at_ = stepWithin(top_, at_);
      if (at_ && at_->type == XML_ELEMENT_NODE && (name_.empty() || xmlStrEqual(at_->name, xc(name_))))
        return nodeValue(doc_, at_);
    }
    return Value();
  }

 private:
  DocPtr doc_;
  xmlNodePtr top_;
  xmlNodePtr at_;  // nullptr once the walk is over
  std::string name_;
};

// ---------------------------------------------------------------- arguments
DocPtr docArg(Args& args, int argNo) {
  const Value& v = args[argNo];
  if (v.isObject())
    if (auto d = std::dynamic_pointer_cast<XmlDoc>(v.obj())) return d;
  args.throwArgError(argNo);
}

std::shared_ptr<XmlNode> nodeArg(Args& args, int argNo) {
  const Value& v = args[argNo];
  if (v.isObject())
    if (auto n = std::dynamic_pointer_cast<XmlNode>(v.obj())) return n;
  args.throwArgError(argNo);
}

// A document or an element: the document and the node to start from.
std::pair<DocPtr, xmlNodePtr> docOrNodeArg(Args& args, int argNo) {
  const Value& v = args[argNo];
  if (v.isObject()) {
    if (auto d = std::dynamic_pointer_cast<XmlDoc>(v.obj())) return {d, reinterpret_cast<xmlNodePtr>(d->doc())};
    if (auto n = std::dynamic_pointer_cast<XmlNode>(v.obj())) return {n->doc(), n->node()};
  }
  args.throwArgError(argNo);
}

// An element or attribute name, in UTF-8; an argument error when it is not
// a valid XML name.
std::string nameArg(Args& args, int argNo) {
  std::string name = utf8(args.text(argNo));
  if (name.empty() || xmlValidateName(xc(name), 0) != 0) args.throwArgError(argNo);
  return name;
}

// Bytes of a whole document; libxml2 takes at most INT_MAX of them.
int sizeOf(Args& args, int argNo, const std::string& text) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) args.throwArgError(argNo);
  return static_cast<int>(text.size());
}

std::string parseMessage(xmlParserCtxtPtr ctxt) {
  const xmlError* e = ctxt ? xmlCtxtGetLastError(ctxt) : nullptr;
  if (!e || !e->message) return "Document XML eronat";
  std::string message = rt::xpr::trimBoth(e->message, " \t\r\n");
  return "Document XML eronat, linia " + std::to_string(e->line) + ": " + message;
}

Value parseXml(Args& args, const std::string& text, int argNo) {
  const int size = sizeOf(args, argNo, text);
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    lastError = "Memorie insuficienta";
    return Value();
  }
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, text.data(), size, "document.xml", nullptr, kXmlOptions);
  lastError = doc ? std::string() : parseMessage(ctxt);
  xmlFreeParserCtxt(ctxt);
  if (!doc) return Value();
  return Value::object(std::make_shared<XmlDoc>(doc, false));
}

xmlDocPtr parseHtml(const std::string& text, const std::string& encoding) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
  return htmlReadMemory(text.data(), static_cast<int>(text.size()), "page.html",
                        encoding.empty() ? nullptr : encoding.c_str(), kHtmlOptions);
}

// The whole document in its own encoding; an element's markup in UTF-8.
std::string serialize(const XmlDoc& d, xmlNodePtr node) {
  std::string out;
  if (node == reinterpret_cast<xmlNodePtr>(d.doc())) {
    xmlChar* mem = nullptr;
    int size = 0;
    if (d.html()) {
      htmlDocDumpMemoryFormat(d.doc(), &mem, &size, 1);
    } else {
      const char* encoding = d.doc()->encoding ? reinterpret_cast<const char*>(d.doc()->encoding) : "UTF-8";
      xmlDocDumpFormatMemoryEnc(d.doc(), &mem, &size, encoding, 1);
    }
    if (mem) out.assign(reinterpret_cast<const char*>(mem), static_cast<std::size_t>(size));
    xmlFree(mem);
    return out;
  }
  xmlBufferPtr buf = xmlBufferCreate();
  if (!buf) return out;
  if (d.html()) htmlNodeDump(buf, d.doc(), node);
  else xmlNodeDump(buf, d.doc(), node, 0, 1);
  out.assign(reinterpret_cast<const char*>(xmlBufferContent(buf)), static_cast<std::size_t>(xmlBufferLength(buf)));
  xmlBufferFree(buf);
  return out;
}

// ---------------------------------------------------------------- documents
// XMLPARSE(cXml) -> XMLDOC, NIL when the text is not well-formed.
Value fnXmlparse(Args& args) { return parseXml(args, args.text(1), 1); }

// XMLLOAD(cFile) -> XMLDOC, NIL when the file cannot be read or parsed.
Value fnXmlload(Args& args) {
  const std::string& file = args.text(1);
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    lastError = "Fisier inexistent: " + file;
    return Value();
  }
  std::string text(std::istreambuf_iterator<char>(in), {});
  return parseXml(args, text, 1);
}

// XMLNEW(cRootName) -> a new XMLDOC (UTF-8) holding an empty root element.
Value fnXmlnew(Args& args) {
  const std::string name = nameArg(args, 1);
  xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  if (!doc) return Value();
  doc->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-8"));
  xmlDocSetRootElement(doc, xmlNewDocNode(doc, nullptr, xc(name), nullptr));
  return Value::object(std::make_shared<XmlDoc>(doc, false));
}

// XMLSAVE(oDoc, cFile) -> .T. when written. The old file is replaced only
// once the new one is whole.
Value fnXmlsave(Args& args) {
  DocPtr d = docArg(args, 1);
  const std::string& file = args.text(2);
  if (file.empty()) args.throwArgError(2);
  const std::string text = serialize(*d, reinterpret_cast<xmlNodePtr>(d->doc()));
  const std::string part = uniqueFileBeside(file);
  bool ok = !part.empty();
  if (ok) {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    std::error_code ec;
    ok = out.good() && (std::filesystem::rename(part, file, ec), !ec);
    if (!ok) std::filesystem::remove(part, ec);
  }
  lastError = ok ? std::string() : "Fisierul nu poate fi scris: " + file;
  return Value::logical(ok);
}

// XMLTEXT(oDoc | oNode) -> the document, or the element's markup.
Value fnXmltext(Args& args) {
  auto [doc, node] = docOrNodeArg(args, 1);
  return Value::text(serialize(*doc, node));
}

// XMLERROR() -> why the last XMLPARSE, XMLLOAD, XMLSAVE or HTMLPARSE failed.
Value fnXmlerror(Args&) { return Value::text(lastError); }

// XMLROOT(oDoc) -> the root element, NIL when it has none.
Value fnXmlroot(Args& args) {
  DocPtr d = docArg(args, 1);
  return nodeValue(d, xmlDocGetRootElement(d->doc()));
}

// ---------------------------------------------------------------- elements
// XMLNAME(oNode) -> the element's name.
Value fnXmlname(Args& args) { return Value::text(cp852(nodeArg(args, 1)->node()->name)); }

// XMLVALUE(oNode, [cText]) -> the text inside the element (all of it, the
// elements below included). With cText the element's content becomes that
// text; the answer is the text it had.
Value fnXmlvalue(Args& args) {
  auto n = nodeArg(args, 1);
  xmlNodePtr node = n->node();
  Value before = Value::text(takeCp852(xmlNodeGetContent(node)));
  if (args.count() >= 2 && !args.isNil(2)) {
    const std::string text = utf8(args.text(2));
    while (node->children) n->doc()->remove(node->children);
    if (!text.empty()) xmlAddChild(node, xmlNewDocText(n->doc()->doc(), xc(text)));
  }
  return before;
}

// XMLATTR(oNode, cName, [cValue]) -> the attribute's value, NIL when the
// element has none. With cValue the attribute is set; the answer is the
// value it had.
Value fnXmlattr(Args& args) {
  auto n = nodeArg(args, 1);
  const std::string name = nameArg(args, 2);
  xmlChar* old = xmlGetProp(n->node(), xc(name));
  Value before = old ? Value::text(takeCp852(old)) : Value();
  if (args.count() >= 3 && !args.isNil(3)) xmlSetProp(n->node(), xc(name), xc(utf8(args.text(3))));
  return before;
}

// XMLATTRS(oNode) -> {{cName, cValue}, ...} in the element's order.
Value fnXmlattrs(Args& args) {
  auto n = nodeArg(args, 1);
  ValueVector out;
  for (xmlAttrPtr a = n->node()->properties; a; a = a->next) {
    std::string value = takeCp852(xmlNodeListGetString(n->doc()->doc(), a->children, 1));
    out.push_back(Value::array({Value::text(cp852(a->name)), Value::text(std::move(value))}));
  }
  return Value::array(std::move(out));
}

// XMLADD(oNode, cName, [cText]) -> the new element, added as the last
// child, holding cText.
Value fnXmladd(Args& args) {
  auto n = nodeArg(args, 1);
  const std::string name = nameArg(args, 2);
  xmlNodePtr child = xmlNewDocNode(n->doc()->doc(), nullptr, xc(name), nullptr);
  if (!child) return Value();
  if (args.count() >= 3 && !args.isNil(3)) {
    const std::string text = utf8(args.text(3));
    if (!text.empty()) xmlAddChild(child, xmlNewDocText(n->doc()->doc(), xc(text)));
  }
  return nodeValue(n->doc(), xmlAddChild(n->node(), child));
}

// XMLDELETE(oNode) -> .T. when the element was taken out of its document,
// .F. when it was out already.
Value fnXmldelete(Args& args) {
  auto n = nodeArg(args, 1);
  if (!n->node()->parent) return Value::logical(false);
  n->doc()->remove(n->node());
  return Value::logical(true);
}

// XMLPARENT(oNode) -> the element above, NIL for the root or a removed one.
Value fnXmlparent(Args& args) {
  auto n = nodeArg(args, 1);
  xmlNodePtr p = n->node()->parent;
  return p && p->type == XML_ELEMENT_NODE ? nodeValue(n->doc(), p) : Value();
}

// XMLCHILDREN(oNode, [cName]) -> {oNode, ...}: the elements directly below,
// optionally only those of one name.
Value fnXmlchildren(Args& args) {
  auto n = nodeArg(args, 1);
  const std::string name = args.isNil(2) ? std::string() : nameArg(args, 2);
  ValueVector out;
  for (xmlNodePtr c = n->node()->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && (name.empty() || xmlStrEqual(c->name, xc(name))))
      out.push_back(nodeValue(n->doc(), c));
  return Value::array(std::move(out));
}

// XMLITER(oDoc | oNode, [cName]) -> XMLITER over the elements below.
Value fnXmliter(Args& args) {
  auto [doc, node] = docOrNodeArg(args, 1);
  std::string name = args.isNil(2) ? std::string() : nameArg(args, 2);
  return Value::object(std::make_shared<XmlIter>(doc, node, std::move(name)));
}

// XMLNEXT(oIter) -> the next element, NIL once there is none.
Value fnXmlnext(Args& args) {
  const Value& v = args[1];
  if (v.isObject())
    if (auto it = std::dynamic_pointer_cast<XmlIter>(v.obj())) return it->next();
  args.throwArgError(1);
}

// ---------------------------------------------------------------- HTML
// HTMLPARSE(cHtml, [cEncoding]) -> XMLDOC of the page (the element functions
// work on it), NIL when nothing could be read.
Value fnHtmlparse(Args& args) {
  const std::string& text = args.text(1);
  const std::string encoding = args.isNil(2) ? std::string() : args.text(2);
  xmlDocPtr doc = parseHtml(text, encoding);
  lastError = doc ? std::string() : "Pagina HTML nu poate fi citita";
  if (!doc) return Value();
  return Value::object(std::make_shared<XmlDoc>(doc, true));
}

// The pieces of a page that are never read as its text.
bool skipped(const xmlChar* name) {
  for (const char* n : {"script", "style", "head", "noscript", "template"})
    if (xmlStrcasecmp(name, reinterpret_cast<const xmlChar*>(n)) == 0) return true;
  return false;
}
bool isBlock(const xmlChar* name) {
  for (const char* n : {"address",  "article",    "aside",  "blockquote", "body",  "caption", "dd",  "div", "dl", "dt",
                        "fieldset", "figcaption", "figure", "footer",     "form",  "h1",      "h2",  "h3",  "h4", "h5",
                        "h6",       "header",     "hr",     "html",       "li",    "main",    "nav", "ol",  "p",  "pre",
                        "section",  "table",      "tbody",  "tfoot",      "thead", "tr",      "ul"})
    if (xmlStrcasecmp(name, reinterpret_cast<const xmlChar*>(n)) == 0) return true;
  return false;
}
bool isNamed(const xmlNodePtr n, const char* name) {
  return xmlStrcasecmp(n->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// Gathers the text as lines (UTF-8).
class TextLines {
 public:
  void text(std::string_view s, bool pre) {
    for (char c : s) {
      if (pre) {
        if (c == '\n') newLine();
        else if (c != '\r') line_ += c;
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        space_ = true;
        continue;
      }
      if (space_ && !line_.empty()) line_ += ' ';
      space_ = false;
      line_ += c;
    }
  }
  // A cell or any break between words that the markup implies.
  void separate() { space_ = true; }
  // Ends the line being written, if any.
  void endLine() {
    if (!line_.empty()) newLine();
  }
  // <br>: a line ends even when it is empty.
  void newLine() {
    lines_.push_back(rt::xpr::trimBoth(line_, "", " "));
    line_.clear();
    space_ = false;
  }
  std::string joined() {
    endLine();
    std::string out;
    bool blank = true;  // no blank line at the start, nor two in a row
    std::size_t written = 0;
    for (const std::string& l : lines_) {
      if (l.empty() && blank) continue;
      blank = l.empty();
      if (written++) out += "\r\n";
      out += l;
    }
    while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) out.resize(out.size() - 2);
    return out;
  }

 private:
  std::vector<std::string> lines_;
  std::string line_;
  bool space_ = false;
};

void gatherText(xmlNodePtr node, TextLines& out, bool pre) {
  for (xmlNodePtr c = node->children; c; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      if (c->content) out.text(reinterpret_cast<const char*>(c->content), pre);
    } else if (c->type == XML_ELEMENT_NODE) {
      if (skipped(c->name)) continue;
      if (isNamed(c, "br")) {
        out.newLine();
        continue;
      }
      const bool block = isBlock(c->name);
      if (block) out.endLine();
      if (isNamed(c, "td") || isNamed(c, "th")) out.separate();
      gatherText(c, out, pre || isNamed(c, "pre"));
      if (block) out.endLine();
      else if (isNamed(c, "td") || isNamed(c, "th")) out.separate();
    }
  }
}

std::string textOfPage(xmlDocPtr doc) {
  TextLines lines;
  gatherText(reinterpret_cast<xmlNodePtr>(doc), lines, false);
  std::string text = lines.joined();
  // A no-break space reads as a blank.
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
        static_cast<unsigned char>(text[i + 1]) == 0xA0) {
      plain += ' ';
      ++i;
    } else {
      plain += text[i];
    }
  }
  return rt::term::utf8ToCp852(plain);
}

// HTMLTOTEXT(cHtml | oDoc, [cEncoding]) -> the page's text (see htmlToText).
Value fnHtmltotext(Args& args) {
  const Value& v = args[1];
  if (v.isObject()) return Value::text(textOfPage(docArg(args, 1)->doc()));
  return Value::text(htmlToText(args.text(1), args.isNil(2) ? std::string() : args.text(2)));
}

constexpr rt::xpr::FunctionEntry kXmlFunctions[] = {
    {"XMLPARSE", fnXmlparse},   {"XMLLOAD", fnXmlload},     {"XMLNEW", fnXmlnew},           {"XMLSAVE", fnXmlsave},
    {"XMLTEXT", fnXmltext},     {"XMLERROR", fnXmlerror},   {"XMLROOT", fnXmlroot},         {"XMLNAME", fnXmlname},
    {"XMLVALUE", fnXmlvalue},   {"XMLATTR", fnXmlattr},     {"XMLATTRS", fnXmlattrs},       {"XMLADD", fnXmladd},
    {"XMLDELETE", fnXmldelete}, {"XMLPARENT", fnXmlparent}, {"XMLCHILDREN", fnXmlchildren}, {"XMLITER", fnXmliter},
    {"XMLNEXT", fnXmlnext},     {"HTMLPARSE", fnHtmlparse}, {"HTMLTOTEXT", fnHtmltotext},
};

}  // namespace

std::string htmlToText(std::string_view html, const std::string& encoding) {
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(parseHtml(std::string(html), encoding), xmlFreeDoc);
  return doc ? textOfPage(doc.get()) : std::string();
}

void registerXmlFunctions() { rt::xpr::registerFunctions(kXmlFunctions); }

}  // namespace tools
