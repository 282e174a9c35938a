#include "app/compute/corerr.hpp"

#include "app/compute/compute_int.hpp"

#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include "editors/ymemo.hpp"
#include "editors/ymemop.hpp"
#include "entry/fscroll.hpp"
#include "print/precords.hpp"
#include "print/print.hpp"
#include "runtime/dbf/table.hpp"
#include "ui/records.hpp"
#include "runtime/term/console.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memoline.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/transform.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/xsales.hpp"
#include "startup/yvrmbeg.hpp"
#include "tools/textio.hpp"
#include "ui/listw.hpp"
#include "ui/userintf.hpp"
#include "ui/ymes.hpp"
#include "app/formula/varnames.hpp"

namespace app {

using rt::xpr::Value;
using rt::xpr::ValueVector;
using namespace app::compute;

namespace {

constexpr std::size_t kFormulaChunk = 88;
constexpr std::size_t kListWidth = 150;
constexpr const char* kCrLf = "\r\n";

std::string textVariable(std::string_view name) {
  Value v = variable(name);
  if (v.isText()) return v.str();
  if (v.isNumber()) return std::to_string(static_cast<long long>(rt::xpr::toInt(v.num())));
  return "";
}


}  // namespace

std::string errorMessageText(const ErrorPair& p) {
  switch (p.code) {
    case 3: return "CONT INEXISTENT: " + p.text;
    case 4: return "CONT FARA FUNCTIE: " + p.text;
    case 5: return "CONT INCHIS: " + p.text;
    case 7: return "EROARE DE SINTAXA !";
    case 9: return "REPETITIE DE RINDURI NEPERMISA!";
    case 10: return "REPETITIE DE COLOANE NEPERMISA!";
    case 11: case 12: return "INEXISTENT: " + p.text;
    case 15: return "IMPARTIRE CU ZERO ";
    case 16: return p.text;
    case 17: return "RUL CU PARAMETRU ERONAT ";
    default: return p.text;
  }
}

namespace {

// The run whose cells are being evaluated, when one is.
struct CellRun {
  CellRun* outer = nullptr;
  std::string situation;
  std::pair<std::string, int> current;
  std::set<std::pair<std::string, int>> listed;  // cells listed in an earlier evaluation
  std::set<std::pair<int, std::string>> said;    // errors listed in the current evaluation
  bool currentListed = false;
};
CellRun*& cellRun() {
  static CellRun* run = nullptr;
  return run;
}

void appendLines(std::string& list, const std::vector<ErrorPair>& pairs, std::string_view formula, int& count,
                 const std::string& situation) {
  const std::string text = trimBoth(formula);
  for (const ErrorPair& p : pairs) {
    if (list.size() >= kComputationListCap) return;
    std::string line = " " + pad(situation, 5) + pad(textVariable(vars::kXbRind), 5) +
                       pad(textVariable("ICOL"), 4);
    if (p.code == kErrOpening) {
      line += pad(p.text, 134);
    } else {
      line += pad(errorMessageText(p), 45);
      for (std::size_t at = 0; at < text.size(); at += kFormulaChunk) {
        if (at > 0) line += kCrLf + std::string(61, ' ');
        line += text.substr(at, kFormulaChunk);
      }
    }
    list += line + kCrLf;
    rt::xpr::assignVariable(vars::kXbError, Value::number(1));
    ++count;
  }
}

}  // namespace

void F1_CORERRLIST(std::string& list, const std::vector<ErrorPair>& pairs, std::string_view formula, int& count) {
  appendLines(list, pairs, formula, count, textVariable(vars::kXbSit));
}

void listComputationErrors(const std::vector<ErrorPair>& pairs, std::string_view formula) {
  std::string list = textVariable("FSTR");
  Value n = variable("I_ERR");
  int count = n.isNumber() ? rt::xpr::toInt(n.num()) : 0;
  CellRun* run = cellRun();
  if (!run) {
    F1_CORERRLIST(list, pairs, formula, count);
  } else if (run->listed.contains(run->current)) {
    // Listed by an earlier pass: the cell is marked again, not counted again.
    if (!pairs.empty()) rt::xpr::assignVariable(vars::kXbError, Value::number(1));
    return;
  } else {
    // The same error can reach the list twice in one evaluation (a formula
    // that lists its own error and leaves it in ERR too).
    std::vector<ErrorPair> fresh;
    for (const ErrorPair& p : pairs)
      if (run->said.insert({p.code, p.text}).second) fresh.push_back(p);
    if (!pairs.empty()) rt::xpr::assignVariable(vars::kXbError, Value::number(1));
    int lines = 0;
    appendLines(list, fresh, formula, lines, run->situation);
    if (lines > 0 && !run->currentListed) {
      run->currentListed = true;
      ++count;
    }
  }
  rt::xpr::assignVariable("FSTR", Value::text(std::move(list)));
  rt::xpr::assignVariable("I_ERR", Value::number(count));
}

CellErrorList::CellErrorList(std::string situation) {
  auto* run = new CellRun;
  run->outer = cellRun();
  run->situation = std::move(situation);
  run->current = {"", 0};
  cellRun() = run;
}

CellErrorList::~CellErrorList() {
  CellRun* run = cellRun();
  cellRun() = run->outer;
  delete run;
}

void CellErrorList::cell(const std::string& row, int column) {
  CellRun* run = cellRun();
  if (!run) return;
  if (run->currentListed) run->listed.insert(run->current);
  run->current = {row, column};
  run->said.clear();
  run->currentListed = false;
}

namespace {

// The header of every list: company, database, title line with the period
// of the group set-up, selection, the column heading and the rule.
void putHeader(std::string& list, std::string_view selection, const std::string& kindTitle,
               const std::vector<std::pair<int, const char*>>& headings) {
  Value company = startup::companyField("SH_NAME");
  std::string dir = startup::dataDir();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Started with no directory the data are in the current one. The name is
  // only a heading: a path that cannot be resolved must not end the run.
  std::error_code ec;
  const std::filesystem::path where = dir.empty() ? std::filesystem::current_path(ec) : std::filesystem::absolute(dir, ec);
  std::string base = ec ? dir : where.filename().string();
  std::string period;
  if (rt::dbf::Table* grsi = table("grsi"); grsi && !grsi->eof()) period = trimBoth(grsi->fieldText("CP_S"));
  std::string heading(kListWidth, ' ');
  for (const auto& [column, text] : headings) heading.replace(static_cast<size_t>(column - 1), std::strlen(text), text);
  std::string head = "Societatea:   " + trimBoth(company.isText() ? company.str() : "") + kCrLf + "Baza de date: " +
                     base + kCrLf + startup::applIdentText(startup::kIdntProduct) + " " +
                     startup::applIdentText(startup::kIdntVersion) + kindTitle + period + kCrLf +
                     "Selectie: " + std::string(selection) + kCrLf + kCrLf + heading + kCrLf +
                     std::string(kListWidth, '-') + kCrLf + kCrLf;
  list.insert(0, head);
}

}  // namespace

void C1_ERRLHEAD(std::string& list, std::string_view selection, int kind) {
  putHeader(list, selection, kind == 1 ? " -Lista erorilor de extragere - " : " -Lista erorilor de calcul - ",
            {{2, "Sit."}, {7, "Rind"}, {12, "Col"}, {35, "Eroare"}, {101, "Formula"}});
}

void CERRLHEAD(std::string& list, std::string_view selection) {
  putHeader(list, selection, " -Lista corelatiilor neverificate - ",
            {{2, "Sit."}, {7, "Cor."}, {31, "Eroare"}, {58, "Diferenta"}, {105, "Corelatie"}});
}

namespace {

// Text cut into pieces of `width`, the first as it is, each further one on
// a new line after `indent` blanks.
std::string wrapped(const std::string& text, std::size_t width, std::size_t indent, bool padLast) {
  std::string out;
  for (std::size_t at = 0; at < text.size() || at == 0; at += width) {
    if (at > 0) out += kCrLf + std::string(indent, ' ');
    std::string piece = text.substr(at, width);
    out += padLast ? pad(piece, width) : piece;
    if (text.empty()) break;
  }
  return out;
}

std::string correlationMessage(int code, const std::string& text) {
  if (code == 8) return "RELATIE NEPERMISA !";
  return errorMessageText({code, text});
}

}  // namespace

void FCORERRLIST(std::string& list, const CorrelationResult& result, bool isCondition, int& count) {
  if (list.size() >= kCorrelationListCap) return;
  const int code = result.code;
  rt::dbf::Table* corb = table("corb");
  std::string cods, codc, st, rel, dr, cst, crel, cdr;
  if (corb && !corb->eof()) {
    cods = corb->fieldText("CODS");
    codc = corb->fieldText("CODC");
    st = trimBoth(corb->fieldText("ST"));
    rel = corb->fieldText("REL");
    dr = trimBoth(corb->fieldText("DR"));
    cst = trimBoth(corb->fieldText("CST"));
    crel = corb->fieldText("CREL");
    cdr = trimBoth(corb->fieldText("CDR"));
  }
  std::string condition;
  if (!cst.empty() && !cdr.empty()) {
    const std::string text = cst + " " + crel + " " + cdr;
    condition = kCrLf + std::string(68, ' ') + pad("daca " + text.substr(0, 75), 80);
    for (std::size_t at = 75; at < text.size(); at += 75)
      condition += kCrLf + std::string(72, ' ') + pad(text.substr(at, 75), 80);
  }
  const std::string start = " " + pad(cods, 5) + pad(codc, 5);
  if (code == kErrCorrelation && !isCondition) {
    for (const CorrelationElement& e : result.elements) {
      const std::string& relation = e.relation;
      std::string middle = rt::xpr::transform(Value::number(e.left), std::string(18, '9')) + " " +
                           pad(std::string(static_cast<size_t>(std::max(0, (4 - static_cast<int>(relation.size())) / 2)), ' ') + relation, 4) +
                           " " + rt::xpr::transform(Value::number(e.right), std::string(18, '9'));
      std::string diff = rt::xpr::transform(Value::number(e.left - e.right), std::string(10, '9'));
      std::string text = trimBoth(e.leftText) + " " + relation + " " + trimBoth(e.rightText);
      list += start + pad(middle, 45) + pad(diff, 12) + wrapped(text, 80, 69, false) + condition + kCrLf;
      ++count;
    }
    return;
  }
  const std::string text = st + " " + rel + " " + dr;
  list += start + pad(correlationMessage(code, result.text), 45) + std::string(12, ' ') +
          wrapped(text, 80, 69, false) + condition + kCrLf;
  ++count;
}

std::vector<std::uint32_t> selectedSituations(const Value& w, std::string* selection) {
  std::vector<std::uint32_t> chosen;
  selection->clear();
  rt::dbf::Table* sitb = table("sitb");
  if (!sitb) return chosen;
  const std::uint32_t back = sitb->recNo();
  if (w.isArray() && entry::isFileWindow(w)) {
    if (entry::yfGoTop(w, entry::Mode::kSelect)) {
      do chosen.push_back(sitb->recNo());
      while (entry::yfSkip(1, w, entry::Mode::kSelect) == 1);
    }
    Value cols = ui::el(w, ui::kWData);
    if (cols.isArray())
      for (size_t n = 0; n < cols.arr()->size(); ++n) {
        const Value& c = (*cols.arr())[n];
        std::string f = trimBoth(elText(c, entry::kCFilterText));
        if (f.empty()) continue;
        if (!selection->empty()) *selection += " si ";
        // A hidden column (the screen's fixed filter, such as the group's
        // letter) has no heading: it is named by the next column shown.
        std::string heading = trimBoth(elText(c, entry::kCHeading));
        for (size_t m = n + 1; heading.empty() && m < cols.arr()->size(); ++m)
          heading = trimBoth(elText((*cols.arr())[m], entry::kCHeading));
        *selection += heading;
        if (f.find_first_of("<>=#") != 0) *selection += "=";
        *selection += f;
      }
  } else {
    for (sitb->goTop(); !sitb->eof(); sitb->skip(1)) chosen.push_back(sitb->recNo());
  }
  sitb->goTo(back);
  return chosen;
}

std::string errorListFileName() {
  return startup::slotInfo(startup::slotOf("tmp")).dir + "CORERR" + startup::Y_STATID() + ".TXT";
}

bool writeErrorList(const std::string& list) {
  bool ok = false;
  try {
    tools::writeWholeFile(errorListFileName(), list);
    ok = std::filesystem::exists(errorListFileName());
  } catch (const rt::xpr::Error&) {
    ok = false;
  }
  if (!ok) errorMessage("Eroare la crearea listei de erori !");
  return ok;
}

std::string errorListTitle(int kind) {
  switch (kind) {
    case 0: return "Corelatii neverificate";
    case 1: return "Erori de extragere";
    case 2: return "Erori de calcul";
    default: return "";
  }
}

// Until the text viewer is present the list is shown read-only in a list
// window of its lines, cut to the screen width; Enter or Esc leave.
void showErrorListLines(const std::string& title, const std::string& text) {
  auto lines = std::make_shared<std::vector<std::string>>();
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.back() == '\x1a') line.pop_back();
    lines->push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  auto& con = rt::term::console();
  Value lineOf = Value::block(rt::xpr::makeNativeBlock([lines](std::span<const Value> a) -> Value {
    std::size_t n = !a.empty() && a[0].isNumber() ? static_cast<std::size_t>(rt::xpr::toInt(a[0].num())) : 0;
    return Value::text(n >= 1 && n <= lines->size() ? (*lines)[n - 1] : std::string());
  }));
  Value column = ui::newLColumn(Value::number(std::min<int>(kListWidth, con.maxCol() - 2)), lineOf, Value());
  Value w = ui::newListWindow(Value::text(""), Value::number(1), Value::number(0), Value::number(con.maxRow() - 1),
                              Value::text(title), Value::text("FILE"), Value::array(ValueVector{column}),
                              Value::array(ValueVector{Value::number(1), Value::number(1),
                                                       Value::number(static_cast<double>(lines->size()))}));
  ui::popupWindow(w, Value());
}

namespace {

// Clears X_ACTCOR on every way out of the view.
struct ViewGuard {
  ViewGuard() { rt::xpr::assignVariable(vars::kXActcor, Value::logical(true)); }
  ~ViewGuard() { rt::xpr::assignVariable(vars::kXActcor, Value::logical(false)); }
};

}  // namespace

void COREXTR_VIZ(int kind) {
  Value active = variable(vars::kXActcor);
  if (active.isLogical() && active.logical()) return;
  const std::string file = errorListFileName();
  if (!std::filesystem::exists(file)) return;
  ViewGuard guard;
  const std::string title = errorListTitle(kind);
  std::string text = tools::readFileOrEmpty(file);
  if (text.empty()) {
    errorMessage("Eroare la deschidere lista de erori !");
    return;
  }
  editors::viewFile(file, Value::text(title), 150, 60, "P");
}

void COREXTR_LIST(int kind) {
  const std::string file = errorListFileName();
  std::string text = std::filesystem::exists(file) ? tools::readFileOrEmpty(file) : "";
  if (text.empty()) {
    errorMessage("Eroare la deschidere lista de erori !");
    return;
  }
  rt::xpr::PrivateScope scope;
  print::PrintDesign design;
  design.code = "LERR";
  design.name = errorListTitle(kind);
  design.header = Value::text(startup::applIdentText(startup::kIdntProgram));
  design.titles = Value::array({Value::text(" ")});
  Value obj = print::newPrint(design);
  // The list's lines are up to 150 wide; it has no columns to give a width.
  print::el(obj, print::kPWidth) = Value::number(kListWidth);
  scope.declare(vars::kXOprint, obj);
  Value body = Value::block(rt::xpr::makeNativeBlock([obj, text](std::span<const Value>) -> Value {
    editors::printMemo(obj, text, rt::xpr::kDefaultMemoTabSize, false, 0, editors::jobDevice());
    return Value();
  }));
  print::printList(obj, {}, body, {});
}

namespace {

using rt::xpr::Args;

int kindArg(Args& a) { return a[1].isNumber() ? rt::xpr::toInt(a[1].num()) : -1; }

Value fnViz(Args& a) {
  COREXTR_VIZ(kindArg(a));
  return {};
}
Value fnList(Args& a) {
  COREXTR_LIST(kindArg(a));
  return {};
}

// F1_CORERRLIST(@list, pairs, formula, @count)
Value fnF1List(Args& a) {
  std::string list = a[1].isText() ? a[1].str() : "";
  int count = a[4].isNumber() ? rt::xpr::toInt(a[4].num()) : 0;
  std::vector<ErrorPair> pairs;
  if (a[2].isArray())
    for (const Value& v : *a[2].arr()) {
      ErrorPair p;
      if (PairFromBreakValue(v, p)) pairs.push_back(p);
    }
  F1_CORERRLIST(list, pairs, a[3].isText() ? a[3].str() : "", count);
  if (a.isByRef(1)) a.assign(1, Value::text(list));
  if (a.isByRef(4)) a.assign(4, Value::number(count));
  return {};
}

// C1_ERRLHEAD(@list, selection, kind)
Value fnHead(Args& a) {
  std::string list = a[1].isText() ? a[1].str() : "";
  C1_ERRLHEAD(list, a[2].isText() ? a[2].str() : "", a[3].isNumber() ? rt::xpr::toInt(a[3].num()) : 1);
  if (a.isByRef(1)) a.assign(1, Value::text(list));
  return {};
}

constexpr rt::xpr::FunctionEntry kErrorList[] = {
    {"COREXTR_VIZ", fnViz}, {"COREXTR_LIST", fnList}, {"F1_CORERRLIST", fnF1List}, {"C1_ERRLHEAD", fnHead}};

}  // namespace

void RegisterErrorList() { rt::xpr::registerFunctions(kErrorList); }

}  // namespace app
