// The application's only top-level window: a transparent, frameless Quick view
// whose QML draws the frame and tells whether the window is maximised or full screen.
#pragma once

#include <QPoint>
#include <QQuickView>
#include <memory>

class QQuickItem;

class FrameLessView : public QQuickView {
  Q_OBJECT
  Q_PROPERTY(bool isMax READ isMax NOTIFY isMaxChanged)
  Q_PROPERTY(bool isFull READ isFull NOTIFY isFullChanged)

 public:
  explicit FrameLessView(QWindow* parent = nullptr);
  ~FrameLessView() override;

  bool isMax() const;
  bool isFull() const;
  QQuickItem* titleItem() const;

  // Puts the window in the middle of its screen's available area, shrinking it
  // (and its minimum size) when the area is smaller.
  void moveToScreenCenter();

  Q_INVOKABLE QPoint globalPos() const;

 signals:
  void isMaxChanged(bool isMax);
  void isFullChanged(bool isFull);
  void mousePressed(int xPos, int yPos, int button);

 public slots:
  void setIsMax(bool isMax);
  void setIsFull(bool isFull);
  void setTitleItem(QQuickItem* item);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  struct Private;
  std::unique_ptr<Private> d_;
};
