/*
 * Exercises the small helpers, the angle type, the scope guard and the signal filter. Most checks
 * are immediate; the filter test runs the event loop and depends on real time.
 */
#include "util/useful_tool.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "util/angle.h"
#include "util/scope_guard.h"
#include "util/signal_filter.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

// The distance from 1.0 to 1.5 is exactly 0.5 in binary, so the first case sits right on the limit
// and must fail.
TEST(UsefulToolTest, FuzzyEqualIsStrict) {
  EXPECT_FALSE(UsefulTool::FuzzyEqual(1.0, 1.5, 0.5));
  EXPECT_TRUE(UsefulTool::FuzzyEqual(1.0, 1.4, 0.5));
}

TEST(UsefulToolTest, UuidForm) {
  const QString a = UsefulTool::CreateUuid();
  const QRegularExpression form("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
  EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
  EXPECT_NE(a, UsefulTool::CreateUuid());
}

TEST(UsefulToolTest, TimeAndSuffix) {
  const QRegularExpression form(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$)");
  EXPECT_TRUE(form.match(UsefulTool::CurrentTimeString()).hasMatch());
  EXPECT_EQ(UsefulTool::GetFileSuffix("/x/a.tar.gz"), "gz");
  EXPECT_EQ(UsefulTool::GetFileSuffix("/x/noext"), "");
}

TEST(UsefulToolTest, WideCharArray) {
  auto wide = UsefulTool::ToWideCharArray("abc");
  EXPECT_EQ(std::wstring(wide.get()), L"abc");
}

// Needs at least one mounted, ready volume, since otherwise the report contains no size line to
// find.
TEST(UsefulToolTest, DiskReportLinesHaveNoSpaceAfterLabels) {
  testing::LogCapture log;
  UsefulTool::DumpDiskInfo();
  EXPECT_TRUE(log.Contains("------------------------"));
  EXPECT_TRUE(log.Contains("Total size:"));
  EXPECT_FALSE(log.Contains("Total size: "));
}

// 180 degrees and pi radians are the same angle yet must compare unequal, while a difference of
// 0.000001 within one unit is tolerated.
TEST(AngleTest, UnitsAndEquality) {
  const Angle deg(180, Angle::Unit::Degree);
  const Angle rad(3.141592653589793, Angle::Unit::Radian);
  EXPECT_EQ(deg, Angle(180, Angle::Unit::Degree));
  EXPECT_NE(deg, rad);
  EXPECT_DOUBLE_EQ(deg.ToRadians(), 3.141592653589793);
  EXPECT_DOUBLE_EQ(rad.ToDegrees(), 180.0);
  EXPECT_EQ(Angle(), Angle(0, Angle::Unit::Degree));
  EXPECT_EQ(Angle(90, Angle::Unit::Degree), Angle(90.000001, Angle::Unit::Degree));
}

TEST(ScopeGuardTest, RunsEntryAtOnceAndExitAtEnd) {
  std::vector<int> order;
  {
    ScopeGuard guard([&] { order.push_back(2); }, [&] { order.push_back(1); });
    order.push_back(0);
  }
  EXPECT_EQ(order, (std::vector<int>{1, 0, 2}));
}

TEST(SignalFilterTest, BurstGivesOneTimeoutAfterTheLast) {
  testing::EnsureApp();
  SignalFilter filter;
  QSignalSpy spy(&filter, &SignalFilter::timeout);
  // Ten signals 100 ms apart span about a second. No timeout may arrive meanwhile, so each signal
  // has to push the deadline back.
  for (int i = 0; i < 10; ++i) {
    filter.onSignalSend();
    QTest::qWait(100);
  }
  EXPECT_EQ(spy.count(), 0);
  EXPECT_TRUE(spy.wait(1000));
  // Waits on after the first timeout so that a second one would be counted.
  QTest::qWait(600);
  EXPECT_EQ(spy.count(), 1);
}

}  // namespace
}  // namespace repair
