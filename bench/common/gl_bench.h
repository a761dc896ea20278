// What the GL benchmarks share: an X display (the one DISPLAY names, as the
// program runs in a desktop session, else a private Xvfb started for the
// run), the Qt application and an offscreen OpenGL 3.3 environment on Mesa,
// with the engine's log at warnings only.
#pragma once

#include <QGuiApplication>
#include <memory>
#include <optional>

#include "Engine/Render/OffscreenEnv.h"
#include "support/xvfb_display.h"

namespace bench {

class GlBench {
 public:
  GlBench(int& argc, char** argv);
  ~GlBench();
  GlBench(const GlBench&) = delete;
  GlBench& operator=(const GlBench&) = delete;

  // False, with the reason on stderr, when there is no display or no GL 3.3.
  bool ok() const { return env_ != nullptr; }
  Kestrel::OffscreenEnv& env() { return *env_; }

 private:
  std::optional<salvora_test::XvfbDisplay> display_;
  std::unique_ptr<QGuiApplication> app_;
  std::unique_ptr<Kestrel::OffscreenEnv> env_;
};

}  // namespace bench
