#include "Util/jpeg_table_check.h"

#include <array>
#include <vector>

namespace olmrender {
namespace {

// Reads the bytes as stb_image's JPEG reader does: zeros past the end.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool AtEnd() const { return pos_ >= size_; }
  int Get8() { return pos_ < size_ ? data_[pos_++] : 0; }
  int Get16() {
    const int high = Get8();
    return (high << 8) | Get8();
  }
  void Skip(int count) {
    if (count > 0) pos_ = static_cast<size_t>(count) < size_ - pos_ ? pos_ + static_cast<size_t>(count) : size_;
  }

  // The next marker code after fill bytes; -1 when the next byte is no 0xFF.
  int Marker() {
    int byte = Get8();
    if (byte != 0xFF) return -1;
    while (byte == 0xFF && !AtEnd()) byte = Get8();
    return byte;
  }

  // Skips entropy-coded data up to the next marker other than a restart.
  int MarkerAfterScan() {
    while (!AtEnd()) {
      if (Get8() != 0xFF) continue;
      int code = 0xFF;
      while (code == 0xFF && !AtEnd()) code = Get8();
      if (code != 0 && (code < 0xD0 || code > 0xD7)) return code;
    }
    return -1;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

enum class Verdict { kSound, kUnsound, kDecoderStops };

struct Component {
  int id;
  int quant;
  bool scanned = false;
};

// The tables defined so far and the frame's components, as the decoder holds them.
class Tables {
 public:
  // A DHT segment, its length counting down over tables as stb_image does.
  Verdict ReadHuffman(Reader& in) {
    int left = in.Get16() - 2;
    while (left > 0) {
      const int kind = in.Get8();
      const int tableClass = kind >> 4, id = kind & 15;
      if (tableClass > 1 || id > 3) return Verdict::kDecoderStops;
      int codes = 0;
      for (int length = 0; length < 16; ++length) codes += in.Get8();
      if (codes > 256) return Verdict::kUnsound;
      huffman_[tableClass][id] = true;
      in.Skip(codes);
      left -= 17 + codes;
    }
    return left == 0 ? Verdict::kSound : Verdict::kDecoderStops;
  }

  Verdict ReadQuant(Reader& in) {
    int left = in.Get16() - 2;
    while (left > 0) {
      const int kind = in.Get8();
      const int precision = kind >> 4, id = kind & 15;
      if (precision > 1 || id > 3) return Verdict::kDecoderStops;
      quant_[id] = true;
      in.Skip(precision ? 128 : 64);
      left -= precision ? 129 : 65;
    }
    return left == 0 ? Verdict::kSound : Verdict::kDecoderStops;
  }

  Verdict ReadFrame(Reader& in, bool progressive) {
    progressive_ = progressive;
    const int length = in.Get16();
    in.Skip(5);  // precision, height, width
    const int count = in.Get8();
    if (count != 1 && count != 3 && count != 4) return Verdict::kDecoderStops;
    components_.clear();
    for (int i = 0; i < count; ++i) {
      const int id = in.Get8();
      in.Get8();  // sampling
      const int quant = in.Get8();
      if (quant > 3) return Verdict::kDecoderStops;
      components_.push_back({id, quant, false});
    }
    return length == 8 + 3 * count ? Verdict::kSound : Verdict::kDecoderStops;
  }

  // A scan header: every table its decoding uses must be defined.
  Verdict ReadScan(Reader& in) {
    if (components_.empty()) return Verdict::kDecoderStops;  // no frame yet
    const int length = in.Get16();
    const int count = in.Get8();
    if (count < 1 || count > 4 || count > static_cast<int>(components_.size())) return Verdict::kDecoderStops;
    std::vector<std::pair<Component*, int>> used;
    for (int i = 0; i < count; ++i) {
      const int id = in.Get8();
      const int tables = in.Get8();
      Component* component = nullptr;
      for (Component& c : components_) {
        if (c.id == id) component = &c;
      }
      if (!component || (tables >> 4) > 3 || (tables & 15) > 3) return Verdict::kDecoderStops;
      used.emplace_back(component, tables);
    }
    const int spectralStart = in.Get8();
    in.Get8();  // spectral end
    const int approximationHigh = in.Get8() >> 4;
    if (length != 6 + 2 * count) return Verdict::kDecoderStops;
    for (const auto& [component, tables] : used) {
      component->scanned = true;
      const int dc = tables >> 4, ac = tables & 15;
      if (!progressive_) {
        if (!huffman_[0][dc] || !huffman_[1][ac] || !quant_[component->quant]) return Verdict::kUnsound;
      } else if (spectralStart == 0) {
        if (approximationHigh == 0 && !huffman_[0][dc]) return Verdict::kUnsound;
      } else if (!huffman_[1][ac]) {
        return Verdict::kUnsound;
      }
    }
    return Verdict::kSound;
  }

  // A component no scan wrote would come out of uninitialised memory; a
  // progressive picture is dequantised at its end.
  Verdict AtEnd() const {
    for (const Component& c : components_) {
      if (!c.scanned || (progressive_ && !quant_[c.quant])) return Verdict::kUnsound;
    }
    return Verdict::kSound;
  }

 private:
  std::array<std::array<bool, 4>, 2> huffman_{};
  std::array<bool, 4> quant_{};
  std::vector<Component> components_;
  bool progressive_ = false;
};

Verdict Walk(Reader& in) {
  if (in.Marker() != 0xD8) return Verdict::kSound;  // not a JPEG
  Tables tables;
  bool scanned = false;
  while (!in.AtEnd()) {
    // Before the first scan stb_image steps over stray bytes between
    // segments; after a scan the next marker ends its entropy-coded data.
    const int marker = scanned ? in.MarkerAfterScan() : in.Marker();
    scanned = false;
    Verdict verdict = Verdict::kSound;
    switch (marker) {
      case -1:
        continue;
      case 0xD9:  // end of image: what follows is not read
        return tables.AtEnd();
      case 0xC4:
        verdict = tables.ReadHuffman(in);
        break;
      case 0xDB:
        verdict = tables.ReadQuant(in);
        break;
      case 0xC0:
      case 0xC1:
      case 0xC2:
        verdict = tables.ReadFrame(in, marker == 0xC2);
        break;
      case 0xDA:
        verdict = tables.ReadScan(in);
        scanned = true;
        break;
      default: {
        const int length = in.Get16();
        if (length < 2) return Verdict::kDecoderStops;
        in.Skip(length - 2);
      }
    }
    if (verdict != Verdict::kSound) return verdict;
  }
  return Verdict::kDecoderStops;  // no end of image: the decoder fails
}

}  // namespace

bool JpegTablesSound(const uint8_t* data, size_t size) {
  if (data == nullptr) return true;
  Reader in(data, size);
  return Walk(in) != Verdict::kUnsound;
}

}  // namespace olmrender
