// Get windows and the reader (module GETSYS): the GET object (an edit field
// bound to a variable through a value block, with picture, pre- and post-
// blocks and a cargo array), the get window Y_NEWGETWINDOW (type g) whose
// data is a list of fixed texts (SayItems) and GETs, and the reader Y_READ
// that moves between fields, validates them, refuses to end while a
// required field is empty or invalid and refreshes dependent fields. It also
// supplies the READ-layer functions scripts call (UPDATED, READEXIT,
// READINSERT, GETACTIVE, READVAR, __SETFORMAT, __KILLREAD) and the one-field
// dialog Y_GETPARAM. Editing inside one field is rt::term::GetField's job.
// Single-threaded module state; READs nest.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "runtime/term/getfield.hpp"
#include "runtime/xpr/value.hpp"

namespace entry {

using rt::xpr::Value;

// ---- GetCargo: the GET's cargo array (8 elements, 1-based as scripts
// number them). THE ELEMENT NUMBERS ARE VISIBLE TO SCRIPTS AND MUST NOT CHANGE.
enum CargoEl : int {
  kCargoHelp = 1,         // bottom-line help text
  kCargoF1Block = 2,      // F1 help block or NIL
  kCargoError = 3,        // error text shown while the field is invalid
  kCargoStatus = 4,       // GetStatus
  kCargoSpecial = 5,      // special-colour flag
  kCargoDependents = 6,   // array of blocks, each giving a SayItem or GET to refresh
  kCargoInit = 7,         // init block: its value is put into the field
  kCargoDataFile = 8,     // kept for the configurable data-file engine
  kCargoSize = 8,
};

// ---- GetStatus (cargo element 4; stored in definitions and scripts).
enum GetStatus : int {
  kStatusEmpty = 1,     // must be filled
  kStatusInvalid = 2,
  kStatusValid = 3,     // editable and valid
  kStatusDisplay = 4,   // display only
};

// A new cargo: the help text, the F1 block (NIL: none), the status, the
// special-colour flag and no dependents.
Value newCargo(const Value& help, const Value& f1Block, int status, bool special = false);

// ---- SayItem {row, column, value block, picture or NIL}: told apart from a
// GET by being an array of exactly 4 elements.
enum SayEl : int { kSRow = 1, kSCol, kSBlock, kSPicture, kSayItemSize = 4 };

// ---- Get window elements beyond the Window record's own (1-based).
inline constexpr int kGWItems = 12;      // item list
inline constexpr int kGWStart = 13;      // {item to start on / current item}
inline constexpr int kGWNext = 14;       // {item to go to next; 0 ends}
// The one element of those two holders.
enum GwItemEl : int { kGwItemNo = 1 };

// The messages of the reader, exactly as shown.
inline constexpr std::string_view kMsgIncomplete = "Cimpuri necompletate sau eronate !  ESC - abandon";
inline constexpr std::string_view kMsgEscape = "ESC apasat => Abandon";
inline constexpr std::string_view kMesEsc = "Shift F1-ajutor, Esc-abandon";
inline constexpr std::string_view kMesF1Esc = "Shift F1-ajutor, F1-lista de valori, Esc-abandon";

// ---- The GET object. Scripts reach it as an object: members row, col,
// name, picture, block, preBlock, postBlock, cargo, colorSpec, hasFocus,
// changed, buffer, type; methods varGet(), varPut(x), display(), setFocus(),
// killFocus(), reset(), undo(), assign(), updateBuffer().
class GetObject : public rt::xpr::Object {
 public:
  // `block` is a set-get block: called with no argument it answers the
  // variable, with one it assigns it.
  GetObject(int row, int col, Value block, std::string name, std::string picture);

  std::string_view className() const override { return "GET"; }
  bool getMember(std::string_view name, Value& out) const override;
  bool setMember(std::string_view name, const Value& value) override;
  bool callMethod(std::string_view name, std::span<const Value> args, Value& result) override;

  Value varGet() const;
  void varPut(const Value& v);
  // Paints the field (the edit buffer while focused, else the variable
  // through the picture) in its colour; a focused field places the cursor.
  void display();
  void setFocus();
  void killFocus();
  // Assigns the buffer to the variable when it changed.
  void assign();

  int row = 0;
  int col = 0;
  std::string name;
  std::string picture;
  Value block;
  Value preBlock;
  Value postBlock;
  Value cargo;
  int colourSlot = 0;  // palette slot of its status colour; 0: the standard colour
  bool hasFocus = false;
  rt::term::GetField field;
};

// The GET of a value (NIL when it is not one).
GetObject* asGet(const Value& item);
bool isSayItem(const Value& item);

// A GET bound to the variable `varName` (by name, as scripts write
// GET var): creates {row, col, block, name, picture} with the caller's
// convention cargo {help, f1Block, NIL, status, special, dependents, init,
// NIL} and applies the status colour (Y_SETGETSTATUS(get, status, .T.)).
Value newGet(int row, int col, const std::string& varName, const std::string& picture, int status = kStatusEmpty,
             const Value& help = Value::text(std::string(kMesEsc)), const Value& postBlock = {},
             const Value& preBlock = {});
Value newSayItem(int row, int col, const Value& block, const Value& picture = {});
// GETNEW: a GET reading and writing through `block`, with the cargo of
// newGet and the status colour applied.
Value newGetObject(int row, int col, const Value& block, const std::string& name, const std::string& picture);

// ---- The get window and the reader
// Y_NEWGETWINDOW: a Window of type g; `start` the item to start on (NIL: 1).
Value newGetWindow(const Value& flags, const Value& top, const Value& left, const Value& bottom, const Value& right,
                   const Value& title, const Value& palette, const Value& items, const Value& start);
// Y_READ: .T. accepted, .F. abandoned, NIL when the ending key has no block.
Value read(const Value& w);
// Y_READ as the screens above the reader call it: read(), or the stand-in a
// test set in its place to fill the form as its user would (the reader's
// own dialogs, such as the print dialog's, still read). resetReader() takes
// the stand-in away.
Value readForm(const Value& w);
using FormStandIn = std::function<Value(const Value& w)>;
void setFormStandIn(FormStandIn standIn);
// Y_SETGETSTATUS: previous status. get NIL: the active GET.
int setGetStatus(const Value& get, int status, bool noDisplay, bool force);
// Y_GETPARAM: the one-field dialog; *value is updated when accepted. The
// dialogs offered to stored formulas edit their own variable and name
// themselves in their parameter messages.
struct ParamNames {
  std::string_view function = "y_GParam";
  std::string_view variable = "Y_GPVALUE";
};
bool getParam(Value& value, const Value& title, const Value& label, const Value& help, const Value& valid,
              const Value& picture, const Value& top, const Value& left, const ParamNames& names = {});

// The READ-layer state.
Value activeGet();
// Makes `get` the active GET (validators read it); returns the one before.
Value setActiveGet(const Value& get);
bool updated();
void killRead();

// Registers Y_NEWGETWINDOW, Y_READ, Y_SETGETSTATUS, Y_SETNEXTGET, Y_GETPARAM,
// Y__, GETNEW, GETACTIVE, UPDATED, READEXIT, READINSERT, READVAR,
// __SETFORMAT and __KILLREAD.
void RegisterGetSys();
// Forgets the reader's state (tests).
void resetReader();

}  // namespace entry
