// The receiver of the OpenGL debug logger's messages: errors and portability
// issues go to the engine log as warnings.
#pragma once

#include <QObject>
#include <QOpenGLDebugMessage>

namespace Kestrel {
namespace _priv {

class glDebugger : public QObject {
  Q_OBJECT

 public:
  glDebugger();

 public slots:
  void handleMessage(const QOpenGLDebugMessage& message);
};

// A process being traced (a debugger attached) can be stopped for it.
bool debuggerAttached();

}  // namespace _priv
}  // namespace Kestrel
