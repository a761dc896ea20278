#include "bufferedatom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include "atomfile.h"
#include "test_media.h"

namespace cvn::mp4repair {
namespace {

std::string Throws(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::string& error) {
    return error;
  }
  return "";
}

std::vector<uint8_t> RandomFile(const std::string& path, size_t size) {
  std::mt19937 random(7);
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) b = uint8_t(random());
  testing::WriteBytes(path, bytes);
  return bytes;
}

TEST(BufferedAtomTest, WindowStaysInsideTheRange) {
  const std::string path = testing::TestDir() + "/buffered_ten";
  RandomFile(path, 10);
  BufferedAtom atom(path);
  EXPECT_EQ(atom.ContentSize(), 10);
  const uint8_t* first = atom.GetData(0, 8);
  EXPECT_EQ(atom.GetData(2, 8), first + 2);  // served from the same window
  EXPECT_EQ(Throws([&] { atom.GetData(5, 8); }), "Out of buffer");
  EXPECT_EQ(Throws([&] { atom.GetData(-1, 1); }), "Offset set before beginning of buffer");
  EXPECT_EQ(Throws([] { BufferedAtom missing("/nonexistent/file"); }), "Could not open file");
}

TEST(BufferedAtomTest, MovingWindowReturnsTheFileBytes) {
  const std::string path = testing::TestDir() + "/buffered_random";
  const auto bytes = RandomFile(path, 1 << 20);
  BufferedAtom atom(path);
  atom.begin = 1000;
  std::mt19937 random(3);
  int64_t offset = 0;
  for (int i = 0; i < 2000; ++i) {
    // Mostly forward steps, as the scan makes, and some jumps back.
    if (random() % 10 == 0) {
      offset = int64_t(random() % uint32_t(atom.ContentSize()));
    } else {
      offset += random() % 5000;
    }
    const int64_t available = atom.ContentSize() - offset;
    if (available <= 0) {
      offset = 0;
      continue;
    }
    const int64_t length = std::min<int64_t>(available, 1 + random() % 20000);
    const uint8_t* data = atom.GetData(offset, length);
    ASSERT_EQ(0, std::memcmp(data, bytes.data() + 1000 + offset, size_t(length)))
        << "offset " << offset << " length " << length;
  }
  // Decoders may read this far past the window's end.
  const uint8_t* tail = atom.GetData(atom.ContentSize() - 10, 10);
  for (int i = 10; i < 74; ++i) EXPECT_EQ(tail[i], 0) << i;
}

TEST(BufferedAtomTest, WordReadersAreBigEndianUpToTheLastByte) {
  const std::string path = testing::TestDir() + "/buffered_words";
  testing::WriteBytes(path, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  BufferedAtom atom(path);
  EXPECT_EQ(Throws([&] { atom.ReadUInt8(0); }), "unimplementd");
  EXPECT_EQ(Throws([&] { atom.ReadUInt16(0); }), "unimplementd");
  EXPECT_EQ(atom.ReadInt32(5), 0x06070809);
  EXPECT_EQ(atom.ReadInt64(1), 0x0203040506070809);
  EXPECT_EQ(Throws([&] { atom.ReadInt32(6); }), "Out of buffer");
  EXPECT_EQ(Throws([&] { atom.Resize(10); }), "Cannot resize buffered atom");
}

TEST(BufferedAtomTest, WriteCopiesTheRangeAfterItsHeader) {
  const std::string path = testing::TestDir() + "/buffered_source";
  const auto bytes = RandomFile(path, 3'000'000);
  for (bool large : {false, true}) {
    BufferedAtom atom(path);
    atom.SetName("mdat");
    atom.begin = 100;
    atom.end = 2'500'000;
    atom.large = large;
    atom.UpdateLength();
    const int64_t header = large ? 16 : 8;
    EXPECT_EQ(atom.length, 2'500'000 - 100 + header);
    const std::string out_path = testing::TestDir() + "/buffered_copy";
    AtomFile out;
    ASSERT_TRUE(out.OpenWrite(out_path));
    atom.Write(out);
    out.Close();
    const auto written = testing::ReadBytes(out_path);
    ASSERT_EQ(int64_t(written.size()), atom.length);
    EXPECT_EQ(0, std::memcmp(written.data() + 4, "mdat", 4));
    EXPECT_EQ(0, std::memcmp(written.data() + header, bytes.data() + 100, 2'500'000 - 100));
  }
}

// A damaged recording on a failing card, or one cut short while it is read:
// the pages the disk cannot give fail the read, not the program.
TEST(BufferedAtomTest, AFileCutShortWhileMappedFailsTheReadInsteadOfTheProgram) {
  const std::string path = testing::TestDir() + "/buffered_cut";
  RandomFile(path, 1 << 20);
  BufferedAtom atom(path);
  const uint8_t* content = atom.MappedContent();
  ASSERT_NE(content, nullptr);
  ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
  // Still readable where the file still is.
  EXPECT_EQ(atom.GetData(0, 100), content);
  // A reader of the whole content on its own thread (the start-code index).
  int sum = 0;
  std::thread reader([&] {
    for (int64_t i = 0; i < atom.ContentSize(); i += 4096) sum += content[i];
  });
  reader.join();
  // What the disk could not give reads as zeros, and the next read fails.
  EXPECT_EQ(content[600000], 0);
  EXPECT_EQ(Throws([&] { atom.GetData(0, 100); }), "Could not read media data");
}

// A bus error outside the media's mapping still ends the process.
TEST(BufferedAtomDeathTest, ABusErrorElsewhereStillEndsTheProcess) {
  const std::string path = testing::TestDir() + "/buffered_guarded";
  RandomFile(path, 1 << 16);
  BufferedAtom atom(path);  // the guard is in place
  EXPECT_EXIT(
      {
        const std::string other = testing::TestDir() + "/buffered_unguarded";
        testing::WriteBytes(other, std::vector<uint8_t>(1 << 16, 1));
        const int fd = ::open(other.c_str(), O_RDONLY);
        auto* bytes = static_cast<volatile uint8_t*>(::mmap(nullptr, 1 << 16, PROT_READ, MAP_SHARED, fd, 0));
        if (::truncate(other.c_str(), 0) != 0) ::_exit(3);
        ::_exit(bytes[40000]);
      },
      ::testing::KilledBySignal(SIGBUS), "");
  EXPECT_EXIT(::raise(SIGBUS), ::testing::KilledBySignal(SIGBUS), "");
}

}  // namespace
}  // namespace cvn::mp4repair
