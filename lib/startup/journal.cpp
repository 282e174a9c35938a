/*
 * Keeps an undo log for table changes: before-images are appended to a text file, and a rollback
 * replays that file backwards into the tables. Beginning takes an exclusive claim on the name,
 * writes the file header and fills the shared state returned by js(); writing and ending refuse to
 * run unless that state names a transaction. Each append moves writePos, which has to stand on the
 * "#" end mark for the next one. Rollback works either on the running transaction or, after
 * claiming the name, on a journal left on disk. It parses the whole file and locks the tables
 * before it changes a record. recordImage and restoreImage are a pair and must agree byte for
 * byte.
 */
#include "startup/journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/state_reset.hpp"
#include "startup/errorsys.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/startup_int.hpp"
#include "startup/yvrmbeg.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace startup {
namespace {

using rt::xpr::Value;
using rt::xpr::ValueVector;

constexpr long kJurMaxRecNo = 10 * Y_JURCRRECNB;
// Memo texts follow the record image as a 10-digit length and the text, one
// per memo field in structure order, so an edit of a memo can be undone too.
constexpr int kMemoLengthLen = 10;

// A non-empty name is the flag for "a transaction is running"; the other members have meaning only
// while it is set, or, for warned, until the warnings have been shown.
struct JournalState {
  std::string name;       // running transaction; empty at rest
  std::string path;       // its .JUR
  long writePos = 0;      // offset of the end mark
  std::vector<std::string> warned;  // aliases past the critical record number
};
JournalState& js() {
  static JournalState s;
  return s;
}

int jrnSlot() {
  int slot = slotOf("jrn");
  if (slot < 1 || !slotInfo(slot).defined) fatal(2, "Fisierul jurnal nu este definit in catalogul fisierelor");
  return slot;
}
// The directory and the name are joined without a separator, so the catalogue's dir has to end
// with its own.
std::string journalPath(const std::string& name) { return detail::fileCase(slotInfo(jrnSlot()).dir + name + ".JUR"); }

// The claim: <name>.DBF of the journal directory opened exclusively under jrn.
bool claim(const std::string& name, std::optional<double> wait) {
  // With no wait given, Y_NETUSE makes ten attempts a second apart and then asks the user; with
  // 0.0 it makes one attempt and fails quietly.
  int slot = jrnSlot();
  SlotInfo info = slotInfo(slot);
  int previous = areas().selected();
  areas().select(slot);
  // Y_NETUSE opens into the selected area, so a table still open in the jrn slot is closed first.
  // The caller's selection is put back whether or not the open succeeds.
  if (areas().table(slot)) areas().closeArea(slot);
  bool ok = Y_NETUSE(info.dir + name, "E", wait, info.user, "jrn");
  areas().select(previous);
  return ok;
}
void release() { areas().closeArea(jrnSlot()); }

using rt::xpr::padRight;
// 42 at width 6 gives four blanks and "42". A number wider than the column comes back whole and
// would shift the columns after it, so callers have to bound it.
std::string rightAligned(long n, size_t width) {
  std::string s = std::to_string(n);
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// Reads errno, so it must be called before another library call can overwrite the failing one's
// code.
[[noreturn]] void fileFault(const std::string& path) { fatal(1, fileErrorMessage(errno, path)); }

// Opens without O_TRUNC, so bytes outside the written range keep their content; Y_WRITETRANSACTION
// relies on this to fill in a record piece by piece. pwrite may store fewer bytes than asked,
// hence the loop. The result of close is checked too, because some file systems, network ones
// above all, report a failed write only there.
void writeAt(const std::string& path, long offset, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) fileFault(path);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // close may change errno, and the message needs the code of the failed write.
      int e = errno;
      ::close(fd);
      errno = e;
      fileFault(path);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) fileFault(path);
}

std::string readAll(const std::string& path) {
  std::string text;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fileFault(path);
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      fileFault(path);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// The widths must add up to kJurHeaderLen: 15 for the station, 1 for the application code, 8 for
// the date and 5 for the time make 29. Y_EXISTTRANSACTION cuts the header at these same offsets.
std::string header() {
  std::string stamp = localNowText("%d/%m/%y%H:%M");
  Value app = detail::var(vars::kYApplcode);
  std::string code = app.isText() && !app.str().empty() ? app.str().substr(0, 1) : " ";
  return padRight(Y_STATID(), kJurStationLen) + code + stamp;
}

rt::dbf::Table* tableOfAlias(const std::string& alias) {
  int area = areas().areaOf(alias);
  return area > 0 ? areas().table(area) : nullptr;
}

// The record image of an "E" record: deleted mark, every field at its width
// (memo fields as blanks), then the memo texts.
std::string recordImage(rt::dbf::Table& t) {
  // Example: fields of widths 5 (text), 1 (logical) and 10 (memo holding "abc") give 1 + 5 + 1 +
  // 10 = 17 bytes, then the length "3" right-aligned in 10 bytes and the 3 bytes of text, 30 in
  // all.
  std::string image(1, t.deleted() ? '*' : ' ');
  std::string memos;
  for (int pos = 1; pos <= t.fieldCount(); ++pos) {
    const rt::dbf::FieldInfo& f = t.field(pos);
    if (f.type == 'M') {
      // The blanks keep each field at the offset its structure width implies, so restoreImage can
      // walk the fields without treating memos apart.
      image += std::string(static_cast<size_t>(f.len), ' ');
      std::string text;
      if (!t.getMemo(pos, &text).ok()) text.clear();
      memos += rightAligned(static_cast<long>(text.size()), kMemoLengthLen) + text;
    } else if (f.type == 'L') {
      image += t.getLogical(pos) ? 'T' : 'F';
    } else {
      image += padRight(std::string(t.getRaw(pos)), static_cast<size_t>(f.len));
    }
  }
  return image + memos;
}

// The result is above 0 only when the table has such a field; restoreImage skips the counter check
// otherwise.
int counterField(rt::dbf::Table& t) { return t.fieldPos("NB_UPD"); }

// Puts an "E" image back. A record whose update counter is neither the
// journalled one nor one more is another record now (the table was packed):
// it is left alone.
void restoreImage(rt::dbf::Table& t, std::string_view data) {
  // Offset 0 holds the deleted mark, so the fields start at 1. This first pass only slices the
  // image: both reasons to give up are tested before the first write, so a refused record stays as
  // it is.
  size_t at = 1;
  std::vector<std::pair<int, std::string_view>> fields;
  for (int pos = 1; pos <= t.fieldCount(); ++pos) {
    size_t len = static_cast<size_t>(t.field(pos).len);
    if (at + len > data.size()) return;  // a table whose structure changed
    fields.push_back({pos, data.substr(at, len)});
    at += len;
  }
  // With 7 in the image, a record now at 7 (the edit was not made) or at nextUpdateCount(7) (it
  // was made) is restored; one at 12 is skipped. fields is filled from position 1, hence the index
  // c - 1.
  if (int c = counterField(t); c > 0 && t.field(c).type == 'N') {
    long was = std::atol(std::string(fields[static_cast<size_t>(c - 1)].second).c_str());
    long now = static_cast<long>(t.getNumber(c));
    if (now != was && now != nextUpdateCount(static_cast<int>(was))) return;
  }
  // A value put back that the table refuses goes to the error handler.
  auto put = [](const std::function<rt::dbf::Status()>& action) { rt::dbf::retryOrRaise(action, 0, "ROLLBACK"); };
  put([&] { return data[0] == '*' ? t.deleteRecord() : t.recall(); });
  // After the slicing pass, at stands just behind the last field, on the first memo length. The
  // memo texts are taken from there in the field order recordImage used.
  for (const auto& [pos, bytes] : fields) {
    const rt::dbf::FieldInfo& f = t.field(pos);
    switch (f.type) {
      case 'M': {
        // break leaves only the switch: a memo whose length is cut off keeps its present text, and
        // the loop goes on with the next field.
        if (at + kMemoLengthLen > data.size()) break;
        size_t len = static_cast<size_t>(std::atol(std::string(data.substr(at, kMemoLengthLen)).c_str()));
        at += kMemoLengthLen;
        if (at + len > data.size()) break;
        // The init-captures copy the structured bindings, which a lambda cannot capture directly
        // before C++20.
        put([&, p = pos] { return t.putMemo(p, data.substr(at, len)); });
        at += len;
        break;
      }
      case 'L': put([&, p = pos, b = bytes] { return t.putLogical(p, b == "T"); }); break;
      case 'D':
        put([&, p = pos, b = bytes] { return t.putDate(p, rt::xpr::trimBoth(b).empty() ? 0 : rt::xpr::dateFromSortable(b)); });
        break;
      case 'N':
      case 'F': put([&, p = pos, b = bytes] { return t.putNumber(p, std::atof(rt::xpr::trimBoth(b).c_str())); }); break;
      default: put([&, p = pos, b = bytes] { return t.putString(p, b); }); break;
    }
  }
}

// One parsed record header. The data is kept as an offset and a length into the journal text, so
// that text must outlive the list.
struct Noted {
  std::string alias;
  long recNo;
  char op;
  size_t dataAt;
  size_t dataLen;
};

void showWarnings() {
  // Y_ENDTRANSACTION calls this after releasing the claim, so a dialog left open does not keep
  // other stations from the name.
  const auto& warned = js().warned;
  if (warned.empty()) return;
  ValueVector lines{Value::text(""), Value::text("Fisiere implicate in jurnalizare,"),
                    Value::text("care au depasit numarul critic de articole:")};
  for (const auto& alias : warned) {
    int slot = slotOf(alias);
    std::string line = "-" + alias;
    if (slot > 0 && slotInfo(slot).defined) line += " -" + slotInfo(slot).user;
    lines.push_back(Value::text(line));
  }
  lines.push_back(Value::text(""));
  lines.push_back(Value::text("Luati legatura cu administratorul de sistem !"));
  Value w = ui::newOptions(Value::text("W"), Value(), Value(), Value::text("Atentie !"), Value::text("WARNING"),
                           Value::array({Value::array(std::move(lines)), Value::array({Value::text(" Continuare ")})}),
                           Value());
  ui::popupWindow(w, Value());
}

void eraseJournal(const std::string& path) {
  // A file that is already gone counts as erased. Failure is fatal because a journal left behind
  // makes the next begin under this name return .F.
  if (!Y_SAFEERASE(path)) fatal(2, "Fisierul jurnal " + path + " nu poate fi sters !");
}

// ---- Registered functions
using rt::xpr::Args;
Value fnBegin(Args& a) { return Y_BEGTRANSACTION(a.text(1)); }
Value fnWrite(Args& a) {
  Y_WRITETRANSACTION(a.text(1), static_cast<long>(a.number(2)), a.text(3));
  return Value();
}
Value fnEnd(Args&) {
  Y_ENDTRANSACTION();
  return Value();
}
// A missing name becomes an empty text, which is enough while a transaction runs, since its own
// path is used then.
Value fnRollback(Args& a) { return Y_ROLLBACKTRANSACTION(a[1].isText() ? a[1].str() : std::string()); }
Value fnExist(Args& a) {
  Value info;
  Value r = Y_EXISTTRANSACTION(a.text(1), &info);
  a.assign(2, info);
  return r;
}
constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"Y_BEGTRANSACTION", fnBegin},         {"Y_WRITETRANSACTION", fnWrite},   {"Y_ENDTRANSACTION", fnEnd},
    {"Y_ROLLBACKTRANSACTION", fnRollback}, {"Y_EXISTTRANSACTION", fnExist}};

}  // namespace

Value Y_BEGTRANSACTION(const std::string& name) {
  // The claim comes before the look for the file: with the name held, no other station can start
  // or roll back the same transaction between the test and the write.
  if (!claim(name, std::nullopt)) return Value();
  std::string path = journalPath(name);
  if (std::filesystem::exists(path)) {
    release();
    return Value::logical(false);
  }
  // The new file is 29 + 18 = 47 bytes long. The end mark starts at 29, which is where writePos is
  // set and where the first record will go.
  writeAt(path, 0, header() + std::string(kJurEndMarkLen, '#'));
  JournalState& s = js();
  s.name = name;
  s.path = path;
  s.writePos = kJurHeaderLen;
  s.warned.clear();
  return Value::logical(true);
}

void Y_WRITETRANSACTION(const std::string& alias, long recNo, const std::string& op) {
  JournalState& s = js();
  if (s.name.empty()) fatal(2, "Incercare de jurnalizare in afara unei tranzactii !");
  if (op != "E" && op != "D" && op != "A") fatal(2, "Operatie eronata la jurnalizare articole");
  if (recNo >= kJurMaxRecNo) fatal(1, "depasire numar maxim de articole admise in " + alias);
  if (recNo >= Y_JURCRRECNB && std::find(s.warned.begin(), s.warned.end(), alias) == s.warned.end())
    s.warned.push_back(alias);
  std::string data;
  // Only an edit needs the old contents. A delete is undone by recalling the record and an append
  // by deleting it, so those records carry a data length of 0.
  if (op == "E") {
    rt::dbf::Table* t = tableOfAlias(alias);
    if (!t) fatal(2, "Operatie eronata la jurnalizare articole");
    // The table is moved to the journalled record and back, so the caller's position is unchanged.
    std::uint32_t kept = t->recNo();
    t->goTo(static_cast<std::uint32_t>(recNo));
    data = recordImage(*t);
    t->goTo(kept);
  }
  long p = s.writePos;
  // 6 + 4 + 7 + 1 = 18 bytes. Only the first four characters of the alias are stored, and rollback
  // finds the table by them.
  std::string head = rightAligned(static_cast<long>(data.size()), 6) + padRight(alias.substr(0, 4), 4) +
                     rightAligned(recNo, 7) + op;
  // The new record overwrites the old end mark, so "#" is first laid to the new end. With p = 29
  // and 30 data bytes, 66 marks cover 29 to 94, the data goes to 47 to 76 and the header to 29 to
  // 46. The marks from 77 remain as the new end mark, and writePos becomes 77.
  writeAt(s.path, p, std::string(kJurRecordHeaderLen + kJurEndMarkLen + data.size(), '#'));
  if (!data.empty()) writeAt(s.path, p + kJurRecordHeaderLen, data);
  writeAt(s.path, p, head);
  s.writePos = p + kJurRecordHeaderLen + static_cast<long>(data.size());
}

void Y_ENDTRANSACTION() {
  JournalState& s = js();
  if (s.name.empty()) fatal(2, "Incercare de a termina o tranzactie neinceputa");
  // The journal goes only once every change is on the disk: otherwise it
  // stays, and the next start offers to roll the transaction back.
  if (commitAreas()) eraseJournal(s.path);
  // This runs after a failed commit too: the transaction is over for this station, and the journal
  // left on disk is what makes the next begin return .F.
  s.name.clear();
  release();
  showWarnings();
  s.warned.clear();
}

Value Y_ROLLBACKTRANSACTION(const std::string& name) {
  JournalState& s = js();
  // A running transaction already holds its claim, so the name is claimed only for a journal left
  // on disk.
  bool running = !s.name.empty();
  std::string path = running ? s.path : journalPath(name);
  if (!running) {
    if (!claim(name, std::nullopt)) return Value();
    if (!std::filesystem::exists(path)) {
      release();
      return Value::logical(true);
    }
  }
  auto& con = rt::term::console();
  rt::term::Rect bottom{con.maxRow(), 0, con.maxRow(), con.maxCol()};
  std::string line = con.saveImage(bottom);
  ui::showMessage(ui::kLevelHelp, "Asteptati !", Value());

  std::string jur = readAll(path);
  auto damaged = [] { fatal(2, "Fisier jurnal distrus"); };
  // 29 + 18 = 47 bytes is what Y_BEGTRANSACTION writes, a header and an end mark, so a shorter
  // file cannot be a complete journal.
  if (jur.size() < static_cast<size_t>(kJurHeaderLen + kJurRecordHeaderLen)) damaged();
  std::vector<Noted> noted;
  std::vector<std::string> opened;
  rt::xpr::ArrayPtr save = std::make_shared<ValueVector>();
  bool ok = true;
  for (size_t at = kJurHeaderLen;;) {
    if (at + kJurRecordHeaderLen > jur.size()) damaged();
    std::string_view head(jur.data() + at, kJurRecordHeaderLen);
    // One "#" is enough to stop: it is either the end mark or a header that was not written to its
    // end.
    if (head.find('#') != std::string_view::npos) break;
    Noted n{rt::xpr::trimBoth(head.substr(6, 4)), std::atol(std::string(head.substr(10, 7)).c_str()), head[17],
            at + kJurRecordHeaderLen, static_cast<size_t>(std::atol(std::string(head.substr(0, 6)).c_str()))};
    if (n.dataAt + n.dataLen > jur.size()) damaged();
    // Each table is opened and locked once, at its first mention. Y_USEALIAS leaves it selected,
    // which is what Y_FILLOCK works on. A failure here ends the parsing with ok false, so no
    // record is changed unless every table was obtained.
    if (std::find(opened.begin(), opened.end(), n.alias) == opened.end()) {
      opened.push_back(n.alias);
      if (!Y_USEALIAS({n.alias}, save) || !Y_FILLOCK()) {
        ok = false;
        break;
      }
    }
    noted.push_back(n);
    at = n.dataAt + n.dataLen;
  }
  if (ok) {
    // The order matters for repeated edits. Suppose two edits raised NB_UPD from 7 to 8 to 9: the
    // newer image (8) is accepted against 9 and sets the counter back to 8, which lets the older
    // image (7) pass. Oldest first, 7 would be refused against 9.
    for (auto it = noted.rbegin(); it != noted.rend(); ++it) {
      rt::dbf::Table* t = tableOfAlias(it->alias);
      // Record numbers outside the table's present range are passed over, since there is nothing
      // to position on.
      if (!t || it->recNo < 1 || static_cast<std::uint32_t>(it->recNo) > t->recCount()) continue;
      areas().select(areas().areaOf(it->alias));
      t->goTo(static_cast<std::uint32_t>(it->recNo));
      if (it->op == 'A') rt::dbf::retryOrRaise([t] { return t->deleteRecord(); }, 0, "ROLLBACK");
      else if (it->op == 'D') rt::dbf::retryOrRaise([t] { return t->recall(); }, 0, "ROLLBACK");
      else if (it->op == 'E') restoreImage(*t, std::string_view(jur).substr(it->dataAt, it->dataLen));
    }
  }
  for (const auto& alias : opened)
    if (int area = areas().areaOf(alias); area > 0)
      if (rt::dbf::Table* t = areas().table(area))
        ok = rt::dbf::retryOrRaise([t] { return t->unlock(); }, 0, "ROLLBACK") && ok;
  // save tells the two cases apart: tables opened for the rollback are closed, while those already
  // open get back their order, filter and position.
  Y_CLOSEALIAS(opened, save);
  // The journal stays until the records it put back are on the disk.
  ok = commitAreas("ROLLBACK") && ok;
  if (ok) {
    eraseJournal(path);
    s.name.clear();
  }
  release();
  con.restoreImage(bottom, line);
  return Value::logical(ok);
}

Value Y_EXISTTRANSACTION(const std::string& name, Value* info) {
  // The blank defaults are set before the claim, so the caller gets four elements even when the
  // result is NIL or .F.
  if (info)
    *info = Value::array({Value::text(std::string(kJurStationLen, ' ')), Value::text(" "),
                          Value::date(rt::xpr::kEmptyDate), Value::text("  :  ")});
  // For the running transaction the claim is skipped, because claim() would first close the very
  // table that holds it. For the same reason release() below is called only for a claim made here.
  bool running = js().name == name;
  if (!running && !claim(name, 0.0)) return Value();
  std::string path = journalPath(name);
  bool exists = std::filesystem::exists(path);
  if (exists && info) {
    std::string head = readAll(path).substr(0, kJurHeaderLen);
    // Padding a short header with blanks keeps the substr calls within range; a start position
    // past the end would throw.
    head.resize(kJurHeaderLen, ' ');
    *info = Value::array({Value::text(head.substr(0, 15)), Value::text(head.substr(15, 1)),
                          Value::date(rt::xpr::dateFromText(head.substr(16, 8), "dd/mm/yy", 1950)), Value::text(head.substr(24, 5))});
  }
  if (!running) release();
  return Value::logical(exists);
}

Value beginTransactionOfferingRollback(const std::string& name) {
  for (;;) {
    Value started = Y_BEGTRANSACTION(name);
    // .T. and NIL go straight back to the caller; only .F., a journal in the way, leads to the
    // question.
    if (!started.isLogical() || started.logical()) return started;
    Value info;
    Value exists = Y_EXISTTRANSACTION(name, &info);
    if (!exists.isLogical()) return exists;
    // Y_BEGTRANSACTION gave up its claim before returning .F., so another station may have removed
    // the journal since. In that case the loop simply begins again.
    if (exists.logical()) {
      const bool known = info.isArray() && info.arr()->size() >= kJournalInfoSize;
      const Value noInfo;
      // The enum counts from 1 as scripts do, the vector from 0. If info lacks its four elements,
      // each lookup yields NIL and the texts below stay empty.
      auto at = [&](JournalInfoEl n) -> const Value& { return known ? (*info.arr())[n - 1] : noInfo; };
      std::string date = at(kJiDate).isDate() ? rt::xpr::dateToText(at(kJiDate).julian(), "dd/mm/yy") : std::string();
      std::string station = at(kJiStation).isText() ? rt::xpr::trimBoth(at(kJiStation).str()) : std::string();
      std::string time = at(kJiTime).isText() ? at(kJiTime).str() : std::string();
      ValueVector lines{Value::text(""), Value::text("Tranzactia " + name + " a ramas neterminata"),
                        Value::text("pe statia " + station + " la " + date + " " + time + "."), Value::text(""),
                        Value::text("Refaceti datele de dinaintea ei ?")};
      Value w = ui::newOptions(Value::text("W"), Value(), Value(), Value::text("Atentie !"), Value::text("WARNING"),
                               Value::array({Value::array(std::move(lines)),
                                             Value::array({Value::text(" Refacere "), Value::text(" Renunt ")})}),
                               Value());
      Value r = ui::popupWindow(w, Value());
      // Button 1 is " Refacere "; the second button and an abandoned dialog both count as
      // declining.
      if (!(r.isLogical() && r.logical()) || ui::elNum(ui::el(w, ui::kWParams), ui::kOButton) != 1) return Value::logical(false);
      Value undone = Y_ROLLBACKTRANSACTION(name);
      if (!undone.isLogical() || !undone.logical()) return undone.isLogical() ? undone : Value();
    }
  }
}

void registerJournalFunctions() { rt::xpr::registerFunctions(kFunctions); }

namespace {
// The constant exists for its initializer, which registers the reset function when the program
// loads.
[[maybe_unused]] const bool kStateResetRegistered =
    rt::xpr::registerStateReset(rt::xpr::StateLayer::kStartup, "startup/journal", resetJournalState);
}  // namespace

// Clears only the memory: the claimed table stays open and a journal file stays on disk.
void resetJournalState() { js() = JournalState{}; }

}  // namespace startup
