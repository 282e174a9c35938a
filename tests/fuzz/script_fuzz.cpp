// Fuzzes the script interpreter with arbitrary texts: a run must end with a
// result, an Error, a BREAK or the program's fatal end (a stand-in that
// throws here), never crash. Only the core functions and the interpreter's
// own are registered, so a script reaches no file and no outside program;
// HOMEPATH is not defined, so #DO stops before reading anything. Loops are
// ended by an Esc that the keyboard gives after a few thousand polls (a
// script that turns the Esc switch off and loops for ever hangs the program
// too: the fuzzer reports it as a time-out).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "commands/gcmd.hpp"
#include "commands/prgexec.hpp"
#include "runtime/term/backend.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/yvrmbeg.hpp"

namespace {

struct FatalEnd {};

// Answers every read with nothing until the budget is spent, then with Esc.
class EscLater : public rt::term::Backend {
 public:
  std::optional<rt::term::InputEvent> readEvent(std::int64_t) override {
    if (polls_ < kPollBudget) {
      ++polls_;
      return std::nullopt;
    }
    return rt::term::InputEvent::key(rt::term::key::kEsc);
  }
  void reset() { polls_ = 0; }

 private:
  static constexpr int kPollBudget = 5000;
  int polls_ = 0;
};

EscLater* g_keys = nullptr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rt::xpr;
  static bool registered = [] {
    auto keys = std::make_unique<EscLater>();
    g_keys = keys.get();
    rt::term::installConsole(std::make_unique<rt::term::Console>(std::move(keys)));
    registerCoreFunctions();
    commands::RegisterCommands();
    overrideFunction("Y_END", [](Args&) -> Value { throw FatalEnd{}; });
    startup::setEndStandIn([](int, const Value&, const Value&) { throw FatalEnd{}; });
    return true;
  }();
  (void)registered;
  g_keys->reset();
  commands::setEscSwitch(true);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    std::string rc;
    commands::prgExec(text, &rc);
  } catch (const Error&) {
  } catch (const Break&) {
  } catch (const FatalEnd&) {
  }
  commands::resetScriptState();
  commands::resetGcmdState();
  resetVariables();
  return 0;
}
