// The positional records of the window manager: Window (36 elements),
// MouseZone (7) and KeyDef (3). They are runtime arrays (A values) so that
// scripts and stored texts read them by element number: THE ELEMENT NUMBERS
// ARE VISIBLE TO SCRIPTS AND MUST NOT CHANGE. Constants are 1-based, as the
// expression language numbers elements; el() converts in one place.
#pragma once

#include <memory>
#include <string>

#include "runtime/xpr/value.hpp"

namespace ui {

using rt::xpr::Value;

// ---- Window elements (1-based)
enum WinEl : int {
  kWFlags = 1,     // option letters plus the type letter
  kWTop = 2,
  kWLeft = 3,
  kWBottom = 4,
  kWRight = 5,
  kWTitle = 6,        // text or NIL
  kWPalette = 7,      // name, "*", number or NIL
  kWSlot = 8,         // colour slot in use while active
  kWCursor = 9,       // cursor shape 0/1/2
  kWExitKeys = 10,    // array of KeyDef
  kWFuncKeys = 11,    // array of KeyDef
  kWData = 12,
  kWParams = 13,
  kWWork = 14,
  kWSavedRow = 15,
  kWSavedCol = 16,
  kWOriginRow = 17,
  kWOriginCol = 18,
  kWDevice = 19,
  kWImage = 20,       // saved screen under the window
  kWBottomLine = 21,  // bottom-line text or saved bottom-row image
  kWPrevious = 22,    // window current when this one was created
  kWState = 23,
  kWPaletteNo = 24,
  kWLastKey = 25,
  kWStable = 26,
  kWFrameBlock = 27,
  kWCreate1 = 28,
  kWCreate2 = 29,
  kWActivate = 30,
  kWRun = 31,
  kWDeactivate = 32,
  kWDestroy = 33,
  kWZones = 34,
  kWMouseAction = 35,  // "", "A" or "E"
  kWFinalCheck = 36,
  kWindowSize = 36,
};

// Window states (element 23).
inline constexpr int kStateMade = 1;
inline constexpr int kStateActive = 2;
inline constexpr int kStateCreated = 3;

// ---- MouseZone {id, top, left, bottom, right, value, active}
enum ZoneEl : int { kZId = 1, kZTop, kZLeft, kZBottom, kZRight, kZValue, kZActive, kZoneSize = 7 };

// ---- KeyDef {key code, help text, action block}
enum KeyEl : int { kKCode = 1, kKHelp, kKBlock, kKeyDefSize = 3 };

// ---- Element access. REQUIRES: rec is an array; a short array is grown.
Value& el(const Value& rec, int elNo);
double elNum(const Value& rec, int elNo, double fallback = 0);
std::string elText(const Value& rec, int elNo);
bool elTrue(const Value& rec, int elNo);

// A new record of `size` NIL elements.
Value newRecord(int size);

// A record seen from a block stored inside it (a window's key or zone
// action): holding the record itself there would make the two keep each
// other alive for the rest of the run. get() is NIL once the record is gone.
class WeakRecord {
 public:
  explicit WeakRecord(const Value& rec) : elements_(rec.isArray() ? rec.arr() : nullptr) {}
  Value get() const {
    auto strong = elements_.lock();
    return strong ? Value::array(std::move(strong)) : Value();
  }

 private:
  std::weak_ptr<rt::xpr::ValueVector> elements_;
};

// Flags of a window (element 1) as a text; "" when not a text.
std::string windowFlags(const Value& w);
bool hasFlag(const Value& w, char letter);

}  // namespace ui
