// A world started on a fresh copy of the demo database, every function of
// the program registered.
#pragma once

#include "app/registerall.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "support/tmux_runner.hpp"
#include "tables/xaccesb.hpp"
#include "tests/lib/startup/startup_fixture.hpp"
#include "ui/userintf.hpp"
#include "ui/ymes.hpp"

namespace apptest {

class DemoWorld : public starttest::World {
 protected:
  void SetUp() override {
    World::SetUp();
    app::RegisterAll();
    startup::useTestEndHooks(&out_);
    int status = -1;
    std::string out =
        testsupport::runCommand({YTAV_BIN_DIR "/demobuild", YTAV_SOURCE_DIR "/demo", dir_.path().string()}, &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_EQ(begin(), -1) << out_;
    rt::xpr::settings().exclusive = false;
  }
};

}  // namespace apptest
