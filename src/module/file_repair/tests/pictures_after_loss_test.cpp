#include "file_repair/pictures_after_loss.h"

#include <gtest/gtest.h>

#include <vector>

#include "util/testing/test_env.h"

namespace repair {
namespace {

// 25 pictures a second, a key picture every 10 coded ones; `drop` pictures
// of the source left out with their times, as a rebuilt file keeps the
// time of pictures lost.
QString Recording(testing::ScopedTestEnv& env, const char* name, const QString& drop) {
  const QString path = env.Path(name);
  QStringList args{"-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-bf", "0", "-pix_fmt", "yuv420p"};
  if (!drop.isEmpty()) args << "-vf" << QString("select='not(%1)'").arg(drop) << "-vsync" << "passthrough";
  EXPECT_TRUE(testing::MakeVideo(path, 64, 48, 2, args)) << name;
  return path;
}

std::vector<double> Seconds(int from, int to) {
  std::vector<double> s;
  for (int n = from; n <= to; ++n) s.push_back(n / 25.0);
  return s;
}

void ExpectTimes(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << i;
}

TEST(PicturesAfterLoss, FromTheHoleToTheNextKeyPicture) {
  testing::ScopedTestEnv env;
  // Pictures 12-16 lost: 17 is coded 12th, and the key picture coded 20th
  // is picture 25.
  ExpectTimes(PicturesAfterLoss(Recording(env, "hole.mp4", "between(n,12,16)").toStdString()), Seconds(17, 24));
  // Two holes: after the second, picture 42 is coded 35th and the key
  // picture coded 40th is picture 47.
  ExpectTimes(PicturesAfterLoss(Recording(env, "holes.mp4", "between(n,12,16)+between(n,40,41)").toStdString()),
              [] {
                std::vector<double> s = Seconds(17, 24);
                const std::vector<double> tail = Seconds(42, 46);
                s.insert(s.end(), tail.begin(), tail.end());
                return s;
              }());
  // A hole that a key picture ends at once.
  EXPECT_TRUE(PicturesAfterLoss(Recording(env, "keyed.mp4", "between(n,10,14)").toStdString()).empty());
}

TEST(PicturesAfterLoss, TheSlotsLostPicturesLeaveAmongThemToo) {
  testing::ScopedTestEnv env;
  // Two B-pictures before each P-picture, a key picture every 10: coded
  // 13th and 14th are pictures 12 and 16. After the hole the file holds
  // pictures 14, 15, 19, 17 and 18, decoded from lost references up to the
  // key picture 20; picture 16's slot among them shows one of them. Picture
  // 12's slot comes before them and shows picture 11, decoded whole.
  const QString path = env.Path("b-pictures.mp4");
  ASSERT_TRUE(testing::MakeVideo(path, 64, 48, 2,
                                 {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-bf", "2", "-b-pyramid",
                                  "none", "-pix_fmt", "yuv420p", "-bsf:v", "noise=drop=eq(n\\,13)+eq(n\\,14)"}));
  ExpectTimes(PicturesAfterLoss(path.toStdString()), Seconds(14, 19));
}

TEST(PicturesAfterLoss, NoneInAWholeRecordingOrWhatIsNotOne) {
  testing::ScopedTestEnv env;
  EXPECT_TRUE(PicturesAfterLoss(Recording(env, "whole.mp4", QString()).toStdString()).empty());
  EXPECT_TRUE(PicturesAfterLoss(env.Path("missing.mp4").toStdString()).empty());
  const QString text = env.Path("text.mp4");
  ASSERT_TRUE(testing::WriteFile(text, "not a recording"));
  EXPECT_TRUE(PicturesAfterLoss(text.toStdString()).empty());
}

}  // namespace
}  // namespace repair
