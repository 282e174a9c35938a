// The window manager (module USERINTF): the Window record's life cycle
// (create, activate, run, deactivate, destroy), the three ways of running
// windows (pop-up, begin/end pair, multi-window form), coordinates relative
// to the active window, mouse zones, bottom-row buttons and dragging.
// Exactly one window is active at a time; every misuse of the life cycle ends
// the program through Y_END level 2. Single-threaded module state.
#pragma once

#include <string>

#include "runtime/xpr/value.hpp"
#include "ui/records.hpp"

namespace ui {

// ---- Records
// Y_NEWWINDOW: a Window with the defaults (Esc exit key, Shift F1 function key).
Value newWindow(const Value& flags, const Value& top, const Value& left, const Value& bottom,
                const Value& right, const Value& title, const Value& palette, const Value& data,
                const Value& params, const Value& runBlock);
// Adds the type letter to the flags unless already there, and remembers the
// run block as the one of that type (windowType reads it back).
void setWindowType(const Value& w, char letter, const Value& runBlock);
// The type letter of a window, found through its own run block (the letter
// "s" is both a type and an option, so the flags cannot tell); 0 for none.
char windowType(const Value& w);

// ---- Life cycle (each ends the program on misuse)
void createWindow(const Value& w);
void activateWindow(const Value& w);
Value runWindow();
// Returns the deactivated window, NIL when none was active.
Value deactivateWindow(bool pop, bool noWaitText);
void destroyWindow(const Value& w);
Value popupWindow(const Value& w, const Value& backdrop, bool noWaitText = false);
Value execWindow(const Value& w);
void begWindow(const Value& w, const Value& backdrop);
void endWindow(const Value& w, const Value& backdrop);
Value multiWindow(const Value& windows, const Value& backdrop, const Value& start, const Value& finalBlock);

// Lays every window on the screen out again after the terminal changed
// from oldRows x oldCols to the console's present size (the console calls it).
void relayoutWindows(int oldRows, int oldCols);

// Y_WTOP, Y_WBOTTOM, Y_WLEFT: the edges of a window of `rows` rows or
// `cols` columns centred on the screen.
int centredTop(int rows);
int centredBottom(int rows);
int centredLeft(int cols);

// The active window or NIL; the current window (last activated, or after a
// pop the one it came from) or NIL.
Value activeWindow();
Value currentWindow();
bool isActive(const Value& w);

// ---- Geometry
bool framed(const Value& w);
// Screen row/col of the client origin of the active window (fatal when none).
int originRow();
int originCol();

// ---- Mouse
// Y_MSTART: whether a mouse is present is asked again (Y_MOUSE) next time.
void startMouseState();
bool mousePresent();
bool showsCloseBox(const Value& w);
bool mouseInWindow(const Value& w);
// First active zone of w whose id begins with prefix under the mouse;
// 0 when none, else its 1-based index.
int mouseZone(const Value& w, const std::string& prefix);
// Appends bottom-row buttons {id, label[, active]} to the zone array.
enum BottomButtonEl : int { kBtnId = 1, kBtnLabel, kBtnActive };
void buildBottomZones(const Value& zones, const Value& buttons);
void paintBottomZones(const Value& zones);
bool hasActiveBottomButton(const Value& w);
int multiWindowUnderMouse(const Value& windows, const Value& skip);
bool inMultiWindow(const Value& w);
bool moveWindow(const Value& w, const Value& moveBlock);

// Insert mode as the window cursor shapes set it.
bool insertMode();
void setInsertMode(bool on);

// Registers every Y_/X_ function of lib/ui by name.
void RegisterUi();
void registerWindowFunctions();

// Forgets all module state (tests and program end only).
void resetWindowManager();

}  // namespace ui
