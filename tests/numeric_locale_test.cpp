// The program under a user language that writes numbers with a decimal comma:
// once it runs, camera numbers are still read and written with a point.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "application.h"
#include "data_report/report_media.h"
#include "frame_less_view.h"
#include "lens_offset/lens_offset.h"
#include "support/display_test_main.h"

namespace {

// An environment variable, given back as it was when the scope ends.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

bool WritesDecimalComma(const char* name) {
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  const char* set = std::setlocale(LC_NUMERIC, name);
  const bool comma = set != nullptr && std::strcmp(std::localeconv()->decimal_point, ",") == 0;
  std::setlocale(LC_NUMERIC, saved.c_str());
  return comma;
}

constexpr const char* kCommaLocale = "de_DE.UTF-8";

// The circle of an offset's first lens.
struct Circle {
  float cx = 0, cy = 0, r = 0;
};

bool FirstCircle(const std::string& text, Circle* circle) {
  cvn::LensOffset offset;
  offset.Parse(text);
  return offset.GetFisheyeCircle(circle->cx, circle->cy, circle->r, 0);
}

// A built-in lens offset whose first circle centre is not a whole number.
std::string OffsetWithDecimals() {
  for (int type = 0; type < 64; ++type) {
    for (unsigned version = 0; version < 8; ++version) {
      const std::string text = cvn::LensOffset::DefaultOffset(type, version);
      Circle circle;
      if (FirstCircle(text, &circle) && std::floor(circle.cx) != circle.cx) return text;
    }
  }
  return std::string();
}

TEST(NumericLocale, NumbersKeepTheirDecimalPointUnderACommaLanguage) {
  const std::string offset = OffsetWithDecimals();
  ASSERT_FALSE(offset.empty()) << "no built-in lens offset whose circle has decimals";
  Circle expected;
  ASSERT_TRUE(FirstCircle(offset, &expected));

  // The machine may lack the locale: it is then made from the locale sources
  // into a folder of the test's own.
  const std::string folder = std::string(std::getenv("HOME")) + "/locales";
  std::unique_ptr<ScopedEnv> locpath;
  if (!WritesDecimalComma(kCommaLocale)) {
    const std::string command = "mkdir -p '" + folder + "' && localedef -i de_DE -f UTF-8 '" + folder + "/" +
                                kCommaLocale + "' >/dev/null 2>&1";
    (void)std::system(command.c_str());
    locpath = std::make_unique<ScopedEnv>("LOCPATH", folder);
  }
  if (!WritesDecimalComma(kCommaLocale)) GTEST_SKIP() << "no locale with a decimal comma can be made here";

  const ScopedEnv language("LC_ALL", kCommaLocale);
  static char name[] = "Salvora";
  char* argv[] = {name, nullptr};
  repair::StartupHooks hooks;
  hooks.on_window_shown = [&](FrameLessView&) {
    QTimer::singleShot(0, [&]() {
      EXPECT_STREQ(std::localeconv()->decimal_point, ".");
      // What the usage reports send of a 29.97 frames-per-second recording.
      EXPECT_EQ(repair::FixedTwo(29.97), "29.97");
      Circle read;
      EXPECT_TRUE(FirstCircle(offset, &read));
      EXPECT_FLOAT_EQ(read.cx, expected.cx);
      EXPECT_FLOAT_EQ(read.cy, expected.cy);
      EXPECT_FLOAT_EQ(read.r, expected.r);
      QCoreApplication::exit(0);
    });
  };
  EXPECT_EQ(repair::RunApplication(1, argv, hooks), 0);
  std::setlocale(LC_ALL, "C");
}

}  // namespace

int main(int argc, char** argv) {
  // The hardware probe's worker is this executable too.
  if (argc > 1 && std::strcmp(argv[1], "HwaccelProbe") == 0) return repair::RunApplication(argc, argv);
  if (!salvora_test::StartDisplayTest(&argc, argv)) return 1;
  return RUN_ALL_TESTS();
}
