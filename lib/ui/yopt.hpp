// Option dialogs (module YOPT): text lines above a row of choice buttons,
// made by Y_NEWOPTIONS and run by RUNOPTIONS. Run result .T. with the chosen
// button number in element 13, .F. when abandoned.
#pragma once

#include "runtime/xpr/value.hpp"

namespace ui {

rt::xpr::Value newOptions(const rt::xpr::Value& flags, const rt::xpr::Value& top, const rt::xpr::Value& left,
                          const rt::xpr::Value& title, const rt::xpr::Value& palette, const rt::xpr::Value& data,
                          const rt::xpr::Value& params);
void registerOptionFunctions();

}  // namespace ui
