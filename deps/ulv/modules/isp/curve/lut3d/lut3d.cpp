/*
 * Holds a 3D colour table of byte triples and applies it to 8-bit images by tetrahedral
 * interpolation. The nodes come from a file, from SetIdentity or from merging two tables. They lie
 * in one matrix, where node (i0, i1, i2) is at row i0 * size_ + i1 and column i2, and range_,
 * step_ and size_ must agree with that matrix. Apply and MergeParallel both evaluate colours
 * through Interpolate, which relies on a filled table and a positive step. Their TBB tasks read
 * shared tables and write separate rows.
 */
#include "isp/curve/lut3d/lut3d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "Utils/file_utils.h"
#include "hpc/ulv_log.h"

namespace ulv {

namespace {

constexpr int32_t kTypeCode8UC3 = 16;
constexpr size_t kTitleBytes = 128;
// Beyond 16-bit inputs a table is no colour table; the bound also keeps the
// node count and its byte size far from overflow.
constexpr int32_t kMaxRange = 65536;

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

// The rest of the file from the current position, or -1.
long RemainingBytes(FILE* file) {
  // The position is put back after measuring, so that the next read continues right behind the
  // header.
  const long here = std::ftell(file);
  if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(file);
  if (end < 0 || std::fseek(file, here, SEEK_SET) != 0) return -1;
  return end - here;
}

// Clamps while still a long: 300 becomes 255, where a bare cast would wrap to 44.
uint8_t SaturateByte(long v) { return static_cast<uint8_t>(std::min(255L, std::max(0L, v))); }

}  // namespace

LUT3d::LUT3d() : table_(0, 0, CV_8UC3) {}

// A step of 0 or less gives size 0 and an empty table instead of reaching SizeFor. Otherwise all
// nodes start as zero and need filling before use.
LUT3d::LUT3d(int range, int step)
    : range_(range), step_(step), size_(step > 0 ? SizeFor(range, step) : 0) {
  table_ = cv::Mat::zeros(size_ * size_, size_, CV_8UC3);
}

void LUT3d::Clear() {
  table_ = cv::Mat(0, 0, CV_8UC3);
  range_ = step_ = size_ = 0;
}

// Code -4 leaves the table empty, while -10 reports a foreign element type. The version lies
// behind the title in the file, so it is read only when a title is asked for too.
aError LUT3d::LoadFromFile(const std::string& path, std::string* title, int* version) {
  // Every unreadable or inconsistent file ends here: the table is emptied.
  auto read_error = [this]() {
    Clear();
    return aError(-4, std::string());
  };
  std::unique_ptr<FILE, FileCloser> file(file_utils::OpenBinaryFileToRead(path));
  if (!file) return read_error();

  int32_t header[3] = {0, 0, 0};
  if (std::fread(header, 1, sizeof(header), file.get()) != sizeof(header)) return read_error();
  const int32_t type = header[0];
  const int32_t range = header[1];
  const int32_t step = header[2];
  // The geometry comes from the file: check it against the bytes that can
  // hold it before anything is allocated.
  if (range <= 0 || range > kMaxRange || step <= 0) return read_error();
  const int size = SizeFor(range, step);
  // The 3LL keeps the product in 64 bits, as a fine table would overflow an int. With 17 nodes per
  // axis it is 3 * 17 * 17 * 17 = 14739 bytes.
  const long long node_bytes = 3LL * size * size * size;
  const long remaining = RemainingBytes(file.get());
  // Extra bytes are accepted because the title and version may follow the nodes.
  if (remaining < 0 || node_bytes > remaining) return read_error();

  range_ = range;
  step_ = step;
  size_ = size;
  table_.create(size * size, size, CV_8UC3);
  // The geometry has been taken over by now, so after this refusal the object is not empty, yet
  // its nodes were not read from the file. Callers must go by the status, not by Empty().
  if (type != kTypeCode8UC3) {
    LLOG(ERROR) << "ulv: data type doesn't match. ";
    return aError(-10, std::string());
  }
  if (std::fread(table_.data, 1, static_cast<size_t>(node_bytes), file.get()) !=
      static_cast<size_t>(node_bytes)) {
    return read_error();
  }
  // The trailer is optional: a file that ends before a whole title or version
  // keeps its nodes and lacks only the trailer.
  if (title != nullptr) {
    // A title may fill all 128 bytes without a terminating zero, hence the bounded strnlen below.
    char text[kTitleBytes];
    if (std::fread(text, 1, kTitleBytes, file.get()) != kTitleBytes) {
      LLOG(WARNING) << "ulv: LUT file doesn't have title. ";
      return aError::Ok();
    }
    *title = std::string(text, strnlen(text, kTitleBytes));
    if (version != nullptr) {
      *version = 0;
      // Read into a local, so that a cut-off version leaves the caller with 0 and not with some of
      // its bytes.
      int32_t value = 0;
      if (std::fread(&value, 1, sizeof(value), file.get()) != sizeof(value)) {
        LLOG(WARNING) << "ulv: LUT file doesn't have version. ";
        return aError::Ok();
      }
      *version = value;
    }
  }
  // release() comes first so that the deleter does not close the file a second time; the earlier
  // returns leave closing to the deleter.
  if (std::fclose(file.release()) != 0) return read_error();
  return aError::Ok();
}

// Each node gets its own coordinates, index times step, capped to fit a byte. With step 16 and 17
// nodes per axis, node (1, 2, 16) is at row 19, column 16 and holds 16, 32, 255, since 256 is
// capped.
void LUT3d::SetIdentity() {
  if (table_.rows != size_ * size_ || table_.cols != size_ || table_.type() != CV_8UC3 ||
      table_.empty()) {
    table_.create(size_ * size_, size_, CV_8UC3);
  }
  for (int i0 = 0; i0 < size_; ++i0) {
    for (int i1 = 0; i1 < size_; ++i1) {
      uint8_t* row = table_.ptr<uint8_t>(i0 * size_ + i1);
      for (int i2 = 0; i2 < size_; ++i2) {
        row[3 * i2 + 0] = static_cast<uint8_t>(std::min(i0 * step_, 255));
        row[3 * i2 + 1] = static_cast<uint8_t>(std::min(i1 * step_, 255));
        row[3 * i2 + 2] = static_cast<uint8_t>(std::min(i2 * step_, 255));
      }
    }
  }
}

// Walks from the cell's lower corner to its upper one along the axes in order of falling fraction,
// which touches four nodes instead of eight. Inputs are clamped only from above, so callers must
// pass values of 0 or more.
std::array<int, 3> LUT3d::Interpolate(int c0, int c1, int c2) const {
  c0 = std::min(c0, range_ - 1);
  c1 = std::min(c1, range_ - 1);
  c2 = std::min(c2, range_ - 1);
  const int i0 = c0 / step_, i1 = c1 / step_, i2 = c2 / step_;
  const int f0 = c0 % step_, f1 = c1 % step_, f2 = c2 % step_;
  const int last = size_ - 1;
  auto node = [&](int a, int b, int c) {
    // At the upper edge the missing neighbour is replaced by the last node, which keeps the read
    // inside the table.
    const int n0 = std::min(i0 + a, last), n1 = std::min(i1 + b, last), n2 = std::min(i2 + c, last);
    return table_.ptr<uint8_t>(n0 * size_ + n1) + 3 * n2;
  };
  const uint8_t* v000 = node(0, 0, 0);
  const uint8_t* v111 = node(1, 1, 1);
  // The path from 000 to 111 by the order of the fractions: two middle
  // vertices and the weight of each of the three steps.
  const uint8_t* va;
  const uint8_t* vb;
  int wa, wb, wc;
  // Fractions 10, 4, 6 take the second branch: axis 0 first, then 2, then 1, with weights 10, 6,
  // 4. Ties may go to either branch, because with equal weights the vertex between the two steps
  // cancels out.
  if (f1 < f0) {
    if (f2 < f1) {
      va = node(1, 0, 0), vb = node(1, 1, 0), wa = f0, wb = f1, wc = f2;
    } else if (f2 < f0) {
      va = node(1, 0, 0), vb = node(1, 0, 1), wa = f0, wb = f2, wc = f1;
    } else {
      va = node(0, 0, 1), vb = node(1, 0, 1), wa = f2, wb = f0, wc = f1;
    }
  } else {
    if (f2 < f0) {
      va = node(0, 1, 0), vb = node(1, 1, 0), wa = f1, wb = f0, wc = f2;
    } else if (f2 < f1) {
      va = node(0, 1, 0), vb = node(0, 1, 1), wa = f1, wb = f2, wc = f0;
    } else {
      va = node(0, 0, 1), vb = node(0, 1, 1), wa = f2, wb = f1, wc = f0;
    }
  }
  const double inv_step = 1.0 / step_;
  std::array<int, 3> out{};
  for (int k = 0; k < 3; ++k) {
    // With step 16, weights 10, 6, 4 and path values 100, 116, 110, 120 the sum is 160 - 36 + 40 =
    // 164; divided by 16 that is 10.25, so the result is 110.
    const int32_t sum = wa * (va[k] - v000[k]) + wb * (vb[k] - va[k]) + wc * (v111[k] - vb[k]);
    out[k] = v000[k] + static_cast<int>(std::nearbyint(sum * inv_step));
  }
  return out;
}

// Blends node by node, matched by index, so the two tables need the same node count but not the
// same step. A refusal returns an empty table; otherwise the result has this table's geometry.
LUT3d LUT3d::MergeParallel(LUT3d other, float strength) const {
  if (other.size_ != size_) {
    LLOG(ERROR) << "ulv: size not match. ";
    return LUT3d();
  }
  // A NaN or infinite strength gives no node value.
  if (!std::isfinite(strength)) {
    LLOG(ERROR) << "ulv: invalid merge strength. ";
    return LUT3d();
  }
  LUT3d merged(range_, step_);
  // Strength 0 keeps this table and 1 takes the other; 0.25 turns 100 and 200 into 125. Values
  // outside 0 to 1 extrapolate, and SaturateByte limits the result.
  const float keep = 1.0f - strength;
  tbb::parallel_for(tbb::blocked_range<int>(0, size_, 1), [&](const tbb::blocked_range<int>& r) {
    for (int i0 = r.begin(); i0 < r.end(); ++i0) {
      for (int i1 = 0; i1 < size_; ++i1) {
        const uint8_t* a = table_.ptr<uint8_t>(i0 * size_ + i1);
        uint8_t* out = merged.table_.ptr<uint8_t>(i0 * size_ + i1);
        for (int i2 = 0; i2 < size_; ++i2) {
          // A multiple of the step has fraction 0 and yields the node itself. The last node can
          // differ: with range 256 and step 16, coordinate 256 is clamped to 255 and blends the
          // last two nodes.
          const std::array<int, 3> b =
              other.Interpolate(i0 * other.step_, i1 * other.step_, i2 * other.step_);
          for (int k = 0; k < 3; ++k) {
            const float v = keep * a[3 * i2 + k] + strength * static_cast<float>(b[k]);
            out[3 * i2 + k] = SaturateByte(std::lrint(v));
          }
        }
      }
    }
  });
  return merged;
}

// dst must already have src's size and type, as it is not created here. It may be src itself,
// because a pixel's three inputs are read before its outputs are written.
aError LUT3d::Apply(const cv::Mat& src, cv::Mat& dst) const {
  auto fail = [](const char* text) {
    LLOG(ERROR) << text;
    return aError(-10, std::string());
  };
  if (table_.empty()) return fail("ulv: lut is empty. ");
  if (src.channels() != 3) return fail("ulv: input should be 3 channel. ");
  if (src.depth() != CV_8U) return fail("ulv: input type doesn't match. ");
  if (dst.size() != src.size()) return fail("ulv: input output size doesn't match. ");
  if (dst.depth() != CV_8U) return fail("ulv: output type doesn't match. ");
  if (dst.channels() != 3) return fail("ulv: output should be 3 channel. ");

  const int cols = src.cols;
  const int last = range_ - 1;
  // Rows in parallel; each row's pixels in order (sub-matrices keep their pitch).
  tbb::parallel_for(tbb::blocked_range<int>(0, src.rows), [&](const tbb::blocked_range<int>& r) {
    for (int y = r.begin(); y < r.end(); ++y) {
      const uint8_t* in = src.ptr<uint8_t>(y);
      uint8_t* out = dst.ptr<uint8_t>(y);
      for (int x = 0; x < cols; ++x, in += 3, out += 3) {
        // With step 1 the fractions are all 0, so the node is fetched directly and needs no
        // saturation.
        if (step_ == 1) {
          // A table may cover fewer than 256 levels: with range 64, bytes from 64 up use level 63.
          const int c0 = std::min<int>(in[0], last), c1 = std::min<int>(in[1], last),
                    c2 = std::min<int>(in[2], last);
          const uint8_t* n = table_.ptr<uint8_t>(c0 * size_ + c1) + 3 * c2;
          out[0] = n[0], out[1] = n[1], out[2] = n[2];
        } else {
          const std::array<int, 3> v = Interpolate(in[0], in[1], in[2]);
          out[0] = SaturateByte(v[0]), out[1] = SaturateByte(v[1]), out[2] = SaturateByte(v[2]);
        }
      }
    }
  });
  return aError::Ok();
}

}  // namespace ulv
