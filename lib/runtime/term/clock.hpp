// The one source of time for waits and retries: key read time-outs, double
// clicks, tones, the pauses of lock retries. Tests run on a VirtualClock that
// only moves when something waits, so no test sleeps.
#pragma once

#include <cstdint>

namespace rt::term {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start; never goes back.
  virtual std::int64_t nowMs() noexcept = 0;
  // Lets `ms` milliseconds pass (nothing for ms <= 0).
  virtual void sleepMs(std::int64_t ms) noexcept = 0;
};

// Steady wall time.
class RealClock final : public Clock {
 public:
  std::int64_t nowMs() noexcept override;
  void sleepMs(std::int64_t ms) noexcept override;
};

// Time that moves only when asked to: sleepMs and advance add to it.
class VirtualClock final : public Clock {
 public:
  std::int64_t nowMs() noexcept override { return nowMs_; }
  void sleepMs(std::int64_t ms) noexcept override { advance(ms); }
  void advance(std::int64_t ms) noexcept {
    if (ms > 0) nowMs_ += ms;
  }
  void advanceTo(std::int64_t ms) noexcept {
    if (ms > nowMs_) nowMs_ = ms;
  }

 private:
  std::int64_t nowMs_ = 0;
};

// The process-wide real clock.
Clock& realClock() noexcept;

}  // namespace rt::term
