// Text form <-> word-processing XML. Both directions are plain scans over the
// text with no XML parser: the word processor's file is whatever the user
// saved, and every scan only moves forward, so malformed markup (a run or a
// paragraph never closed) is copied through instead of looping or failing.
//
// Directive texts are escaped on the way out and unescaped on the way back:
// a directive such as "#IF nSuma < 0" written raw into a text run would give
// a document the word processor refuses to open, and what the user types in
// a directive paragraph comes back as the script language must read it.
#include "print/tdocxml.hpp"

#include <algorithm>

#include "runtime/xpr/error.hpp"
#include "runtime/xpr/registry.hpp"
#include "ui/ymes.hpp"
#include "runtime/xpr/text.hpp"

namespace print {

namespace {

using rt::xpr::Args;
using rt::xpr::Value;

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kFormStart = "#INCEPUT";
constexpr std::string_view kFormEnd = "#SFIRSITFORMULAR";
constexpr std::string_view kRunStart = "<w:t>";
constexpr std::string_view kRunEnd = "</w:t>";
constexpr std::string_view kParaEnd = "</w:p>";
constexpr std::string_view kEmpty = {};
constexpr std::size_t npos = std::string_view::npos;

// The two font elements that put a directive in Courier New, in the
// paragraph's properties and again in its run's.
constexpr std::string_view kCourierFonts =
    "<w:rPr>\r\n"
    "<w:rFonts w:ascii=\"Courier New\" w:h-ansi=\"Courier New\" w:cs=\"Courier New\"/>\r\n"
    "<wx:font wx:val=\"Courier New\"/>\r\n"
    "</w:rPr>\r\n";

std::string escapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string unescapeText(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (text.substr(i, entity.size()) == entity) {
          out += c;
          i += entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

void appendDirectiveParagraph(std::string& out, std::string_view line) {
  out += "<w:p >\r\n<w:pPr>\r\n";
  out += kCourierFonts;
  out += "</w:pPr>\r\n<w:r>\r\n";
  out += kCourierFonts;
  out += kRunStart;
  out += escapeText(line);
  out += "</w:t>\r\n</w:r>\r\n</w:p>\r\n";
}

// The next occurrence of a needle at or after a position that only moves
// forward: each search starts where the last one found nothing before, so a
// needle that is rare or missing does not make a scan quadratic.
class NextOf {
 public:
  NextOf(std::string_view hay, std::string_view needle) : hay_(hay), needle_(needle) {}
  std::size_t from(std::size_t pos) {
    if (!searched_ || (at_ != npos && at_ < pos)) {
      at_ = hay_.find(needle_, pos);
      searched_ = true;
    }
    return at_;
  }

 private:
  std::string_view hay_;
  std::string_view needle_;
  std::size_t at_ = npos;
  bool searched_ = false;
};

bool onlyBlanks(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

// One tag a line: blanks and LFs after a ">" go (but not the blanks a text
// run starts with, which are text), touching tags get a CR LF between them,
// and every namespace declaration starts a line.
std::string tidyMarkup(std::string_view xml) {
  std::string packed;
  packed.reserve(xml.size());
  for (std::size_t i = 0; i < xml.size();) {
    char c = xml[i++];
    packed += c;
    if (c != '>') continue;
    if (i < xml.size() && xml[i] == ' ' && std::string_view(packed).ends_with(kRunStart)) continue;
    while (i < xml.size() && (xml[i] == ' ' || xml[i] == '\n')) ++i;
  }
  std::string out;
  out.reserve(packed.size() + packed.size() / 8);
  for (std::size_t i = 0; i < packed.size(); ++i) {
    if (packed[i] == '>' && i + 1 < packed.size() && packed[i + 1] == '<') {
      out += ">\r\n";
    } else if (packed[i] == ' ' && std::string_view(packed).substr(i, 7) == " xmlns:") {
      out += kCrLf;
    } else {
      out += packed[i];
    }
  }
  return out;
}

// A word processor cuts a field wherever the formatting or the spelling
// marks change inside it; the pieces go back into the field's first run and
// the markup between them is dropped.
std::string joinFields(std::string_view xml, std::optional<std::string>* unjoined) {
  std::string out;
  out.reserve(xml.size());
  NextOf nextClose(xml, "}");
  std::size_t pos = 0;
  while (true) {
    std::size_t open = xml.find('{', pos);
    if (open == npos) break;
    out.append(xml.substr(pos, open + 1 - pos));
    pos = open + 1;
    std::string gathered;
    while (true) {
      std::size_t runEnd = xml.find(kRunEnd, pos);
      std::size_t close = nextClose.from(pos);
      if (close != npos && (runEnd == npos || close < runEnd)) {
        out.append(xml.substr(pos, close + 1 - pos));
        pos = close + 1;
        break;
      }
      if (runEnd == npos) {
        *unjoined = std::move(gathered);
        out.append(xml.substr(pos));
        return out;
      }
      std::string_view piece = xml.substr(pos, runEnd - pos);
      out.append(piece);
      gathered.append(piece);
      std::size_t nextRun = xml.find(kRunStart, runEnd);
      if (nextRun == npos) {
        *unjoined = std::move(gathered);
        out.append(xml.substr(runEnd));
        return out;
      }
      pos = nextRun + kRunStart.size();
    }
  }
  out.append(xml.substr(pos));
  return out;
}

// The texts of all the runs of a paragraph, joined.
std::string runTexts(std::string_view paragraph) {
  std::string text;
  for (std::size_t pos = paragraph.find(kRunStart); pos != npos; pos = paragraph.find(kRunStart, pos)) {
    pos += kRunStart.size();
    std::size_t end = paragraph.find(kRunEnd, pos);
    if (end == npos) break;
    text.append(paragraph.substr(pos, end - pos));
    pos = end + kRunEnd.size();
  }
  return text;
}

// A paragraph holding a directive becomes the directive's plain line; the
// frame lines, when the user's document holds them, are dropped (the frame
// is put back around the whole form).
std::string directivesToLines(std::string_view xml) {
  std::string out;
  out.reserve(xml.size());
  NextOf nextWithAttributes(xml, "<w:p ");
  NextOf nextPlain(xml, "<w:p>");
  std::size_t pos = 0;
  while (true) {
    std::size_t start = std::min(nextWithAttributes.from(pos), nextPlain.from(pos));
    if (start == npos) break;
    std::size_t end = xml.find(kParaEnd, start);
    if (end == npos) break;
    end += kParaEnd.size();
    std::string_view paragraph = xml.substr(start, end - start);
    out.append(xml.substr(pos, start - pos));
    pos = end;
    if (paragraph.find("<w:t>#") != npos || paragraph.find(" #") != npos) {
      std::string text = runTexts(paragraph);
      std::size_t hash = text.find('#');
      if (hash != npos && onlyBlanks(std::string_view(text).substr(0, hash))) {
        std::string trimmed = rt::xpr::trimBoth(text);
        if (trimmed != kFormStart && trimmed != kFormEnd) out += unescapeText(text);
        continue;
      }
    }
    out.append(paragraph);
  }
  out.append(xml.substr(pos));
  return out;
}

Value fnTdocToXml(Args& a) {
  std::optional<std::string> xml = tdocToXml(a.text(1));
  if (!xml)
    throw rt::xpr::Error(rt::xpr::makeError(rt::xpr::kGenStringOverflow, "Sir de caractere prea lung", "TDOCTOXML",
                                            {a[1]}));
  return Value::text(std::move(*xml));
}

// Every line end as CR LF: a form saved by an editor that ends lines with LF
// alone, or with CR alone, has the same lines.
std::string crLfLines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      out += kCrLf;
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += kCrLf;
    } else {
      out += c;
    }
  }
  return out;
}

Value fnXmlToTdoc(Args& a) {
  std::optional<std::string> unjoined;
  std::string form = xmlToTdoc(a.text(1), &unjoined);
  if (unjoined) ui::showMessage(ui::kLevelError, "Eroare la:" + *unjoined, {});
  return Value::text(std::move(form));
}

constexpr rt::xpr::FunctionEntry kTdocFunctions[] = {
    {"TDOCTOXML", fnTdocToXml},
    {"XMLTOTDOC", fnXmlToTdoc},
};

}  // namespace

std::optional<std::string> tdocToXml(std::string_view text, std::size_t maxBytes) {
  if (text.size() > maxBytes) return std::nullopt;
  const std::string lines = crLfLines(text);
  std::string_view body = lines;
  if (std::size_t start = body.find(kFormStart); start != npos) {
    std::size_t lineEnd = body.find(kCrLf, start);
    body = lineEnd == npos ? kEmpty : body.substr(lineEnd + kCrLf.size());
  }
  if (std::size_t end = body.rfind(std::string(kCrLf) + std::string(kFormEnd)); end != npos) {
    body = body.substr(0, end);
  }

  std::string out;
  out.reserve(body.size() + body.size() / 2);
  std::size_t copied = 0;
  for (std::size_t pos = body.find('#'); pos != npos; pos = body.find('#', pos)) {
    // A "#" counts at the start of a line, or after a blank from the fourth
    // character on; any other "#" is text or markup.
    bool lineStart = pos == 0 || (pos >= 2 && body.substr(pos - 2, 2) == kCrLf);
    bool afterBlank = pos >= 3 && body[pos - 1] == ' ';
    if (!lineStart && !afterBlank) {
      ++pos;
      continue;
    }
    std::size_t previousEnd = body.rfind(kCrLf, pos);
    std::size_t lineStartPos = previousEnd == npos ? 0 : previousEnd + kCrLf.size();
    std::size_t lineEnd = body.find(kCrLf, pos);
    // The last line may have no CR LF (the frame's end line took it): it ends
    // with the text.
    std::size_t next = lineEnd == npos ? body.size() : lineEnd + kCrLf.size();
    if (lineEnd == npos) lineEnd = body.size();
    // A directive line grows by its paragraph's markup: a form of short
    // directives is many times larger as XML.
    if (out.size() > maxBytes) return std::nullopt;
    out.append(body.substr(copied, lineStartPos - copied));
    if (onlyBlanks(body.substr(lineStartPos, pos - lineStartPos))) {
      appendDirectiveParagraph(out, body.substr(lineStartPos, lineEnd - lineStartPos));
    } else {
      out.append(body.substr(lineStartPos, next - lineStartPos));
    }
    copied = pos = next;
  }
  out.append(body.substr(copied));
  if (out.size() > maxBytes) return std::nullopt;
  return out;
}

std::string xmlToTdoc(std::string_view xml, std::optional<std::string>* unjoined) {
  unjoined->reset();
  std::string text = directivesToLines(joinFields(tidyMarkup(xml), unjoined));
  std::string form(kFormStart);
  form += kCrLf;
  form += rt::xpr::trimRight(text);
  if (!form.ends_with(kCrLf)) form += kCrLf;
  form += kFormEnd;
  return form;
}

void registerTdocFunctions() { rt::xpr::registerFunctions(kTdocFunctions); }

}  // namespace print
