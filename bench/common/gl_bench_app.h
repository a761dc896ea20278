// The start of a benchmark that draws on Mesa's GL: a private Xvfb, the Qt
// application with the engine's platform set-up, engine logs from warnings up
// and one offscreen GL 3.3 environment. The target adds
// tests/support/xvfb_display.cpp and links Qt5::Gui and the engine.
#pragma once

#include <QGuiApplication>
#include <cstdio>
#include <memory>

#include "Core/private/qt/glPlatform.h"
#include "Engine/Render/OffscreenEnv.h"
#include "support/xvfb_display.h"

class GLBenchApp {
 public:
  // `argc` must outlive the application, as Qt asks.
  GLBenchApp(int& argc, char** argv) {
    if (!display_.ok()) {
      std::fprintf(stderr, "Xvfb did not start\n");
      return;
    }
    Kestrel::PlatformSetup();
    app_ = std::make_unique<QGuiApplication>(argc, argv);
    Kestrel::PlatformSetupStage1(app_.get());
    Kestrel::Log::SetLogLevel(Kestrel::Log::Level::Warn);
    env_ = std::make_unique<Kestrel::OffscreenEnv>(false);
    if (!env_->gfx()->IsValid()) std::fprintf(stderr, "no OpenGL 3.3 environment\n");
  }
  GLBenchApp(const GLBenchApp&) = delete;
  GLBenchApp& operator=(const GLBenchApp&) = delete;

  // The environment came up; the reason was printed when it did not.
  bool ok() const { return env_ != nullptr && env_->gfx()->IsValid(); }
  Kestrel::OffscreenEnv& env() { return *env_; }

 private:
  // Torn down in reverse: the environment, the application, the display.
  salvora_test::XvfbDisplay display_;
  std::unique_ptr<QGuiApplication> app_;
  std::unique_ptr<Kestrel::OffscreenEnv> env_;
};
