// Measures the console's screen model on the headless backend: what a redraw
// costs when only a bottom line changed (damage tracking sends one row)
// against a full repaint, and saving/restoring a window-sized image, the
// work every window creation and destruction does.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "runtime/term/console.hpp"
#include "runtime/term/headless.hpp"

using namespace rt::term;

namespace {

std::unique_ptr<Console> makeConsole() {
  auto c = std::make_unique<Console>(std::make_unique<HeadlessBackend>(25, 80));
  for (int r = 0; r < 25; ++r) c->writeText(r, 0, std::string(80, static_cast<char>('A' + r % 26)), 0x1F);
  return c;
}

// One message on the bottom line, flushed: only the changed row is sent.
void BM_BottomLineChange(benchmark::State& state) {
  auto c = makeConsole();
  int i = 0;
  for (auto _ : state) c->writeText(24, 0, (++i & 1) ? "Asteptati !            " : "Operatie terminata     ", 0x4E);
}
BENCHMARK(BM_BottomLineChange);

// The same message followed by a full repaint of the screen.
void BM_BottomLineChangeFullRepaint(benchmark::State& state) {
  auto c = makeConsole();
  int i = 0;
  for (auto _ : state) {
    c->writeText(24, 0, (++i & 1) ? "Asteptati !            " : "Operatie terminata     ", 0x4E);
    c->suspend();
    c->resume();
  }
}
BENCHMARK(BM_BottomLineChangeFullRepaint);

// A 15x60 window: save what lies under it, draw its frame, put the image back.
void BM_WindowSaveDrawRestore(benchmark::State& state) {
  auto c = makeConsole();
  Rect r{5, 10, 19, 69};
  for (auto _ : state) {
    c->dispBegin();
    std::string image = c->saveImage(r);
    c->box(r, std::string(kBoxSingle) + " ", 0x70);
    c->restoreImage(r, image);
    c->dispEnd();
  }
}
BENCHMARK(BM_WindowSaveDrawRestore);

}  // namespace
