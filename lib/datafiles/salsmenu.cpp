// The pull-down a data file's menu item opens: the file's browse, the
// file's own operations and, while descriptions may be edited, the editors
// of its field and type definitions.
#include <functional>
#include <map>

#include "datafiles/datafiles_int.hpp"
#include "definitions/cmpsedit.hpp"
#include "definitions/tfledit.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/xsales.hpp"
#include "tables/tablemod.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"

namespace vars = rt::xpr::vars;

namespace datafiles {

using namespace tables::kit;
using rt::xpr::Args;
namespace key = rt::term::key;
namespace dbf = rt::dbf;

namespace {

// A nil block marks a separator, which is shown but runs nothing.
struct MenuLine {
  std::string caption;
  Value block;
};

Value runs(std::function<void()> operation) {
  // The block ignores its arguments and keeps its own copy of the operation, so it can outlive the
  // function that built it.
  return nativeFn([operation](std::span<const Value>) {
    operation();
    return Value::logical(true);
  });
}

// The lines of the file's menu, read afresh each time it is shown.
std::vector<MenuLine> menuLines(const std::string& code, const std::string& name) {
  std::vector<MenuLine> lines;
  AreaKeeper keep;
  Value save = Value::array();
  // An empty list tells fnPullDwnOp that the definitions could not be opened. Otherwise the browse
  // line is there, so the list has at least one line.
  if (!startup::Y_USEALIAS({"tfl"}, save.arr(), "R")) return lines;
  lines.push_back({name, runs([] { opSal({}, {}, false, {}); })});
  dbf::Table* t = openTable("tfl");
  const std::string prefix = code + "1";
  bool first = true;
  if (t) {
    startup::areas().select("tfl");
    if (t->orderCount() > 0) {
      t->setOrder(1);
      // The soft seek stops at the first key not below the prefix, so a file without operations
      // lands on a foreign row and the loop ends at once.
      t->seek(prefix, true);
    } else {
      t->goTop();
    }
    t->clearStatus();
    for (; !t->eof(); t->skip(1)) {
      const std::string key = t->fieldText("FIS") + t->fieldText("ORD");
      if (key != prefix) {
        // In index order the matching rows stand together and the first foreign one ends the walk.
        // Without an index they may lie anywhere, so the whole table is read.
        if (t->orderCount() > 0) break;
        continue;
      }
      const std::string denum = trimRight(t->fieldText("DENUM")), nr = t->fieldText("NR");
      // Rows with no caption, a caption starting with '<' or an 'A' in TIPF are not offered.
      if (denum.empty() || denum[0] == '<' || t->fieldText("TIPF").find('A') != std::string::npos) continue;
      // The separator waits for the first operation accepted, so a file with none gets no stray
      // rule.
      if (first) lines.push_back({std::string(44, '\xC4'), Value()});
      // The 11 blanks equal the length of "Operatia : ", which aligns the later operations under
      // the first.
      lines.push_back({(first ? std::string("Operatia : ") : std::string(11, ' ')) + nr + " " + denum,
                       rt::xpr::compileAsBlock("op_sal('O','" + nr + "')")});
      first = false;
    }
  }
  startup::Y_CLOSEALIAS({}, save.arr());
  if (startup::companyOption("$")) {
    lines.push_back({std::string(44, '\xC4'), Value()});
    lines.push_back({"Descriere: cimpuri", runs([] { definitions::OP_CMPS(); })});
    lines.push_back({"           operatii/ferestre/liste", runs([] { definitions::typeDefinitionEditor(""); })});
  }
  return lines;
}

// The line chosen last in each file's menu, so the menu comes back on it.
std::map<std::string, int>& lastLine() {
  // Lives as long as the program, so the position survives closing the menu. A file not seen
  // before starts at 0, which the caller turns into 1.
  static std::map<std::string, int> last;
  return last;
}

Value fnPullDwnOp(Args& a) {
  const int entry = a[1].isNumber() ? rt::xpr::toInt(a[1].num()) : 0;
  rt::xpr::PrivateScope scope;
  AreaKeeper keep;
  definitions::selectDataFile(entry);
  const std::string code = definitions::currentFileCode();
  scope.declare(vars::kYDocutil, Value::text(rt::xpr::trimRight(lowerCode(code))));
  const Value e = definitions::dataFileEntry(entry);
  // The code stands in as title when the entry is short or its name is not text.
  const std::string name =
      e.isArray() && e.arr()->size() >= definitions::kDfName && (*e.arr())[definitions::kDfName - 1].isText()
          ? trimRight((*e.arr())[definitions::kDfName - 1].str())
          : code;
  for (;;) {
    // Rebuilt on each pass, because the operation just run may have changed the definitions.
    std::vector<MenuLine> lines = menuLines(code, name);
    if (lines.empty()) return Value::logical(true);
    // With only the browse to offer, it is run directly and no menu appears.
    if (lines.size() == 1) {
      rt::xpr::evalBlock(lines.front().block);
      return Value::logical(true);
    }
    ValueVector items;
    for (const MenuLine& l : lines)
      items.push_back(ui::newPCmd(Value::text(l.caption),
                                  l.block.isNil() ? nativeFn([](std::span<const Value>) { return Value(); }) : l.block,
                                  {}, {}));
    // The reference stays valid if a nested menu adds other files, since std::map does not move
    // its elements.
    int& last = lastLine()[code];
    // The rebuilt menu may be shorter than the one the position came from, so an outdated line
    // falls back to the first.
    if (last < 1 || last > static_cast<int>(items.size())) last = 1;
    Value pd = ui::newPullDown(Value::text("O"), Value::number(3), Value::number(10), {}, Value::text(name),
                               Value::text("*"), Value::array(std::move(items)), Value::array({Value::number(last)}));
    ui::setKeyInTable(ui::el(pd, ui::kWExitKeys),
                      ui::newKey(Value::number(key::kEnter), Value::text("Enter      - Selectare operatie"),
                                 nativeFn([](std::span<const Value>) { return Value::logical(true); })));
    const Value r = ui::popupWindow(pd, {});
    // Any result but logical true closes the menu; Enter is given a block returning true above.
    if (!(r.isLogical() && r.logical())) break;
    const int line = rt::xpr::toInt(ui::elNum(ui::el(pd, ui::kWParams), ui::kPdLine));
    if (line < 1 || line > static_cast<int>(lines.size())) break;
    last = line;
    // The data file is selected again before the operation and after it, so neither the menu
    // window nor the operation can leave another file current for the next step.
    definitions::selectDataFile(entry);
    if (!lines[static_cast<size_t>(line - 1)].block.isNil())
      rt::xpr::evalBlock(lines[static_cast<size_t>(line - 1)].block);
    definitions::selectDataFile(entry);
  }
  return Value::logical(true);
}

constexpr rt::xpr::FunctionEntry kFunctions[] = {{"PULLDWNOP", fnPullDwnOp}};

}  // namespace

void RegisterSalsMenu() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace datafiles
