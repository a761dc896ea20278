// Lets an engine environment render into a Qt view that owns its own GL
// context: a second context sharing the view's objects renders each frame
// into one of two framebuffers of its own and hands the finished one to the
// view. It also passes the view's mouse and key events to an input listener.
#pragma once

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Input/private/qt/inputEventListener.h"

class QEvent;
class QKeyEvent;

namespace Kestrel {

class AppContext;

namespace _priv {

class glQtBridge {
 public:
  using InputEventListener = Kestrel::_priv::InputEventListener;

  // The renderer application the bridge serves.
  class App {
   public:
    virtual ~App() = default;
    virtual AppContext* appContext() = 0;
    virtual bool initialise() = 0;
    virtual void frame() = 0;
  };

  class FrameListener {
   public:
    virtual ~FrameListener() = default;
    virtual void onFramePresented() = 0;
  };

  struct DisplayParam {
    int32_t redBits = 8, greenBits = 8, blueBits = 8, alphaBits = 8;
    int32_t depthBits = 0, stencilBits = 0;
    int32_t samples = 0;
    int32_t majorVersion = 3, minorVersion = 3;
  };

  struct FBO {
    unsigned glTexture = 0, glDepthRenderbuffer = 0, glMSAARenderbuffer = 0, glFramebuffer = 0,
             glResolveFramebuffer = 0;
    int width = 0, height = 0;
    bool valid = false, ready = false, locked = false;
  };

  struct FrontFramebuffer {
    unsigned framebuffer = 0, texture = 0;
    int width = 0, height = 0;
  };

  explicit glQtBridge(App* app);
  ~glQtBridge();
  glQtBridge(const glQtBridge&) = delete;
  glQtBridge& operator=(const glQtBridge&) = delete;

  // Engine side, on the environment's render thread.
  bool isGLInited();
  bool createDisplay(const DisplayParam& param);
  void makeCurrent();
  void bindFramebuffer(unsigned target);
  void getSize(int* w, int* h, double* ratio);
  void present();
  void resize(int w, int h);
  void discardDisplay();
  void runFrame();
  QOpenGLContext* context() const { return context_; }

  // View side, on the thread that owns the view's context.
  void notifyGLInited(QOpenGLContext* view, int w, int h, double ratio);
  void setSize(int w, int h, double ratio);
  bool lockFrontFramebuffer(FrontFramebuffer* out);
  void unlockFrontFramebuffer();
  void addFrameListener(FrameListener* l);
  void removeFrameListener(FrameListener* l);
  void setInputListener(InputEventListener* l) { inputListener = l; }
  InputEventListener* getInputListener() const { return inputListener; }
  void forwardMouseEvent(int32_t kind, QEvent* e);
  void forwardKeyEvent(int32_t kind, QKeyEvent* e);
  void setClearValue(int v) { clearValue_ = v; }
  int clearValue() const { return clearValue_; }
  void discard();

 private:
  void createFBO(FBO& fbo, int w, int h);
  void deleteFBO(FBO& fbo);
  FBO& back() { return fbos[1 - frontIndex]; }

  App* app_;
  QOpenGLContext* viewContext = nullptr;
  QOpenGLContext* context_ = nullptr;
  QOffscreenSurface* surface_ = nullptr;
  DisplayParam displayParam;
  int width = 0, height = 0;
  double devicePixelRatio = 1.0;
  std::mutex frameMutex;
  // Set while the view holds the front record (and the frame mutex).
  std::atomic<bool> viewHoldsFront{false};
  FBO fbos[2];
  int frontIndex = 0;
  QOpenGLFunctions_3_3_Core* gl = nullptr;
  bool appInited = false;
  std::mutex listenerMutex;
  std::vector<FrameListener*> frameListeners;
  InputEventListener* inputListener = nullptr;
  int clearValue_ = 0;
};

}  // namespace _priv
}  // namespace Kestrel
