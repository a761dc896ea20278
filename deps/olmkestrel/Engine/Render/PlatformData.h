// The per-context platform record that ties a context to Qt's OpenGL.
#pragma once

#include "Core/RefCounted.h"

class QOpenGLContext;

namespace Kestrel {
namespace _priv {

class glQtBridge;

class platformDataBase : public RefCounted {
 public:
  // The context new environments sharing this one's objects would share with.
  QOpenGLContext* shareContext = nullptr;
};

class glQtPlatformData : public platformDataBase {
 public:
  // The Qt GL bridge of a window-embedded view; set only by a bridge.
  glQtBridge* bridge = nullptr;
};

}  // namespace _priv

class PlatformData : public _priv::glQtPlatformData {};

}  // namespace Kestrel
