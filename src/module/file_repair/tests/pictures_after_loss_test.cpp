#include "file_repair/pictures_after_loss.h"

#include <gtest/gtest.h>

#include <QFile>
#include <memory>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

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

// Zeroes `length` bytes of the video packet coded `n`th from its middle on
// (to its end where `length` is 0), as a stretch of zeros that begins
// inside it leaves it.
bool ZeroIn(const QString& path, int n, int64_t length = 0) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.toStdString().c_str(), nullptr, nullptr) < 0) return false;
  int64_t pos = -1, size = 0;
  AVPacket* packet = av_packet_alloc();
  for (int k = 0; packet && av_read_frame(format, packet) >= 0; av_packet_unref(packet)) {
    if (packet->stream_index == 0 && k++ == n) pos = packet->pos, size = packet->size;
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  QFile file(path);
  if (length <= 0) length = size - size / 2;
  if (pos < 0 || length > size - size / 2 || !file.open(QIODevice::ReadWrite) || !file.seek(pos + size / 2)) {
    return false;
  }
  const QByteArray zeros(static_cast<int>(length), '\0');
  return file.write(zeros) == zeros.size();
}

TEST(PicturesAfterLoss, AndThePictureBeforeThemWhereTheStretchBeganInIt) {
  testing::ScopedTestEnv env;
  const struct {
    const char* what;
    const char* lost;  // pictures, coded as shown
    int cut;           // the picture zeroed from its middle on; -1: none
    std::vector<double> listed;
  } cases[] = {
      // Decoded on its own with errors, it begins the run, and the slots
      // of the pictures lost after it show it.
      {"a key picture", "between(n\\,11\\,14)", 10, Seconds(10, 19)},
      {"a picture after its key picture", "between(n\\,13\\,16)", 12,
       [] {
         std::vector<double> s = Seconds(12, 12);
         const std::vector<double> after = Seconds(17, 19);
         s.insert(s.end(), after.begin(), after.end());
         return s;
       }()},
      {"a whole picture is not", "between(n\\,11\\,14)", -1, Seconds(15, 19)},
  };
  int made = 0;
  for (const auto& c : cases) {
    const QString path = env.Path(QString("cut%1.mp4").arg(made++));
    ASSERT_TRUE(testing::MakeVideo(path, 128, 96, 2,
                                   {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-bf", "0", "-pix_fmt",
                                    "yuv420p", "-bsf:v", QString("noise=drop=%1").arg(c.lost)}))
        << c.what;
    if (c.cut >= 0) ASSERT_TRUE(ZeroIn(path, c.cut)) << c.what;
    SCOPED_TRACE(c.what);
    ExpectTimes(PicturesAfterLoss(path.toStdString()), c.listed);
  }
}

TEST(PicturesAfterLoss, AndThoseDrawnFromAKeyPictureZerosFellInside) {
  testing::ScopedTestEnv env;
  // Nothing lost, so no hole in the time line; yet every picture up to the
  // next key picture is drawn on the key picture's concealed part. Zeros
  // read as the coded data of a picture of this size may decode without an
  // error.
  const struct {
    const char* what;
    int key;         // the key picture zeros fell inside
    int64_t length;  // zeros from its middle on; 0: to its end
    std::vector<double> listed;
  } cases[] = {
      {"a key picture, zeroed to its end", 10, 0, Seconds(10, 19)},
      {"a key picture, zeros read as coded data", 10, 1024, Seconds(10, 19)},
      {"the first key picture", 0, 1024, Seconds(0, 9)},
  };
  int made = 0;
  for (const auto& c : cases) {
    const QString path = env.Path(QString("zeros%1.mp4").arg(made++));
    ASSERT_TRUE(
        testing::MakeVideo(path, 320, 240, 2, {"-c:v", "libx264", "-g", "10", "-bf", "0", "-pix_fmt", "yuv420p"}))
        << c.what;
    ASSERT_TRUE(ZeroIn(path, c.key, c.length)) << c.what;
    SCOPED_TRACE(c.what);
    ExpectTimes(PicturesAfterLoss(path.toStdString()), c.listed);
  }
}

TEST(PicturesAfterLoss, NoneInAWholeRecordingOrWhatIsNotOne) {
  testing::ScopedTestEnv env;
  EXPECT_TRUE(PicturesAfterLoss(Recording(env, "whole.mp4", QString()).toStdString()).empty());
  // Its key pictures after the first are predicted ones: none decodes alone.
  const QString refreshed = env.Path("intra-refresh.mp4");
  ASSERT_TRUE(testing::MakeVideo(refreshed, 128, 96, 2,
                                 {"-c:v", "libx264", "-g", "10", "-x264opts", "intra-refresh=1", "-pix_fmt", "yuv420p"}));
  EXPECT_TRUE(PicturesAfterLoss(refreshed.toStdString()).empty());
  EXPECT_TRUE(PicturesAfterLoss(env.Path("missing.mp4").toStdString()).empty());
  const QString text = env.Path("text.mp4");
  ASSERT_TRUE(testing::WriteFile(text, "not a recording"));
  EXPECT_TRUE(PicturesAfterLoss(text.toStdString()).empty());
}

}  // namespace
}  // namespace repair
