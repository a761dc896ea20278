/*
 * Converts pictures between AVFrames, packed RGBA buffers and I420 matrices, mostly through
 * libyuv. Conversions first check their input with the small predicates at the top, then switch on
 * the frame's pixel format. Between RGBA and YUV, the range and matrix come from the YUV frame's
 * own tags, and formats other than 4:2:0 planar pass through a temporary I420 picture so that one
 * pair of helpers holds the colour arithmetic. I420 matrix conversions between YUV layouts only
 * rearrange or resample planes. Failures are reported by a false or null return, so callers must
 * test it before using the output.
 */
#include "Media/wek_frame_util.h"

#include <cmath>
#include <cstring>

#include <libyuv.h>
#include <opencv2/core.hpp>

#include "av_toolbox/frame_util.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace wek {

namespace {

// FFmpeg returns null for a format it doesn't know, and streaming a null `char*` into a log is
// undefined, hence the substitute text.
const char* FormatName(int format) {
  const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
  return name != nullptr ? name : "null";
}

// Three planes of a 4:2:0 picture.
struct Planes {
  const uint8_t* y;
  int yStride;
  const uint8_t* u;
  int uStride;
  const uint8_t* v;
  int vStride;
};

Planes FramePlanes(const AVFrame& f) {
  return {f.data[0], f.linesize[0], f.data[1], f.linesize[1], f.data[2], f.linesize[2]};
}

// libyuv names its formats by the 32-bit word, so on little-endian machines its ABGR is R, G, B, A
// in memory. I420, H420 and J420 in the function names stand for BT.601 limited, BT.709 limited
// and BT.601 full range; the remaining pair, BT.709 full, needs the matrix call with explicit
// constants.
bool I420ToRGBA(const Planes& p, bool full, bool bt709, uint8_t* rgba, int stride, int w, int h) {
  if (!full && !bt709) return libyuv::I420ToABGR(p.y, p.yStride, p.u, p.uStride, p.v, p.vStride, rgba, stride, w, h) == 0;
  if (!full) return libyuv::H420ToABGR(p.y, p.yStride, p.u, p.uStride, p.v, p.vStride, rgba, stride, w, h) == 0;
  if (!bt709) return libyuv::J420ToABGR(p.y, p.yStride, p.u, p.uStride, p.v, p.vStride, rgba, stride, w, h) == 0;
  // ABGR is ARGB with U and V exchanged.
  return libyuv::I420ToARGBMatrix(p.y, p.yStride, p.v, p.vStride, p.u, p.uStride, rgba, stride, &libyuv::kYvuF709Constants,
                                  w, h) == 0;
}

// RGBA to I420 with the BT.709 coefficients, 2x2 blocks averaged.
void RGBAToI420BT709(const uint8_t* rgba, int stride, uint8_t* y, int yStride, uint8_t* u, int uStride, uint8_t* v,
                     int vStride, int w, int h, bool full) {
  // Weights are in 1/256 units, hence the shift by 8. The limited bias 4224 is 16 * 256 + 128, the
  // black offset plus half a unit for rounding. Limited black gives 4224 >> 8 = 16, and limited
  // white gives (220 * 255 + 4224) >> 8 = 235.
  const int ky[3] = {full ? 54 : 47, full ? 183 : 157, full ? 18 : 16};
  const int yBias = full ? 128 : 4224;
  // The bias below centres chroma on 128 and keeps the sums positive, so the shift and the cast to
  // a byte can't wrap. In full range, pure blue gives U = (127 * 255 + 32896) >> 8 = 255, and pure
  // yellow gives (-128 * 255 + 32896) >> 8 = 1. Changing a weight or the bias alone can push a
  // result out of 0 to 255.
  const int ku[3] = {full ? -29 : -26, full ? -99 : -87, full ? 127 : 112};
  const int kv[3] = {full ? 127 : 112, full ? -116 : -102, full ? -12 : -10};
  const int cBias = full ? 32896 : 32768;
  for (int row = 0; row < h; ++row) {
    const uint8_t* src = rgba + static_cast<ptrdiff_t>(row) * stride;
    uint8_t* dst = y + static_cast<ptrdiff_t>(row) * yStride;
    for (int x = 0; x < w; ++x) {
      const uint8_t* px = src + 4 * x;
      dst[x] = static_cast<uint8_t>((ky[0] * px[0] + ky[1] * px[1] + ky[2] * px[2] + yBias) >> 8);
    }
  }
  // Chroma has one sample per 2x2 block, with odd sides rounded up: a 5x3 picture writes 3x2
  // samples, so the U and V buffers need that much room.
  for (int row = 0; row < h; row += 2) {
    const uint8_t* a = rgba + static_cast<ptrdiff_t>(row) * stride;
    // On an odd height the last row has no partner and is averaged with itself instead of reading
    // past the buffer; `x1` does the same for an odd width.
    const uint8_t* b = row + 1 < h ? a + stride : a;
    uint8_t* du = u + static_cast<ptrdiff_t>(row / 2) * uStride;
    uint8_t* dv = v + static_cast<ptrdiff_t>(row / 2) * vStride;
    for (int x = 0; x < w; x += 2) {
      const int x1 = x + 1 < w ? x + 1 : x;
      int c[3];
      for (int k = 0; k < 3; ++k) {
        // Averages down each column, then across, rounding up each time. Left values 10 and 11
        // give 11, right values 20 and 21 give 21, and the block becomes (11 + 21 + 1) / 2 = 16.
        const int left = (a[4 * x + k] + b[4 * x + k] + 1) / 2;
        const int right = (a[4 * x1 + k] + b[4 * x1 + k] + 1) / 2;
        c[k] = (left + right + 1) / 2;
      }
      du[x / 2] = static_cast<uint8_t>((ku[0] * c[0] + ku[1] * c[1] + ku[2] * c[2] + cBias) >> 8);
      dv[x / 2] = static_cast<uint8_t>((kv[0] * c[0] + kv[1] * c[1] + kv[2] * c[2] + cBias) >> 8);
    }
  }
}

// The inverse choice to I420ToRGBA. BT.709 runs the local loop, which has no failure result, while
// the two BT.601 cases report libyuv's status.
bool RGBAToI420(const uint8_t* rgba, int stride, uint8_t* y, int yStride, uint8_t* u, int uStride, uint8_t* v,
                int vStride, int w, int h, bool full, bool bt709) {
  if (bt709) {
    RGBAToI420BT709(rgba, stride, y, yStride, u, uStride, v, vStride, w, h, full);
    return true;
  }
  if (full) return libyuv::ABGRToJ420(rgba, stride, y, yStride, u, uStride, v, vStride, w, h) == 0;
  return libyuv::ABGRToI420(rgba, stride, y, yStride, u, uStride, v, vStride, w, h) == 0;
}

std::shared_ptr<AVFrame> TemporaryI420(int w, int h) { return cvn::NewVideoAVFrame(w, h, AV_PIX_FMT_YUV420P, 32); }

// The I420 matrix's planes for a picture of that size.
struct MatPlanes {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
};

// Plane offsets assume even sides and rows without gaps. For 4x2 the Y plane takes bytes 0 to 7, U
// starts at 8 and V at 8 + (2 * 2) / 2 = 10, ending at 12, the size of a matrix of 3 rows by 4
// columns.
MatPlanes I420MatPlanes(const cv::Mat& mat, int w, int h) {
  uint8_t* base = mat.data;
  return {base, base + w * h, base + w * h + (h * (w / 2)) / 2};
}

// The matrix holds w / 2 by h / 2 chroma samples, where the picture has them
// rounded up: an odd side would overlap the planes, or write past the end.
bool FitsI420Mat(int w, int h, const char* what) {
  // For width 5, libyuv handles 3 chroma samples per row while the matrix stride is 5 / 2 = 2, so
  // each row would run into the next.
  if (w > 0 && h > 0 && w % 2 == 0 && h % 2 == 0) return true;
  LLOG(ERROR) << what << " odd or empty size " << w << "x" << h;
  return false;
}

// A frame with a size and a first plane: what every conversion reads or fills.
bool HasPicture(const AVFrame* f, const char* what) {
  // Must run before anything that reads the frame's size, because it is also the null test. Only
  // the first plane is checked, as packed and grey formats have no others.
  if (f != nullptr && f->width > 0 && f->height > 0 && f->data[0] != nullptr) return true;
  LLOG(ERROR) << what << " frame without a picture";
  return false;
}

// Rows of packed RGBA at least a row's width apart, or they overlap (a
// negative stride would reach before the buffer).
bool IsRGBARows(const uint8_t* rgba, int stride, int w, const char* what) {
  // Dividing the stride avoids computing `w * 4`, which could overflow for a huge width. For width
  // 100 the smallest accepted stride is 400.
  if (rgba != nullptr && stride >= 0 && stride / 4 >= w) return true;
  LLOG(ERROR) << what << " rgba rows of stride " << stride << " for width " << w;
  return false;
}

// An 8-bit matrix of the channel count, its rows back to back.
bool IsPackedMat(const cv::Mat& mat, int type, const char* what) {
  // Callers derive strides and plane offsets from the column count alone. A view into a larger
  // matrix has gaps between its rows, which would shift everything after the first row, so it is
  // refused.
  if (mat.type() == type && mat.isContinuous() && !mat.empty()) return true;
  LLOG(ERROR) << what << " matrix of type " << mat.type() << " where " << type << " continuous is read";
  return false;
}

}  // namespace

bool IsBT709(int colorSpace) { return colorSpace == AVCOL_SPC_BT709; }
bool IsBT709(const AVFrame& frame) { return IsBT709(frame.colorspace); }
bool IsBT709(const cvn::MediaSamplePtr& sample) { return IsBT709(*sample->GetFrame()); }
bool IsFullRange(AVColorRange colorRange) { return colorRange == AVCOL_RANGE_JPEG; }
bool IsFullRange(AVPixelFormat format) {
  return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
}
bool IsFullRange(const AVFrame& frame) {
  // Either sign is enough: a yuvj frame whose range is left unspecified still counts as full
  // range.
  return IsFullRange(frame.color_range) || IsFullRange(static_cast<AVPixelFormat>(frame.format));
}
bool IsFullRange(const cvn::MediaSamplePtr& sample) { return IsFullRange(*sample->GetFrame()); }

bool AVFrameToRGBA(const std::shared_ptr<AVFrame>& frame, uint8_t* rgba, int stride) {
  // The order matters: `frame->width` in the second test may be read only after HasPicture has
  // ruled out a null frame.
  if (!HasPicture(frame.get(), "AVFrameToRGBA") || !IsRGBARows(rgba, stride, frame->width, "AVFrameToRGBA"))
    return false;
  const AVFrame& f = *frame;
  const int w = f.width;
  const int h = f.height;
  const bool full = IsFullRange(f);
  const bool bt709 = IsBT709(f);
  switch (f.format) {
    case AV_PIX_FMT_RGBA:
      // Equal strides allow one copy, padding included, so the target must hold `stride * h`
      // bytes. Equality also rules out a negative linesize here, since the stride was checked
      // above. Otherwise only the `w * 4` pixel bytes of each row are copied and the target's
      // padding stays as it was.
      if (stride == f.linesize[0]) {
        std::memcpy(rgba, f.data[0], static_cast<size_t>(f.linesize[0]) * h);
      } else {
        for (int row = 0; row < h; ++row) {
          std::memcpy(rgba + static_cast<ptrdiff_t>(row) * stride, f.data[0] + static_cast<ptrdiff_t>(row) * f.linesize[0],
                      static_cast<size_t>(w) * 4);
        }
      }
      return true;
    case AV_PIX_FMT_BGRA:
      // This call swaps the first and third byte of each pixel, which is its own inverse, so
      // RGBADataToAVFrameData uses it for the opposite direction too.
      return libyuv::ARGBToABGR(f.data[0], f.linesize[0], rgba, stride, w, h) == 0;
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
      return I420ToRGBA(FramePlanes(f), full, bt709, rgba, stride, w, h);
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P: {
      LLOG(INFO) << " yuvj422/444p line size [" << f.linesize[0] << "," << f.linesize[1] << "," << f.linesize[2] << ")";
      // Chroma is reduced to 4:2:0 first, which loses some of its detail but lets I420ToRGBA cover
      // the range and matrix combinations for these formats.
      auto tmp = TemporaryI420(w, h);
      if (!tmp) return false;
      const bool is422 = f.format == AV_PIX_FMT_YUV422P || f.format == AV_PIX_FMT_YUVJ422P;
      const auto convert = is422 ? libyuv::I422ToI420 : libyuv::I444ToI420;
      convert(f.data[0], f.linesize[0], f.data[1], f.linesize[1], f.data[2], f.linesize[2], tmp->data[0],
              tmp->linesize[0], tmp->data[1], tmp->linesize[1], tmp->data[2], tmp->linesize[2], w, h);
      // `full` and `bt709` were read from the source frame; the temporary one isn't tagged with
      // them, so asking it instead could choose the wrong matrix.
      return I420ToRGBA(FramePlanes(*tmp), full, bt709, rgba, stride, w, h);
    }
    case AV_PIX_FMT_GRAY8:
      // Grey puts the same value in red, green and blue, so the ARGB and ABGR byte orders come out
      // identical.
      return libyuv::J400ToARGB(f.data[0], f.linesize[0], rgba, stride, w, h) == 0;
    case AV_PIX_FMT_NV12:
    case AV_PIX_FMT_NV21: {
      auto tmp = TemporaryI420(w, h);
      if (!tmp) return false;
      // NV12 stores U before V in its interleaved plane and NV21 V before U. Picking the wrong
      // function would exchange the two colour channels.
      const auto convert = f.format == AV_PIX_FMT_NV12 ? libyuv::NV12ToI420 : libyuv::NV21ToI420;
      convert(f.data[0], f.linesize[0], f.data[1], f.linesize[1], tmp->data[0], tmp->linesize[0], tmp->data[1],
              tmp->linesize[1], tmp->data[2], tmp->linesize[2], w, h);
      return I420ToRGBA(FramePlanes(*tmp), full, bt709, rgba, stride, w, h);
    }
    default:
      LLOG(ERROR) << "yuv to rgba format not support: " << FormatName(f.format);
      return false;
  }
}

bool AVFrameToRGBAFrame(const std::shared_ptr<AVFrame>& source, std::shared_ptr<AVFrame>& out) {
  if (!HasPicture(source.get(), "AVFrameToRGBAFrame")) return false;
  // `out` is replaced before the conversion runs, so after a false return it may be null or hold a
  // frame without valid pixels. Only a source without a picture leaves it untouched. The colour
  // tags stay unspecified because RGB samples need no YUV matrix.
  out = CreateVideoFrame(source->width, source->height, AV_PIX_FMT_RGBA, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED);
  if (!out) return false;
  return AVFrameToRGBA(source, out->data[0], out->linesize[0]);
}

bool AVFrameToCVMat(const std::shared_ptr<AVFrame>& frame, cv::Mat& mat) {
  if (!HasPicture(frame.get(), "AVFrameToCVMat")) return false;
  // OpenCV's `create` keeps the buffer when size and type already match, so other matrices sharing
  // that buffer will see the new pixels.
  mat.create(frame->height, frame->width, CV_8UC4);
  return AVFrameToRGBA(frame, mat.data, frame->width * 4);
}

bool RGBADataToAVFrameData(const uint8_t* rgba, int stride, const std::shared_ptr<AVFrame>& frame) {
  CHECK(frame != nullptr) << " frame null";
  CHECK(rgba != nullptr) << " rgbaData nullptr";
  if (!HasPicture(frame.get(), "RGBADataToAVFrameData") ||
      !IsRGBARows(rgba, stride, frame->width, "RGBADataToAVFrameData"))
    return false;
  AVFrame& f = *frame;
  const int w = f.width;
  const int h = f.height;
  // Here the tags of the target decide: the frame must have its colour space and range set before
  // the call, as CreateVideoFrame does, or the samples are computed for the wrong matrix.
  const bool full = IsFullRange(f);
  const bool bt709 = IsBT709(f);
  switch (f.format) {
    case AV_PIX_FMT_RGBA:
      if (f.linesize[0] == stride) {
        // Copies whole rows with their padding, so the source must hold `stride * h` bytes,
        // including the end of the last row.
        std::memcpy(f.data[0], rgba, static_cast<size_t>(stride) * h);
      } else {
        for (int row = 0; row < h; ++row) {
          std::memcpy(f.data[0] + static_cast<ptrdiff_t>(row) * f.linesize[0], rgba + static_cast<ptrdiff_t>(row) * stride,
                      static_cast<size_t>(w) * 4);
        }
      }
      return true;
    case AV_PIX_FMT_BGRA:
      return libyuv::ARGBToABGR(rgba, stride, f.data[0], f.linesize[0], w, h) == 0;
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
      return RGBAToI420(rgba, stride, f.data[0], f.linesize[0], f.data[1], f.linesize[1], f.data[2], f.linesize[2], w, h,
                        full, bt709);
    case AV_PIX_FMT_NV12:
    case AV_PIX_FMT_NV21:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P: {
      // The RGBA is turned into I420 once, with the target's range and matrix, and the planes are
      // then rearranged or enlarged. A 4:4:4 target therefore gets chroma computed per 2x2 block,
      // not per pixel.
      auto tmp = TemporaryI420(w, h);
      if (!tmp) return false;
      const Planes t = FramePlanes(*tmp);
      RGBAToI420(rgba, stride, tmp->data[0], t.yStride, tmp->data[1], t.uStride, tmp->data[2], t.vStride, w, h, full,
                 bt709);
      if (f.format == AV_PIX_FMT_NV12 || f.format == AV_PIX_FMT_NV21) {
        const auto convert = f.format == AV_PIX_FMT_NV12 ? libyuv::I420ToNV12 : libyuv::I420ToNV21;
        return convert(t.y, t.yStride, t.u, t.uStride, t.v, t.vStride, f.data[0], f.linesize[0], f.data[1],
                       f.linesize[1], w, h) == 0;
      }
      LLOG(ERROR) << " 422/444 targets are filled through I420: " << FormatName(f.format);
      const bool is422 = f.format == AV_PIX_FMT_YUV422P || f.format == AV_PIX_FMT_YUVJ422P;
      const auto convert = is422 ? libyuv::I420ToI422 : libyuv::I420ToI444;
      return convert(t.y, t.yStride, t.u, t.uStride, t.v, t.vStride, f.data[0], f.linesize[0], f.data[1],
                     f.linesize[1], f.data[2], f.linesize[2], w, h) == 0;
    }
    default:
      LLOG(ERROR) << "RGBACVMatToAVFrameData format not support: " << FormatName(f.format);
      return false;
  }
}

bool RGBACVMatToAVFrameData(const cv::Mat& mat, const std::shared_ptr<AVFrame>& frame) {
  CHECK(frame != nullptr) << " frame null";
  CHECK(mat.cols == frame->width) << " width mismatch(" << mat.cols << " != " << frame->width << ")";
  CHECK(mat.rows == frame->height) << " height mismatch(" << mat.rows << " != " << frame->height << ")";
  // A VideoToolbox frame refers to a platform pixel buffer instead of planes in memory, so there
  // is nothing here to write to.
  if (frame->format == AV_PIX_FMT_VIDEOTOOLBOX) {
    LLOG(ERROR) << "non-apple not support format" << frame->format;
    return false;
  }
  if (!IsPackedMat(mat, CV_8UC4, "RGBACVMatToAVFrameData")) return false;
  // `cols * 4` is the true stride only because IsPackedMat has just confirmed a continuous
  // four-channel matrix.
  return RGBADataToAVFrameData(mat.data, mat.cols * 4, frame);
}

bool RGBAAVFrameToAVFrameData(const std::shared_ptr<AVFrame>& rgbaFrame, const std::shared_ptr<AVFrame>& frame) {
  CHECK(rgbaFrame != nullptr) << " rgbaAVFrame null";
  CHECK(frame != nullptr) << " frame null";
  CHECK(rgbaFrame->width == frame->width) << " width mismatch(" << rgbaFrame->width << " != " << frame->width << ")";
  CHECK(rgbaFrame->height == frame->height) << " height mismatch(" << rgbaFrame->height << " != " << frame->height
                                            << ")";
  // The source's format isn't examined, so the caller must pass packed RGBA. Its linesize goes
  // along as the stride, so padded rows are fine.
  return RGBADataToAVFrameData(rgbaFrame->data[0], rgbaFrame->linesize[0], frame);
}

bool YUVI420CVMatToAVFrameData(const cv::Mat& mat, const std::shared_ptr<AVFrame>& frame) {
  CHECK(frame != nullptr) << " frame null";
  CHECK(mat.rows > 0) << " error mat rows " << mat.rows;
  CHECK(mat.cols > 0) << " error mat cols " << mat.cols;
  AVFrame& f = *frame;
  CHECK(mat.cols == f.width) << "yuv width mismatch(" << mat.cols << " != " << f.width << ")";
  // The matrix has half as many rows again as the picture: 1080 rows stand for a height of 720.
  CHECK(2 * mat.rows / 3 == f.height) << "yuv height mismatch( " << 2 * mat.rows / 3 << " != " << f.height << ")";
  const int w = f.width;
  const int h = f.height;
  if (!FitsI420Mat(w, h, "YUVI420CVMatToAVFrameData") || !IsPackedMat(mat, CV_8UC1, "YUVI420CVMatToAVFrameData") ||
      !HasPicture(frame.get(), "YUVI420CVMatToAVFrameData"))
    return false;
  // Computed only after the checks above, as the offsets are meaningless for odd sizes or a matrix
  // with gaps.
  const MatPlanes m = I420MatPlanes(mat, w, h);
  const int cs = w / 2;
  // The YUV cases apply no range or matrix conversion, so the frame's tags must already describe
  // the samples in the matrix.
  switch (f.format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
      return libyuv::I420Copy(m.y, w, m.u, cs, m.v, cs, f.data[0], f.linesize[0], f.data[1], f.linesize[1], f.data[2],
                              f.linesize[2], w, h) == 0;
    case AV_PIX_FMT_YUVJ422P:
      return libyuv::I420ToI422(m.y, w, m.u, cs, m.v, cs, f.data[0], f.linesize[0], f.data[1], f.linesize[1],
                                f.data[2], f.linesize[2], w, h) == 0;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
      return libyuv::I420ToI444(m.y, w, m.u, cs, m.v, cs, f.data[0], f.linesize[0], f.data[1], f.linesize[1],
                                f.data[2], f.linesize[2], w, h) == 0;
    case AV_PIX_FMT_NV12:
      return libyuv::I420ToNV12(m.y, w, m.u, cs, m.v, cs, f.data[0], f.linesize[0], f.data[1], f.linesize[1], w, h) == 0;
    case AV_PIX_FMT_NV21:
      return libyuv::I420ToNV21(m.y, w, m.u, cs, m.v, cs, f.data[0], f.linesize[0], f.data[1], f.linesize[1], w, h) == 0;
    case AV_PIX_FMT_RGBA:
      LLOG(ERROR) << " error yuv to rgba?";
      libyuv::I420ToABGR(m.y, w, m.u, cs, m.v, cs, f.data[0], f.linesize[0], w, h);
      return true;
    case AV_PIX_FMT_BGRA:
      LLOG(ERROR) << " error yuv to rgba?";
      libyuv::I420ToARGB(m.y, w, m.u, cs, m.v, cs, f.data[0], f.linesize[0], w, h);
      return true;
    case AV_PIX_FMT_VIDEOTOOLBOX:
      LLOG(ERROR) << "not support format" << f.format;
      return false;
    default:
      LLOG(ERROR) << "YUVI420CVMatToAVFrameData jpeg rang format not support: " << FormatName(f.format);
      return false;
  }
}

bool AVFrameToCVMatI420(const std::shared_ptr<AVFrame>& frame, cv::Mat& mat) {
  if (!HasPicture(frame.get(), "AVFrameToCVMatI420")) {
    // Emptied so that a caller reusing one matrix can't mistake the previous picture for this one.
    mat = cv::Mat();
    return false;
  }
  const AVFrame& f = *frame;
  const int w = f.width;
  const int h = f.height;
  if (!FitsI420Mat(w, h, "AVFrameToCVMatI420")) {
    mat = cv::Mat();
    return false;
  }
  // A new buffer rather than `create`, so matrices sharing the old one keep their pixels. The even
  // height makes the row count exact: 720 gives 1080. From here on a false return leaves an
  // allocated matrix with undefined content, so emptiness is no test for failure.
  mat = cv::Mat(h * 3 / 2, w, CV_8UC1);
  const MatPlanes m = I420MatPlanes(mat, w, h);
  // New matrices have no gaps between rows, so `w` and `w / 2` are the exact strides of the
  // planes.
  const int cs = w / 2;
  switch (f.format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
      return libyuv::I420Copy(f.data[0], f.linesize[0], f.data[1], f.linesize[1], f.data[2], f.linesize[2], m.y, w, m.u,
                              cs, m.v, cs, w, h) == 0;
    case AV_PIX_FMT_YUVJ422P:
      return libyuv::I422ToI420(f.data[0], f.linesize[0], f.data[1], f.linesize[1], f.data[2], f.linesize[2], m.y, w,
                                m.u, cs, m.v, cs, w, h) == 0;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
      return libyuv::I444ToI420(f.data[0], f.linesize[0], f.data[1], f.linesize[1], f.data[2], f.linesize[2], m.y, w,
                                m.u, cs, m.v, cs, w, h) == 0;
    case AV_PIX_FMT_NV12:
      return libyuv::NV12ToI420(f.data[0], f.linesize[0], f.data[1], f.linesize[1], m.y, w, m.u, cs, m.v, cs, w, h) == 0;
    case AV_PIX_FMT_NV21:
      return libyuv::NV21ToI420(f.data[0], f.linesize[0], f.data[1], f.linesize[1], m.y, w, m.u, cs, m.v, cs, w, h) == 0;
    case AV_PIX_FMT_RGBA:
      LLOG(ERROR) << " error rgba AVFrameToCVMatI420  format " << FormatName(f.format);
      libyuv::ABGRToI420(f.data[0], f.linesize[0], m.y, w, m.u, cs, m.v, cs, w, h);
      return true;
    case AV_PIX_FMT_BGRA:
      LLOG(ERROR) << " error rgba AVFrameToCVMatI420  format " << FormatName(f.format);
      libyuv::ARGBToI420(f.data[0], f.linesize[0], m.y, w, m.u, cs, m.v, cs, w, h);
      return true;
    default:
      LLOG(ERROR) << "AVFrameToCVMatI420 format not support: " << FormatName(f.format);
      return false;
  }
}

std::shared_ptr<AVFrame> CreateVideoFrame(int width, int height, int format, int colorSpace, int colorRange) {
  std::shared_ptr<AVFrame> frame = cvn::NewVideoAVFrame(width, height, format, 32);
  // A size or format without pixels gets no frame.
  if (!frame) {
    LLOG(ERROR) << "no frame of " << width << "x" << height << " " << FormatName(format);
    return nullptr;
  }
  // These tags are what IsBT709 and IsFullRange read later, so they steer the conversions into and
  // out of this frame.
  frame->colorspace = static_cast<AVColorSpace>(colorSpace);
  frame->color_range = static_cast<AVColorRange>(colorRange);
  return frame;
}

cvn::MediaSamplePtr CreateVideoSample(int width, int height, int format, int colorSpace, int colorRange) {
  std::shared_ptr<AVFrame> frame = CreateVideoFrame(width, height, format, colorSpace, colorRange);
  return frame ? std::make_shared<cvn::MediaSample>(frame) : nullptr;
}

// The range test below is negated so that NaN, for which every comparison is false, is rejected as
// well. It has to precede the cast, because converting an out-of-range double to int is undefined.
bool RotateCVMat(cv::Mat& mat, double degrees) {
  // An angle without a whole part in int's range is no multiple of 90 here.
  if (!(std::fabs(degrees) < 2147483647.0)) return false;
  const int whole = static_cast<int>(degrees);
  // The remainder is also 0 for negative and larger multiples: -90 and 450 pass here, match none
  // of the angles below and return true with the matrix unchanged.
  if (whole % 90 != 0) return false;
  if (whole == 0) return true;
  cv::Mat turned;
  if (degrees == 90) {
    cv::rotate(mat, turned, cv::ROTATE_90_CLOCKWISE);
  } else if (degrees == 270) {
    cv::rotate(mat, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
  } else if (degrees == 180) {
    cv::rotate(mat, turned, cv::ROTATE_180);
  } else {
    return true;
  }
  // Only this header moves to the turned buffer; other matrices sharing the old pixels still see
  // them unturned. After 90 or 270 degrees rows and columns have changed places, so sizes read
  // earlier are stale.
  mat = turned;
  return true;
}

}  // namespace wek
