/*
 * Implements the real clock on the steady clock and nanosleep, with one shared instance built on
 * first use.
 */
#include "runtime/term/clock.hpp"

#include <cerrno>
#include <chrono>
#include <ctime>

namespace rt::term {

std::int64_t RealClock::nowMs() noexcept {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void RealClock::sleepMs(std::int64_t ms) noexcept {
  if (ms <= 0) return;
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
  // A signal can cut the sleep short; nanosleep then leaves the remainder in ts, so the loop
  // sleeps just what is left.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

Clock& realClock() noexcept {
  static RealClock clock;
  return clock;
}

}  // namespace rt::term
