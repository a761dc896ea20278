// The frameless main window: state flags and centring on a small screen.
#include "frame_less_view.h"

#include <gtest/gtest.h>

#include <QScreen>
#include <QSignalSpy>

namespace {

TEST(FrameLessView, ASmallScreenGetsFilledAndLowersTheMinimum) {
  FrameLessView view;
  const QRect available = view.screen()->availableGeometry();
  ASSERT_LT(available.width(), 1100);  // the offscreen screen is smaller than the window
  view.resize(1100, 700);
  view.setMinimumSize(QSize(1100, 700));
  view.moveToScreenCenter();
  EXPECT_EQ(view.geometry(), QRect(available.left(), available.top(), available.width(),
                                   qMin(700, available.height())));
  EXPECT_EQ(view.minimumWidth(), available.width());
}

TEST(FrameLessView, AsksForAnAlphaBufferAndNoFrame) {
  FrameLessView view;
  EXPECT_EQ(view.format().alphaBufferSize(), 8);
  EXPECT_TRUE(view.flags() & Qt::FramelessWindowHint);
  QSignalSpy max(&view, &FrameLessView::isMaxChanged);
  view.setIsMax(true);
  view.setIsMax(true);
  EXPECT_EQ(max.count(), 1);
  EXPECT_TRUE(view.isMax());
}

}  // namespace
