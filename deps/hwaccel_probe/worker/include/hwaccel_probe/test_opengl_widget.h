// A widget whose first GL initialisation tells whether its context offers
// the OpenGL 3.3 core functions.
#pragma once

#include <QOpenGLWidget>

namespace cvn {

class TestOpenglWidget : public QOpenGLWidget {
 public:
  TestOpenglWidget() : QOpenGLWidget(nullptr, Qt::WindowFlags()) {}
  ~TestOpenglWidget() override = default;

  bool initialised() const { return initialised_; }
  bool supported() const { return supported_; }

 protected:
  void initializeGL() override;

 private:
  bool initialised_ = false;
  bool supported_ = false;
};

// The process's QApplication, made once with the engine's platform set-up around it.
void EnsureQtApplication(int& argc, char** argv);
// Returns the surface pool and the application before the process ends.
void ReleaseQtApplication();

}  // namespace cvn
