/*
 * Exercises the wrappers against the real module: loading on first use, a video written and read
 * back, an image file, and the reasons given for modules that do not load. The first test looks at
 * the libraries mapped into the process, so it holds only while nothing before it in the same
 * process has loaded the module.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cv_io/image_io.h"
#include "cv_io/module_loader.h"
#include "cv_io/video_capture.h"
#include "cv_io/video_writer.h"

namespace {

// Looks for the name anywhere in a line of the process's memory map, so a part of the library's
// file name is enough.
bool Mapped(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(library) != std::string::npos) return true;
  }
  return false;
}

// Empties the folder first, so files from an earlier run cannot make a test pass.
std::filesystem::path TempDir(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(SALVORA_TEST_TMP) / "cv_io" / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// A frame whose grey level tells its index.
cv::Mat Frame(int index) { return cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(20 + 16 * index)); }

}  // namespace

TEST(CvIo, OpenCvVideoLibrariesLoadOnlyAtFirstUse) {
  EXPECT_FALSE(Mapped("libopencv_videoio"));
  EXPECT_FALSE(Mapped("libopencv_imgcodecs"));
  cvio::VideoCapture capture;
  // The open fails for want of the file, yet it has to load the module to find that out.
  EXPECT_FALSE(capture.open((TempDir("first_use") / "missing.mp4").string()));
  EXPECT_TRUE(Mapped("libopencv_videoio"));
}

TEST(CvIo, WrittenVideoReadsBackFrameByFrame) {
  const std::string path = (TempDir("round_trip") / "clip.avi").string();
  constexpr int kFrames = 12;
  {
    cvio::VideoWriter writer(path, cvio::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0, cv::Size(64, 48));
    ASSERT_TRUE(writer.isOpened());
    for (int i = 0; i < kFrames; ++i) writer.write(Frame(i));
    writer.release();
  }
  cvio::VideoCapture capture(path);
  ASSERT_TRUE(capture.isOpened());
  // Comes before any read, so this is the seek that the module answers without calling OpenCV.
  EXPECT_TRUE(capture.set(cv::CAP_PROP_POS_MSEC, 0));
  EXPECT_EQ(capture.get(cv::CAP_PROP_POS_FRAMES), 0);
  EXPECT_EQ(capture.get(cv::CAP_PROP_FRAME_WIDTH), 64);
  EXPECT_EQ(capture.get(cv::CAP_PROP_FRAME_HEIGHT), 48);
  EXPECT_DOUBLE_EQ(capture.get(cv::CAP_PROP_FPS), 25.0);
  int read = 0;
  cv::Mat image;
  while (capture.read(image)) {
    ASSERT_EQ(image.size(), cv::Size(64, 48));
    // Motion JPEG is lossy, hence the tolerance of 3. Neighbouring frames differ by 16, so a
    // skipped or repeated frame still fails: frame 3 is expected at 68.
    EXPECT_NEAR(cv::mean(image)[0], 20 + 16 * read, 3.0) << "frame " << read;
    ++read;
  }
  EXPECT_EQ(read, kFrames);
  // The file has been read to its end by now, so these rewinds really seek. The second read must
  // give 36, the level of frame 1, which shows that reading goes on from the start.
  for (const int property : {cv::CAP_PROP_POS_FRAMES, cv::CAP_PROP_POS_MSEC}) {
    EXPECT_TRUE(capture.set(property, 0));
    ASSERT_TRUE(capture.read(image));
    EXPECT_NEAR(cv::mean(image)[0], 20, 3.0);
    ASSERT_TRUE(capture.read(image));
    EXPECT_NEAR(cv::mean(image)[0], 36, 3.0);
  }
}

TEST(CvIo, FourCharacterCodesPackAsOpenCvPacksThem) {
  // 'M' is 0x4D and lands in the low byte, 'G' is 0x47 and lands in the high one.
  static_assert(cvio::VideoWriter::fourcc('M', 'J', 'P', 'G') == 0x47504A4D);
  static_assert(cvio::VideoWriter::fourcc('a', 'v', 'c', '1') == 0x31637661);
}

TEST(CvIo, ImageFileIsWritten) {
  const std::filesystem::path dir = TempDir("image");
  ASSERT_TRUE(cvio::imwrite((dir / "frame.png").string(), Frame(3)));
  std::ifstream png(dir / "frame.png", std::ios::binary);
  char magic[4] = {};
  png.read(magic, 4);
  // A PNG file starts with a non-text byte and then these three letters.
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  EXPECT_FALSE(cvio::imwrite((dir / "no-such-folder" / "frame.png").string(), Frame(3)));
}

TEST(CvIo, ModuleThatDoesNotLoadGivesItsReason) {
  struct Case {
    std::string path;
    std::string reason;
  };
  const std::filesystem::path dir = TempDir("bad_module");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // loader opens the file.
  std::ofstream(dir / "not-a-library.so") << "text";
  const Case cases[] = {
      {(dir / "missing.so").string(), "No such file"},
      {(dir / "not-a-library.so").string(), "not-a-library.so"},
      {"libz.so.1", "has no salvora_cv_io_backend"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(cvio::LoadBackend(c.path, &why), nullptr) << c.path;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.path << ": " << why;
  }
  std::string why;
  EXPECT_NE(cvio::LoadBackend(cvio::BuiltModulePath(), &why), nullptr) << why;
}
