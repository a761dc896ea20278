// Settings files and setter values the settings cannot act on: each reads,
// or stays, as the default instead of a value no repair could run with.
#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QSettings>
#include <QVariant>

#include "model/global_settings.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

// A row either stores a raw value under key before the settings are built, or leaves key null and
// has call use a setter first; answer is what the getter must then give.
struct BadInputCase {
  const char* input;
  const char* key;
  QVariant stored;  // invalid: nothing stored
  std::function<int(GlobalSettings&)> call;
  int answer;
};

int Concurrency(GlobalSettings& settings) { return settings.GetConcurrencyCount(); }
int Acceleration(GlobalSettings& settings) { return static_cast<int>(settings.GetImageAcceleration()); }

TEST(GlobalSettingsBadInput, ReadAsTheDefault) {
  testing::EnsureApp();
  const int kAuto = static_cast<int>(ImageAcceleration::Auto);
  // QVariant::toInt gives 0 for "abc", and 0 is also the number stored for Cpu, so a failed
  // conversion must be told from a stored 0 to end at Auto. 99999999999 does not fit a 32-bit int.
  // A refused setter call keeps the value before it: 3 stays after 0, Cpu stays after 7.
  const BadInputCase cases[] = {
      {"concurrency -5", "performance/concurrency_count", -5, Concurrency, 1},
      {"concurrency 0", "performance/concurrency_count", 0, Concurrency, 1},
      {"concurrency abc", "performance/concurrency_count", "abc", Concurrency, 1},
      {"concurrency 99999999999", "performance/concurrency_count", "99999999999", Concurrency, 1},
      {"concurrency set to -3", nullptr, QVariant(),
       [](GlobalSettings& s) {
         s.SetConcurrencyCount(-3);
         return s.GetConcurrencyCount();
       },
       1},
      {"concurrency set to 0 after 3", nullptr, QVariant(),
       [](GlobalSettings& s) {
         s.SetConcurrencyCount(3);
         s.SetConcurrencyCount(0);
         return s.GetConcurrencyCount();
       },
       3},
      {"image acceleration 99", "performance/image_acceleration", 99, Acceleration, kAuto},
      {"image acceleration abc", "performance/image_acceleration", "abc", Acceleration, kAuto},
      {"image acceleration set to 7", nullptr, QVariant(),
       [](GlobalSettings& s) {
         s.SetImageAcceleration(ImageAcceleration::Cpu);
         s.SetImageAcceleration(static_cast<ImageAcceleration>(7));
         return static_cast<int>(s.GetImageAcceleration());
       },
       static_cast<int>(ImageAcceleration::Cpu)},
  };
  for (const BadInputCase& c : cases) {
    SCOPED_TRACE(c.input);
    // A new environment for each row keeps one row's startup.ini from being read by the next.
    testing::ScopedTestEnv env;
    const QString dir = env.Path("settings");
    QDir().mkpath(dir);
    // The temporary QSettings writes its file when it is destroyed at the end of this statement,
    // before GlobalSettings reads the folder.
    if (c.key != nullptr) QSettings(dir + "/startup.ini", QSettings::IniFormat).setValue(c.key, c.stored);
    GlobalSettings settings(dir);
    EXPECT_EQ(c.call(settings), c.answer);
  }
}

}  // namespace
}  // namespace repair
