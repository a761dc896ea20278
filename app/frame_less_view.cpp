/*
 * Keeps the window's maximised and full-screen flags in step with the state the window system
 * reports, and passes mouse presses on to QML. The constructor reads the state once and then
 * follows windowStateChanged; both paths go through the setters, which signal only real changes.
 * The setters record the state and do not resize the window.
 */
#include "frame_less_view.h"

#include <QCursor>
#include <QMouseEvent>
#include <QQuickItem>
#include <QScreen>
#include <QSurfaceFormat>

struct FrameLessView::Private {
  bool is_max = false;
  bool is_full = false;
  QQuickItem* title_item = nullptr;
};

FrameLessView::FrameLessView(QWindow* parent) : QQuickView(parent), d_(std::make_unique<Private>()) {
  setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
  setResizeMode(QQuickView::SizeRootObjectToView);
  // The QML root draws rounded corners; without an alpha buffer the corners render black.
  QSurfaceFormat surface_format = format();
  surface_format.setAlphaBufferSize(8);
  setFormat(surface_format);
  setClearBeforeRendering(true);
  setColor(Qt::transparent);

  // The signal below covers only later changes, so the starting state is read here.
  setIsMax(windowState() == Qt::WindowMaximized);
  setIsFull(windowState() == Qt::WindowFullScreen);
  connect(this, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
    setIsMax(state == Qt::WindowMaximized);
    setIsFull(state == Qt::WindowFullScreen);
  });
}

FrameLessView::~FrameLessView() = default;

bool FrameLessView::isMax() const { return d_->is_max; }

bool FrameLessView::isFull() const { return d_->is_full; }

QQuickItem* FrameLessView::titleItem() const { return d_->title_item; }

void FrameLessView::setIsMax(bool isMax) {
  if (d_->is_max == isMax) return;
  d_->is_max = isMax;
  emit isMaxChanged(d_->is_max);
}

void FrameLessView::setIsFull(bool isFull) {
  if (d_->is_full == isFull) return;
  d_->is_full = isFull;
  emit isFullChanged(d_->is_full);
}

// Only the pointer is kept; the view does not take ownership of the item.
void FrameLessView::setTitleItem(QQuickItem* item) { d_->title_item = item; }

QPoint FrameLessView::globalPos() const { return QCursor::pos(); }

void FrameLessView::moveToScreenCenter() {
  QScreen* target = screen();
  if (!target) return;
  const QRect available = target->availableGeometry();
  const int w = width();
  const int h = height();
  // A 1000 pixel wide window in a 1920 pixel area starts 460 pixels from its left edge. A window
  // wider than the area starts at the edge itself, and the height works alike.
  const int x = available.width() >= w ? available.left() + (available.width() - w) / 2 : available.left();
  const int y = available.height() >= h ? available.top() + (available.height() - h) / 2 : available.top();
  const int new_w = qMin(w, available.width());
  const int new_h = qMin(h, available.height());
  // The minimum size has to drop first, or it would keep the window from shrinking to the area.
  if (new_w < minimumWidth() || new_h < minimumHeight()) setMinimumSize(QSize(new_w, new_h));
  setGeometry(x, y, new_w, new_h);
  requestUpdate();
}

void FrameLessView::mousePressEvent(QMouseEvent* event) {
  emit mousePressed(event->pos().x(), event->pos().y(), static_cast<int>(event->button()));
  // The base class must still get the event, or the Quick items would receive no presses.
  QQuickView::mousePressEvent(event);
}
