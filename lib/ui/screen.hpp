// Palettes (module SCREEN): the colour table read at start-up, the current
// palette and colour slot, and the attribute of a slot for drawing. Windows
// never write literal colour strings; they draw through slots 2..13 of the
// palette current at the time. Before any palette is loaded every slot is
// "n/w" (the plain screen colour).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/xpr/value.hpp"

namespace ui {

// Colour slots: the index into a Palette record (1 is the name).
enum ColourSlot : int {
  kSlotName = 1,
  kSlotNormal = 2,
  kSlotSelected = 3,
  kSlotUnselect = 4,
  kSlotBright = 5,
  kSlotLocked = 6,
  kSlotBlind = 7,
  kSlotTitle = 8,
  kSlotBorder = 9,
  kSlotActBorder = 10,
  kSlotHelp = 11,
  kSlotWarning = 12,
  kSlotError = 13,
  kPaletteSize = 13,
};

// One row of the colour table as the loader needs it.
struct ColourRow {
  std::string group;    // trimmed, upper case
  std::string palette;  // trimmed, upper case
  std::string colours[12];  // NORMAL .. ERROR, trimmed
  bool active = false;
};

// Reads every record of a colour table in record order. nullopt when the
// table cannot be opened or lacks a field. This is the one place that reads
// the table, so it can be rewired to the work-area engine without touching
// the selection rules.
std::optional<std::vector<ColourRow>> readColourTable(const std::string& path);

// Chooses the palettes from the rows (console choice rules): `mainApp` false
// for the utility; `osKind` is environment variable Y_OS lower-cased.
std::vector<rt::xpr::Value> choosePalettes(const std::vector<ColourRow>& rows, bool mainApp,
                                           const std::string& osKind);

// Y_LOADCOLORS: the palettes of colour table `name` (the station's own file
// in the working folder first, then the one in `dir`); palette BACKGROUND
// becomes current. A table absent or giving no palette ends the program.
void loadColours(const std::string& dir, const std::string& name);
// A test whose database has no colour table puts a stand-in in the loader's
// place (by name and typed alike) and keeps the palettes it set itself. An
// empty stand-in (the default) is the real loader.
using ColourLoadStandIn = std::function<void(const std::string& dir, const std::string& name)>;
void setColourLoadStandIn(ColourLoadStandIn standIn);

// Replaces the palette list (tests and the loader); selects palette 1, slot 2.
void setPalettes(std::vector<rt::xpr::Value> palettes);
int paletteCount();
// The palette record (A of 13 texts) with that number; NIL outside the list.
rt::xpr::Value paletteAt(int paletteNo);

// Y_PALETTENUMBER: by name, or the next unnamed palette after the current
// window's (cyclic).
int paletteNumber(const rt::xpr::Value& name);
// Y_SETPALETTE: returns the previous number; the current slot is re-applied.
int setPalette(int paletteNo);
int currentPalette();
// Y_SETCOLOR: applies the slot to the console; returns the previous slot.
int setColourSlot(int slot);
int currentSlot();
// The attribute of a slot of the current palette (composite slot 2: NORMAL).
std::uint8_t slotAttr(int slot);

// Whether the program is the main application (the console palette choice
// applies only there). Default true.
void setMainApplication(bool mainApp);
bool mainApplication();

void registerScreenFunctions();

}  // namespace ui
