#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <functional>

#include "file_repair/frame_exporter_extractor.h"
#include "file_repair/file_repair.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

class DecodeCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureApp();
    healthy_ = env_.Path("healthy.mp4");
    // Key frames every 10 frames, so the three probes land on different ones.
    ASSERT_TRUE(testing::MakeVideo(healthy_, 128, 72, 3,
                                   {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p"}));
  }

  // A copy of the healthy file whose bytes from `from` (a fraction) on are garbage.
  QString Damaged(const QString& name, double from) {
    QFile in(healthy_);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    // The moov of an ffmpeg file lies at the end; keep it and spoil media data.
    const int mdat = bytes.indexOf("mdat");
    const int moov = bytes.lastIndexOf("moov");
    EXPECT_GT(mdat, 0);
    EXPECT_GT(moov, mdat);
    const int start = mdat + 8 + static_cast<int>((moov - 4 - mdat - 8) * from);
    for (int i = start; i < moov - 4; ++i) bytes[i] = static_cast<char>((i * 131) & 0xff);
    const QString path = env_.Path(name);
    EXPECT_TRUE(testing::WriteFile(path, bytes));
    return path;
  }

  // Output of the ffmpeg tool run with these arguments.
  static QByteArray Ffmpeg(const QStringList& args) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", QStringList{"-hide_banner", "-nostdin", "-loglevel", "quiet", "-y"} + args);
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    EXPECT_EQ(ffmpeg.exitCode(), 0) << args.join(' ').toStdString();
    return ffmpeg.readAllStandardOutput();
  }

  testing::ScopedTestEnv env_;
  QString healthy_;
};

TEST_F(DecodeCheckTest, HealthyFileDecodes) { EXPECT_TRUE(FileRepair::CanDecodeFrame({healthy_})); }

TEST_F(DecodeCheckTest, GarbageAnywhereFails) {
  const struct {
    const char* name;
    double from;
  } cases[] = {{"tail.mp4", 0.7}, {"half.mp4", 0.45}, {"all.mp4", 0.0}};
  for (const auto& c : cases) {
    EXPECT_FALSE(FileRepair::CanDecodeFrame({Damaged(c.name, c.from)})) << c.name;
  }
}

// Every fifth packet badly damaged: the frames that decode are ffmpeg's, and
// the check passes the file as ffmpeg plays it.
TEST_F(DecodeCheckTest, PacketsThatFailAreCountedAndPassed) {
  const QString holes = env_.Path("holes.mp4");
  Ffmpeg({"-i", healthy_, "-c", "copy", "-bsf:v", "noise=amount=if(eq(mod(n\\,5)\\,3)\\,3\\,0)", holes});
  const QList<QByteArray> lines = Ffmpeg({"-err_detect", "explode", "-i", holes, "-f", "framemd5", "-"}).split('\n');
  const int ffmpegFrames = static_cast<int>(std::count_if(
      lines.begin(), lines.end(), [](const QByteArray& l) { return !l.isEmpty() && !l.startsWith('#'); }));
  ASSERT_GT(ffmpegFrames, 0);

  FrameExporterExtractor extractor(holes.toStdString());
  ASSERT_TRUE(extractor.Prepare());
  ASSERT_TRUE(extractor.Seek(0, false));
  int frames = 0;
  while (extractor.NextVideoFrame()) ++frames;
  EXPECT_EQ(frames, ffmpegFrames);
  EXPECT_LT(frames, 75);
  EXPECT_GT(extractor.decode_failures(), 0);
  EXPECT_TRUE(FileRepair::CanDecodeFrame({holes}));
}

// Pictures whose key picture was lost before the first key picture left,
// the first of them at 0 ms, where no key picture stands to seek to: the
// file plays from its first key picture on. A file of such pictures alone
// does not.
TEST_F(DecodeCheckTest, AFilePlaysFromItsFirstKeyPicture) {
  const QString lead = env_.Path("lead.mp4");
  Ffmpeg({"-i", healthy_, "-c", "copy", "-bsf:v", "noise=drop=lt(n\\,3),setts=ts=TS-STARTPTS", lead});
  EXPECT_TRUE(FileRepair::CanDecodeFrame({lead}));
  const QString keyless = env_.Path("keyless.mp4");
  Ffmpeg({"-i", healthy_, "-c", "copy", "-bsf:v", "noise=drop=not(mod(n\\,10))", keyless});
  EXPECT_FALSE(FileRepair::CanDecodeFrame({keyless}));
}

// Damage the check must refuse on a file whose index comes first: noise over
// its last third, the file cut at 60 %, its first tenth zeroed.
TEST_F(DecodeCheckTest, DamagedFaststartFilesFail) {
  const QString faststart = env_.Path("faststart.mp4");
  ASSERT_TRUE(testing::MakeVideo(faststart, 128, 72, 3,
                                 {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p",
                                  "-movflags", "+faststart"}));
  QFile in(faststart);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  const QByteArray bytes = in.readAll();
  ASSERT_LT(bytes.indexOf("moov"), bytes.indexOf("mdat"));
  ASSERT_TRUE(FileRepair::CanDecodeFrame({faststart}));
  const int size = bytes.size();
  const struct {
    const char* name;
    std::function<QByteArray()> damage;
  } cases[] = {
      {"noise over the last third",
       [&] {
         QByteArray b = bytes;
         for (int i = size - size / 3; i < size; ++i) b[i] = static_cast<char>((i * 2654435761u) >> 13);
         return b;
       }},
      {"cut at 60 %", [&] { return bytes.left(size * 6 / 10); }},
      {"first tenth zeroed",
       [&] {
         QByteArray b = bytes;
         b.replace(0, size / 10, QByteArray(size / 10, '\0'));
         return b;
       }},
  };
  for (const auto& c : cases) {
    const QString path = env_.Path(QString("damaged_%1.mp4").arg(&c - cases));
    ASSERT_TRUE(testing::WriteFile(path, c.damage()));
    EXPECT_FALSE(FileRepair::CanDecodeFrame({path})) << c.name;
  }
}

TEST_F(DecodeCheckTest, UnreadableFilesFail) {
  ASSERT_TRUE(testing::WriteFile(env_.Path("noise.mp4"), QByteArray(10000, '\x33')));
  testing::LogCapture log;
  EXPECT_FALSE(FileRepair::CanDecodeFrame({env_.Path("noise.mp4")}));
  EXPECT_FALSE(FileRepair::CanDecodeFrame({env_.Path("missing.mp4")}));
  EXPECT_FALSE(FileRepair::CanDecodeFrame({healthy_, env_.Path("missing.mp4")}));
  EXPECT_TRUE(log.Contains("failed to prepare frame extractor~"));
}

}  // namespace
}  // namespace repair
