/*
 * Makes small JPEGs with ffmpeg, adds Exif, XMP or a camera trailer, and checks what ImageAsset
 * reads from them and writes back. Calibration text may sit in the model tag, in the maker note or
 * in the trailer, and the tests expect the same getters to answer for all three. Parse comes
 * before the getters, and saved changes are checked by parsing the file again with a new asset.
 */
#include "Source/image_asset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <exiv2/exiv2.hpp>

#include "llog/testing/log_capture.h"
#include "trailer_fixture.h"

namespace olmrender {
namespace {

using testing::TestPath;

// ImageAsset reports lens type 41 for this text and hands it back character for character, from
// whichever place it was read.
const std::string kOffset41 =
    "2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113";

// A 64 x 32 JPEG made by ffmpeg, then given the Exif and XMP values.
std::string Photo(const std::string& name, const std::function<void(Exiv2::Image&)>& edit = {}) {
  const std::string path = TestPath(name);
  // The path stands in single quotes for the shell, so it must not contain one itself. The output
  // is discarded, which leaves the exit status as the sign of failure.
  const std::string command = "ffmpeg -nostdin -y -f lavfi -i testsrc=size=64x32 -frames:v 1 -threads 1 -f mjpeg '" +
                              path + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  if (edit) {
    // Sets up Exiv2's XMP toolkit before metadata is handled. It runs for each edited photo, and
    // repeated calls return at once.
    Exiv2::XmpParser::initialize();
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    edit(*image);
    image->writeMetadata();
  }
  return path;
}

std::string Base64(const std::string& text) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // bits is the number of unread bits minus 6, so a character can be written whenever it is not
  // negative. For "M" (77) it goes from -6 to 2, 77 >> 2 = 19 gives 'T', and it drops to -4.
  int value = 0, bits = -6;
  for (unsigned char c : text) {
    value = (value << 8) + c;
    bits += 8;
    while (bits >= 0) {
      out.push_back(table[(value >> bits) & 0x3f]);
      bits -= 6;
    }
  }
  // Above -6 there are bits left over, which are filled up with zeros on the right. For "M", (77
  // << 8) >> 4 = 1232, whose low six bits are 16, or 'Q'; the padding then makes "TQ==".
  if (bits > -6) out.push_back(table[((value << 8) >> (bits + 8)) & 0x3f]);
  while (out.size() % 4) out.push_back('=');
  return out;
}

TEST(ImageAssetTest, PlainPhoto) {
  // A photo without any camera data still parses. It counts as a plane picture, with an empty
  // offset and -1 as the lens type.
  ImageAsset asset(Photo("plain.jpg"), kNoNetworkId);
  ASSERT_TRUE(asset.Parse(0x1031d));
  EXPECT_FALSE(asset.IsCameraOriginal());
  EXPECT_TRUE(asset.IsPlane());
  EXPECT_FALSE(asset.IsEquirectangular());
  EXPECT_EQ(asset.GetWidth(), 64);
  EXPECT_EQ(asset.GetHeight(), 32);
  EXPECT_EQ(asset.GetOffset(), "");
  EXPECT_EQ(asset.GetLensType(), -1);
  // Reading a missing key adds nothing.
  EXPECT_EQ(asset.GetExifValue("Exif.Image.Artist"), "");
  EXPECT_FALSE(asset.HasMetadata("Exif.Image.Artist", MetadataOption::Exif));
  // Exiv2 throws on text that does not form a key; HasMetadata must answer false instead.
  EXPECT_FALSE(asset.HasMetadata("not a key", MetadataOption::Exif | MetadataOption::Xmp));
}

TEST(ImageAssetTest, OffsetInTheModelText) {
  ImageAsset plain(Photo("model.jpg", [](Exiv2::Image& image) {
                     image.exifData()["Exif.Image.Model"] = kOffset41;
                   }),
                   kNoNetworkId);
  ASSERT_TRUE(plain.Parse(0x1031d));
  EXPECT_EQ(plain.GetOffset(), kOffset41);
  EXPECT_TRUE(plain.IsCameraOriginal());
  EXPECT_EQ(plain.GetCameraName(), kCameraNameSoloX2);
  EXPECT_EQ(plain.GetLensType(), 41);
  EXPECT_EQ(plain.GetLensCount(), 2);

  // Fields with and without decimals are mixed on purpose, since the expected text below has them
  // rewritten.
  const std::string quartz = "2_1480.5_1520_1520_0_0_180_1480_4560_1520_0_0_0_6080_3040_4";
  ImageAsset encoded(Photo("model64.jpg", [&](Exiv2::Image& image) {
                       image.exifData()["Exif.Image.Model"] = Base64(quartz);
                     }),
                     kNoNetworkId);
  ASSERT_TRUE(encoded.Parse(0x1031d));
  // The decoded text comes back reformatted: the twelve fields after the leading 2 get three
  // decimals, so 1480.5 becomes 1480.500, while the last three fields stay whole numbers. The
  // plain text above was returned unchanged.
  EXPECT_EQ(encoded.GetOffset(),
            "2_1480.500_1520.000_1520.000_0.000_0.000_180.000_1480.000_4560.000_1520.000_0.000_0.000_"
            "0.000_6080_3040_4");
  EXPECT_EQ(encoded.GetCameraName(), kCameraNameQuartz);
}

TEST(ImageAssetTest, TextMakerNote) {
  // Six numbers make a gyro sample, five do not. The offset in front of them must be read in both
  // cases.
  for (const char* numbers : {"0.1_0.2_9.8_0.01_0.02_0.03", "0.1_0.2_9.8_0.01_0.02"}) {
    const std::string note = kOffset41 + " " + numbers;
    ImageAsset asset(Photo("note.jpg", [&](Exiv2::Image& image) {
                       // DataValue stores the bytes as given, with no terminating null, so the
                       // reader has to go by the note's length.
                       Exiv2::DataValue value(reinterpret_cast<const Exiv2::byte*>(note.data()),
                                              static_cast<long>(note.size()));
                       image.exifData()["Exif.Photo.MakerNote"] = value;
                     }),
                     kNoNetworkId);
    ASSERT_TRUE(asset.Parse(0x1031d));
    EXPECT_EQ(asset.GetOffset(), kOffset41);
    // The two texts are 26 and 21 characters long, so 24 separates them.
    const bool six = std::strlen(numbers) > 24;
    ASSERT_EQ(asset.HasMetadata("gyro", MetadataOption::ExtraInfo), six);
    if (six) {
      const extra_info::MetadataValue& gyro = asset.GetExtraMetadata("gyro");
      // 8 bytes followed by six doubles, 8 + 6 * 8 = 56. The doubles keep the order of the text:
      // the third is 9.8 and the sixth 0.03.
      ASSERT_EQ(gyro.Length(), 56u);
      double values[6];
      std::memcpy(values, gyro.Data() + 8, sizeof values);
      EXPECT_EQ(values[2], 9.8);
      EXPECT_EQ(values[5], 0.03);
    }
  }
}

TEST(ImageAssetTest, PanoramaAndOrientation) {
  ImageAsset pano(Photo("pano.jpg", [](Exiv2::Image& image) {
                    image.xmpData()["Xmp.GPano.ProjectionType"] = "equirectangular";
                  }),
                  kNoNetworkId);
  ASSERT_TRUE(pano.Parse(0x1031d));
  EXPECT_TRUE(pano.IsEquirectangular());
  EXPECT_FALSE(pano.IsPlane());
  // The loop variable is a uint16_t so that Exiv2 stores the tag as an unsigned short, the type
  // Exif prescribes for it.
  for (uint16_t orientation : {6, 8, 3}) {
    ImageAsset turned(Photo("turned.jpg", [&](Exiv2::Image& image) {
                        image.exifData()["Exif.Image.Orientation"] = orientation;
                      }),
                      kNoNetworkId);
    ASSERT_TRUE(turned.Parse(0x1031d));
    // 6 and 8 are quarter turns, so the 64 x 32 photo reports 32 x 64. 3 is a half turn and keeps
    // the sides.
    const bool swapped = orientation != 3;
    EXPECT_EQ(turned.GetWidth(), swapped ? 32 : 64) << orientation;
    EXPECT_EQ(turned.GetHeight(), swapped ? 64 : 32) << orientation;
  }
}

TEST(ImageAssetTest, CameraPhotoWithTrailerAndSave) {
  const std::string jpg = Photo("source.jpg", [](Exiv2::Image& image) {
    image.exifData()["Exif.Image.Artist"] = "someone";
  });
  const std::string path = TestPath("IMG_0001.cvnp");
  // copy_file without options fails if the target exists, so the name has to be unused.
  std::filesystem::copy_file(jpg, path);
  ASSERT_TRUE(testing::AppendTrailer(path, testing::CameraTrailer()));
  {
    ImageAsset asset(path, kNoNetworkId);
    ASSERT_TRUE(asset.LoadData());
    ASSERT_TRUE(asset.Parse(0x1031d));
    EXPECT_TRUE(asset.IsCameraOriginal());
    EXPECT_EQ(asset.GetOffset(), kOffset41);
    EXPECT_EQ(asset.GetCameraName(), kCameraNameSoloX2);
    EXPECT_EQ(asset.GetExifValue("Exif.Image.Artist"), "someone");
    AssetInfo info;
    ASSERT_TRUE(asset.GetDescMetadata(info));
    EXPECT_EQ(info.serialNumber, "IXSE0000001");
    EXPECT_EQ(info.isVideo, false);
    // The edit touches the photo's own metadata alone. Saving therefore rewrites the part in front
    // of the trailer, whose bytes must end up behind the new photo.
    asset.RemoveExtraMetadata("Exif.Image.Artist", MetadataOption::Exif);
    EXPECT_TRUE(asset.Save());
  }
  // Save must not leave a work file of this name beside the photo.
  EXPECT_FALSE(std::filesystem::exists(path + ".salvora-new"));
  // The first asset has gone out of scope, so these values come from the file and not from its
  // memory.
  ImageAsset again(path, kNoNetworkId);
  ASSERT_TRUE(again.Parse(0x1031d));
  EXPECT_FALSE(again.HasMetadata("Exif.Image.Artist", MetadataOption::Exif));
  EXPECT_EQ(again.GetOffset(), kOffset41);  // the trailer survived the rewrite
}

// A trailer edit that cannot reach the file is a failed save, even when the
// photo's own metadata has nothing to write.
TEST(ImageAssetTest, UnwrittenTrailerFailsTheSave) {
  const std::string path = TestPath("IMG_0002.cvnp");
  std::filesystem::copy_file(Photo("trailer_source.jpg"), path);
  ASSERT_TRUE(testing::AppendTrailer(path, testing::CameraTrailer()));
  ImageAsset written(path, kNoNetworkId);
  ASSERT_TRUE(written.Parse(0x1031d));
  // Changes the trailer and nothing in the Exif data, so Save's result depends on the trailer
  // being written.
  written.SetExtraMetadata("serial_number", extra_info::MetadataValue("CHANGED"));
  EXPECT_TRUE(written.Save());

  ImageAsset lost(path, kNoNetworkId);
  ASSERT_TRUE(lost.Parse(0x1031d));
  EXPECT_EQ(lost.GetExtraMetadata("serial_number").ToString(), "CHANGED");
  // This edit exists in memory only; the file is replaced before Save is called.
  lost.SetExtraMetadata("serial_number", extra_info::MetadataValue("AGAIN"));
  // The photo is gone and a folder stands in its place.
  std::filesystem::rename(path, path + ".moved");
  // A folder cannot be opened for writing, not even by a user with full rights, which makes the
  // failure more dependable than changed permissions.
  std::filesystem::create_directory(path);
  EXPECT_FALSE(lost.Save());
}

TEST(ImageAssetTest, FromMemoryAndWithoutAnything) {
  const std::string path = Photo("memory.jpg");
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  ImageAsset asset(bytes);
  ASSERT_TRUE(asset.Parse(0x1031d));
  EXPECT_EQ(asset.GetWidth(), 64);
  // Three bytes are no picture. After the failed Parse the getters still answer, with a width of 0
  // and an empty value.
  ImageAsset nothing(std::vector<uint8_t>{1, 2, 3});
  EXPECT_FALSE(nothing.Parse(0x1031d));
  EXPECT_EQ(nothing.GetWidth(), 0);
  EXPECT_EQ(nothing.GetExtraMetadata("offset").Length(), 0u);
  ImageAsset missing(TestPath("missing.jpg"), kNoNetworkId);
  EXPECT_FALSE(missing.Parse(0x1031d));
}

// Each line names the operation that wrote it, the trailer queries of a
// photo without a trailer included.
TEST(ImageAssetTest, LogLinesCarryTheOperationsName) {
  llog::testing::LogCapture log;
  ImageAsset plain(Photo("named.jpg"), kNoNetworkId);
  ASSERT_TRUE(plain.Parse(0x1031d));
  // Without a trailer the queries return false and 0, and each logs a line of its own.
  EXPECT_FALSE(plain.IsSelfie());
  EXPECT_EQ(plain.BatteryType(), 0);
  // A null source is accepted and logged.
  plain.CopyMetaDataFrom(nullptr);
  ImageAsset missing(TestPath("named-missing.jpg"), kNoNetworkId);
  EXPECT_FALSE(missing.Parse(0x1031d));
  const std::string text = log.Text();
  for (const char* line : {"olmrender::ImageAsset::IsSelfie: AssetFile does not contain ExtraInfo!",
                           "olmrender::ImageAsset::BatteryType: AssetFile does not contain ExtraInfo!",
                           "olmrender::ImageAsset::CopyMetaDataFrom: input asset is empty, please check you have parse it",
                           "olmrender::ImageAsset::ParseExif: image open failed... "}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace olmrender
