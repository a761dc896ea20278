// Writes the seed corpus of the image decoding fuzzer into the folder given:
// tiny PNG (grey, grey and alpha, RGB, RGBA), JPEG (4:2:0 as cameras store
// photos, with an Exif segment), BMP, TGA, GIF, PSD (raw and run-length),
// PNM and Radiance pictures, and the fuzzer's past findings. The first byte
// of each seed picks the accepted pixel formats, as the fuzzer reads it.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stb_image_write.h>

namespace {

using Bytes = std::vector<uint8_t>;

void Append(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

void PutBig(Bytes& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

// A small gradient, so that every channel and row differs.
Bytes Pixels(int width, int height, int channels) {
  Bytes pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) pixels.push_back(uint8_t(40 * x + 70 * y + 90 * c));
  return pixels;
}

// Planar 8-bit RGB, raw or with every row as one literal run-length packet.
Bytes Psd(int width, int height, bool runLength) {
  Bytes out = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
  PutBig(out, 3, 2);
  PutBig(out, uint32_t(height), 4);
  PutBig(out, uint32_t(width), 4);
  PutBig(out, 8, 2);
  PutBig(out, 3, 2);  // RGB mode
  PutBig(out, 0, 4);  // colour mode data
  PutBig(out, 0, 4);  // image resources
  PutBig(out, 0, 4);  // layers and masks
  PutBig(out, runLength ? 1 : 0, 2);
  if (runLength) {
    for (int row = 0; row < 3 * height; ++row) PutBig(out, uint32_t(width + 1), 2);
  }
  for (int channel = 0; channel < 3; ++channel) {
    for (int y = 0; y < height; ++y) {
      if (runLength) out.push_back(uint8_t(width - 1));
      for (int x = 0; x < width; ++x) out.push_back(uint8_t(50 * channel + 30 * x + 60 * y));
    }
  }
  return out;
}

// The JPEG with an APP1 "Exif" segment holding an empty little-endian TIFF.
Bytes WithExif(const Bytes& jpeg) {
  const uint8_t exif[] = {0xFF, 0xE1, 0x00, 0x16, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0,
                          8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), exif, exif + sizeof exif);
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// The JPEG with its Huffman table segments before the first scan left out.
Bytes WithoutHuffmanTables(const Bytes& jpeg) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA) {
    const size_t end = pos + 2 + (size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
    if (jpeg[pos + 1] != 0xC4) out.insert(out.end(), jpeg.begin() + long(pos), jpeg.begin() + long(end));
    pos = end;
  }
  out.insert(out.end(), jpeg.begin() + long(pos), jpeg.end());
  return out;
}

Bytes Text(const std::string& header, const Bytes& body) {
  Bytes out(header.begin(), header.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  const int w = 5, h = 3;
  std::vector<std::pair<std::string, Bytes>> seeds;
  for (int channels = 1; channels <= 4; ++channels) {
    Bytes png;
    const Bytes pixels = Pixels(w, h, channels);
    stbi_write_png_to_func(Append, &png, w, h, channels, pixels.data(), w * channels);
    seeds.emplace_back("png" + std::to_string(channels), png);
  }
  Bytes jpeg;
  const Bytes rgb = Pixels(16, 8, 3);
  stbi_write_jpg_to_func(Append, &jpeg, 16, 8, 3, rgb.data(), 80);
  seeds.emplace_back("jpeg", jpeg);
  seeds.emplace_back("jpeg_exif", WithExif(jpeg));
  Bytes grey;
  const Bytes luma = Pixels(8, 8, 1);
  stbi_write_jpg_to_func(Append, &grey, 8, 8, 1, luma.data(), 95);
  seeds.emplace_back("jpeg_grey", grey);
  for (int channels : {3, 4}) {
    Bytes bmp, tga;
    const Bytes pixels = Pixels(w, h, channels);
    stbi_write_bmp_to_func(Append, &bmp, w, h, channels, pixels.data());
    stbi_write_tga_to_func(Append, &tga, w, h, channels, pixels.data());
    seeds.emplace_back("bmp" + std::to_string(channels), bmp);
    seeds.emplace_back("tga" + std::to_string(channels), tga);
  }
  // One transparent pixel: header, two-colour table, graphic control, image.
  seeds.emplace_back("gif", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF,
                                  0, 0, 0, 0x21, 0xF9, 4, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0,
                                  1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B});
  seeds.emplace_back("psd_raw", Psd(w, h, false));
  seeds.emplace_back("psd_rle", Psd(w, h, true));
  seeds.emplace_back("ppm", Text("P6\n2 2\n255\n", Pixels(2, 2, 3)));
  seeds.emplace_back("pgm", Text("P5\n3 2\n255\n", Pixels(3, 2, 1)));
  seeds.emplace_back("hdr", Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n",
                                 Bytes{128, 64, 32, 129, 10, 20, 30, 128, 0, 0, 0, 0, 255, 255, 255, 130}));
  // Found by the fuzzer: a PNM header of width 0 that stb_image decodes into
  // no pixels, one whose width overflows its number reader, a Huffman table
  // of more codes than it holds, a scan decoded with tables never defined.
  seeds.emplace_back("pgm_no_width", Bytes{'P', '5', '\n', 0, '(', 'P', 'F', 'n', 0x96});
  seeds.emplace_back("ppm_long_width", Text("P6\n 2\n33333333333333333333\n", Bytes(8, 7)));
  Bytes overrun = {0xFF, 0xD8, 0xFF, 0xC4, 0x01, 0x13, 0x10};
  overrun.resize(overrun.size() + 16, 0x20);
  seeds.emplace_back("jpeg_huffman_overrun", overrun);
  seeds.emplace_back("jpeg_no_huffman", WithoutHuffmanTables(jpeg));
  // A PNG whose image data chunk claims more bytes than the file holds.
  Bytes longChunk = seeds[2].second;
  longChunk.resize(41);
  longChunk[33] = 0x69;
  seeds.emplace_back("png_long_chunk", longChunk);
  // And one whose second image data chunk, after the stream's end, does.
  Bytes lateChunk(seeds[2].second.begin(), seeds[2].second.end() - 12);
  lateChunk.insert(lateChunk.end(), {0x44, 0x41, 0x00, 0x1A, 'I', 'D', 'A', 'T', 0, 0, 0, 0});
  seeds.emplace_back("png_late_long_chunk", lateChunk);
  // A Radiance picture whose rows end early.
  seeds.emplace_back("hdr_short", Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n", Bytes{128, 64}));
  // And a 3 x 2 BMP of 8-bit indices into two colours, then with indices
  // past them, with its pixels before its palette, and with a negative
  // compression code.
  Bytes paletted = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, 40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 8, 0};
  paletted.resize(54, 0);
  paletted.insert(paletted.end(), {0, 0, 0, 0, 255, 255, 255, 0, 0, 1, 1, 0, 1, 0, 0, 0});
  seeds.emplace_back("bmp_palette", paletted);
  Bytes pastPalette = paletted;
  pastPalette[pastPalette.size() - 6] = 200;
  seeds.emplace_back("bmp_past_palette", pastPalette);
  Bytes noPalette = paletted;
  noPalette[10] = 46;
  seeds.emplace_back("bmp_no_palette", noPalette);
  Bytes negativeCompression = pastPalette;
  negativeCompression[33] = 0xCE;
  seeds.emplace_back("bmp_negative_compression", negativeCompression);
  Bytes noWidth = paletted;
  noWidth[18] = 0;
  noWidth[24] = 0x8D;
  seeds.emplace_back("bmp_no_width_many_rows", noWidth);
  // A JPEG frame that no scan writes.
  seeds.emplace_back("jpeg_no_scan", Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0, 0xFF, 0xD9});
  for (size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream out(dir / seeds[i].first, std::ios::binary);
    out.put(char(i % 5));
    out.write(reinterpret_cast<const char*>(seeds[i].second.data()), std::streamsize(seeds[i].second.size()));
  }
  return 0;
}
