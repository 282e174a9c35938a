// A window takes output to the screen while it is active and gives the
// caller's output device back when it is popped.
#include "runtime/term/printer.hpp"
#include "ui_fixture.hpp"

namespace uitest {
namespace {

using namespace ui;
namespace term = rt::term;

TEST_F(UiTest, ActiveWindowWritesToTheScreenAndThePopGivesThePrinterBack) {
  term::setOutputDevice(term::OutputDevice::kPrinter);
  Value w = win("", 5, 10, 15, 40, {});
  createWindow(w);
  EXPECT_EQ(term::outputDevice(), term::OutputDevice::kPrinter) << "creation gives the device back";
  activateWindow(w);
  EXPECT_EQ(term::outputDevice(), term::OutputDevice::kScreen);
  EXPECT_EQ(elText(w, kWDevice), "PRINTER");
  deactivateWindow(false, true);
  term::setOutputDevice(term::OutputDevice::kPrinter);
  activateWindow(w);
  EXPECT_EQ(term::outputDevice(), term::OutputDevice::kScreen);
  EXPECT_EQ(elText(w, kWDevice), "PRINTER") << "the first activation's device is kept";
  deactivateWindow(true, true);
  EXPECT_EQ(term::outputDevice(), term::OutputDevice::kPrinter);
  EXPECT_TRUE(el(w, kWDevice).isNil());
  destroyWindow(w);
  term::setOutputDevice(term::OutputDevice::kScreen);
}

}  // namespace
}  // namespace uitest
