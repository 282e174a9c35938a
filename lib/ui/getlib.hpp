// The GET validators (module GETLIB): the standard VALID helpers. Each reads
// the active GET through GETACTIVE (the reader sits above this module, so the
// call goes by name; without it there is no GET and only the answer counts)
// and, when the value is refused, puts the error text into element 3 of the
// GET's cargo for the reader to show.
#pragma once

#include <string>

#include "runtime/xpr/value.hpp"

namespace ui {

// Each returns whether the value is acceptable; *errorText (when given) gets
// the text set on the GET.
bool validDate(const rt::xpr::Value& date, std::string* errorText = nullptr);
bool validRange(const rt::xpr::Value& value, const rt::xpr::Value& min, const rt::xpr::Value& max,
                std::string* errorText = nullptr);
bool validName(const rt::xpr::Value& value, std::string* errorText = nullptr);

// Y_VALID(.F., text): `text` becomes the error shown for the active GET.
void setGetError(const std::string& text);

void registerGetFunctions();

}  // namespace ui
