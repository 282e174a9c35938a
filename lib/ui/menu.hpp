// Menus and the background screen (module MENU). So far: the background
// screen Y_NEWSCREEN, a window of type s that fills the screen under
// everything, shows the program's title on row 0 and is never activated.
#pragma once

#include "runtime/xpr/value.hpp"

namespace ui {

rt::xpr::Value newScreen(const rt::xpr::Value& flags, const rt::xpr::Value& top, const rt::xpr::Value& bottom,
                         const rt::xpr::Value& title, const rt::xpr::Value& palette, const rt::xpr::Value& data);
void registerMenuFunctions();

}  // namespace ui
