// The file entry points of the memo module: Y_VIEWFILE shows a text file in
// the text viewer (with printing and an outside viewer on request) and
// Y_EDITFILE edits one in a memo window and writes it back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "editors/editors_int.hpp"
#include "entry/gcmdgate.hpp"
#include "editors/textw.hpp"
#include "editors/ymemo.hpp"
#include "editors/ymemop.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/netlib.hpp"
#include "startup/xsales.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace editors {

namespace key = rt::term::key;
using rt::xpr::ValueVector;
using ui::el;

namespace {

using namespace detail;

Value block(std::function<Value()> fn) {
  return Value::block(rt::xpr::makeNativeBlock([fn](std::span<const Value>) { return fn(); }));
}

constexpr std::size_t kMaxEditedBytes = 60000;

// Whether the catalogue entry behind slot variable `slotVar` names a table
// whose file exists.
bool catalogueTableExists(const char* slotVar) {
  // A slot variable without a number (no such catalogue entry) would make
  // the expression below an error the program's handler ends the run on.
  rt::xpr::VarCell cell = rt::xpr::findVariable(slotVar);
  if (!cell || !cell->isNumber()) return false;
  try {
    std::string slot = slotVar;
    Value name = rt::xpr::evaluateText("Y_FILEPATHES[" + slot + "] + Y_FILENAMES[" + slot + "]");
    if (!name.isText()) return false;
    std::string n = name.str();
    while (!n.empty() && n.back() == ' ') n.pop_back();
    return !n.empty() && std::filesystem::exists(n + ".DBF");
  } catch (const rt::xpr::Error&) {
    return false;  // the catalogue is not loaded
  }
}

bool printingOffered() {
  return rt::xpr::hasFunction("X_LIST") && rt::xpr::hasFunction("Y_NEWPRINT") && catalogueTableExists("FIL_PRTS") &&
         catalogueTableExists("FIL_PAPS") && catalogueTableExists("FIL_LST");
}

// Prints through the print dialog with `body` as the body block.
void listThrough(const std::string& listCode, const std::string& title, const Value& header, int pageLength,
                 int width, const Value& body) {
  Value obj = rt::xpr::callFunctionOr(
      "Y_NEWPRINT", std::vector<Value>{txt(""), txt(listCode), txt(title), header, arr(), {}, arr(), arr(),
                                       num(pageLength + 2), {}, {}, num(10), num(0)},
      {});
  if (!obj.isArray()) return ui::beepKey();
  el(obj, kPWidth) = num(width);
  rt::xpr::callFunctionOr("X_LIST", std::vector<Value>{obj, {}, body, {}}, {});
}

void addOperationsMenu(const Value& w, ValueVector items, int column) {
  Value pdBlock = block([items, column]() -> Value {
    Value pd = ui::newPullDown(txt("O"), num(4), num(column), {}, {}, txt("*"), arr(items), {});
    ui::setKeyInTable(el(pd, ui::kWExitKeys), ui::newKey(num(key::kEnter), txt("Enter      - Executare operatie"),
                                                         Value::block(rt::xpr::makeNativeBlock(
                                                             [](std::span<const Value>) { return Value::logical(true); }))));
    ui::popupWindow(pd, Value());
    return {};
  });
  ui::setKeyInTable(el(w, ui::kWFuncKeys), ui::newKey(num(key::kF10), txt("F10        - Operatii"), pdBlock));
}

ViewerStandIn& viewerStandIn() {
  static ViewerStandIn standIn;
  return standIn;
}

}  // namespace

void setViewerStandIn(ViewerStandIn standIn) { viewerStandIn() = std::move(standIn); }

Value viewFile(const std::string& name, const Value& title, int lineWidth, int pageLength, const std::string& flags) {
  if (viewerStandIn()) return viewerStandIn()(name, title, lineWidth, pageLength, flags);
  auto& c = rt::term::console();
  Value w = newTextWindow(txt("O"), num(1), num(0), num(c.maxRow() - 1), num(c.maxCol()), title, txt("FILE"),
                          arr({txt("file:" + name)}),
                          arr({txt("V"), num(4), Value::logical(false), {}, num(pageLength), num(lineWidth)}));
  ui::setKeyInTable(el(w, ui::kWExitKeys), ui::newKey(num(key::kEnter), txt("Enter      - Terminare"),
                                                     Value::block(rt::xpr::makeNativeBlock(
                                                         [](std::span<const Value>) { return Value::logical(true); }))));
  auto has = [&](const char* letters) { return flags.find_first_of(letters) != std::string::npos; };
  ValueVector items;
  if (has("PLV")) {
    Value found = rt::xpr::callFunctionOr("GCMD_LIST", std::vector<Value>{txt("RUND")}, arr());
    bool rund = false;
    if (found.isArray())
      for (const Value& e : *found.arr())
        if (e.isArray() && !e.arr()->empty() && ui::elText(e, entry::kCmdCode).rfind("RUND  ", 0) == 0)
          rund = true;
    if (rund) {
      Value run = block([name]() -> Value {
        rt::xpr::PrivateScope scope;
        scope.declare(vars::kX1, txt(name));
        rt::xpr::callFunctionOr("GCMD_EXEC", std::vector<Value>{txt("RUND")}, {});
        return {};
      });
      ui::setKeyInTable(el(w, ui::kWFuncKeys), ui::newKey(num(key::altLetter('V')), txt("Alt V      - Vizualizare"), run));
      items.push_back(ui::newPCmd(txt("Vizualizare  Alt V"), run, {}, {}));
    }
  }
  if (has("PL") && printingOffered()) {
    Value title0 = title;
    // The window holds this block among its keys: it sees the window weakly.
    Value print = block([weak = ui::WeakRecord(w), title0, lineWidth, pageLength]() -> Value {
      const Value w = weak.get();
      if (!w.isArray()) return {};
      int fd = textWindowHandle(w);
      const Value& p = el(w, ui::kWParams);
      int tab = intOr(el(p, kTpTabSize), 4);
      Value body = Value::block(rt::xpr::makeNativeBlock([fd, tab](std::span<const Value> a) -> Value {
        if (!a.empty() && a[0].isArray()) printTextTo(a[0], txt("handle:" + std::to_string(fd)), tab, false, 254, jobDevice());
        return {};
      }));
      Value company = startup::companyField("SH_NAME");
      listThrough("LISTA_" + startup::Y_STATID(), title0.isText() ? title0.str() : "", company, pageLength, lineWidth,
                  body);
      return {};
    });
    ui::setKeyInTable(el(w, ui::kWFuncKeys), ui::newKey(num(key::altLetter('L')), txt("Alt L      - Listare"), print));
    items.push_back(ui::newPCmd(txt("Listare      Alt L"), print, {}, {}));
  }
  if (!items.empty()) addOperationsMenu(w, items, std::max(0, c.maxCol() - 22));
  return ui::popupWindow(w, Value());
}

namespace {

// Writes all of text to fd; false on any failure.
bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return ::fsync(fd) == 0;
}

// Rewrites the file where it stands: its inode, so its mode and owner, stay.
bool writeInPlace(const std::string& name, const std::string& text) {
  int fd = ::open(name.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) return false;
  bool ok = writeAll(fd, text);
  return ::close(fd) == 0 && ok;
}

// Writes the file through a temporary file in its directory, renamed over
// it, so that a failed write leaves the old file whole. The temporary file
// gets the file's access rights and owner first, or the rename would hand
// the file to whoever saved it, with the default rights. A file whose owner
// this user cannot give (a file of another user it may write) is rewritten
// in place instead; a symbolic link is followed to the file it names.
bool writeReplacing(const std::string& nameIn, const std::string& text) {
  std::error_code ec;
  std::string name = nameIn;
  if (std::filesystem::is_symlink(nameIn, ec)) {
    auto target = std::filesystem::canonical(nameIn, ec);
    if (ec) return false;
    name = target.string();
  }
  struct stat st {};
  bool existed = ::stat(name.c_str(), &st) == 0;
  std::string tmp = name + ".~~~";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, existed ? (st.st_mode & 07777) : 0666);
  if (fd < 0) return false;
  bool ok = true;
  if (existed) {
    bool sameOwner = st.st_uid == ::geteuid() && st.st_gid == ::getegid();
    if (!sameOwner && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
      ::close(fd);
      std::remove(tmp.c_str());
      return writeInPlace(name, text);
    }
    // After the owner: changing it may clear the set-id bits.
    ok = ::fchmod(fd, st.st_mode & 07777) == 0;
  }
  ok = writeAll(fd, text) && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), name.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

void editFile(const std::string& name, const Value& title, int lineWidth, int pageLength, const std::string& flags) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return;
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return;
  auto& c = rt::term::console();
  Value w = newMemo(txt("O"), num(1), num(0), num(c.maxRow() - 1), num(c.maxCol()), title, txt("GET"),
                    arr({txt(buf.str())}),
                    arr({txt("E"), num(0), Value::logical(false), Value::logical(false), num(lineWidth), num(pageLength)}));
  if (flags.find_first_of("LP") != std::string::npos) {
    Value title0 = title;
    Value print = block([weak = ui::WeakRecord(w), title0, pageLength]() -> Value {
      const Value w = weak.get();
      if (!w.isArray()) return {};
      std::string text = ui::elText(el(w, ui::kWData), kMdText);
      int width = intOr(el(el(w, ui::kWParams), kMpLineLength), 79);
      Value body = Value::block(rt::xpr::makeNativeBlock([text](std::span<const Value> a) -> Value {
        if (!a.empty() && a[0].isArray()) printMemo(a[0], text, 0, false, 0, jobDevice());
        return {};
      }));
      listThrough(startup::applIdentText(startup::kIdntProduct), title0.isText() ? title0.str() : "",
                  txt(startup::applIdentText(startup::kIdntProgram)), pageLength, width, body);
      return {};
    });
    ui::setKeyInTable(el(w, ui::kWFuncKeys), ui::newKey(num(key::altLetter('L')), txt("Alt L      - Listare"), print));
    addOperationsMenu(w, {ui::newPCmd(txt("Listare  Alt L"), print, {}, {})}, std::max(0, c.maxCol() - 21));
  }
  Value r = ui::popupWindow(w, Value());
  if (!(r.isLogical() && r.logical())) return;
  const Value& t = el(el(w, ui::kWData), kMdText);
  std::string text = t.isText() ? t.str() : "";
  if (text.size() > kMaxEditedBytes) {
    ui::showMessage(ui::kLevelError, "Text prea lung, modificare nereusita !", num(0));
    return;
  }
  if (!writeReplacing(name, text)) ui::showMessage(ui::kLevelError, "Eroare scriere fisier, modificare nereusita !", num(0));
}

namespace {

std::string textArg(rt::xpr::Args& a, int n) { return a[n].isText() ? a[n].str() : ""; }

Value fnViewFile(rt::xpr::Args& a) {
  return viewFile(textArg(a, 1), a[2], intOr(a[3], 0), intOr(a[4], 66), textArg(a, 5));
}
Value fnEditFile(rt::xpr::Args& a) {
  editFile(textArg(a, 1), a[2], intOr(a[3], 0), intOr(a[4], 66), textArg(a, 5));
  return {};
}

constexpr rt::xpr::FunctionEntry kFunctions[] = {{"Y_VIEWFILE", fnViewFile}, {"Y_EDITFILE", fnEditFile}};

}  // namespace

void RegisterFileEntryPoints() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace editors
