// The entry of the pixel-format conversions: checks the source, copies or
// shares equal formats, and routes each other pair to a converter or to
// OpenCV's colour conversion.
#include <opencv2/imgproc.hpp>

#include <exception>

#include "Utils/cvt_color.h"
#include "hpc/ulv_log.h"

namespace ulv {
namespace {

// Dispatch logs under this name too, so its messages carry the name of the public entry.
constexpr const char* kFunction = "ulv::ConvertImageFormat";

using Converter = aError (*)(const cv::Mat&, cv::Mat&, int, int, int, int);

// One way to convert: a non-null converter wins, otherwise cv_code goes to cv::cvtColor. A null
// converter is normal for OpenCV's routes, so only found tells whether the pair is supported.
struct Route {
  Converter converter = nullptr;
  int cv_code = -1;  // used when converter is null
  bool found = false;
};

bool IsRgb(int f) { return f >= RGB24 && f <= RGBA32; }
bool Is420(int f) { return f == YUV420 || f == NV12; }

Route Find(int from, int to, int range, int standard) {
  // Rows and columns are the format number minus 1, so both tables rely on the packed formats
  // being numbered 1 to 4 in this order. RGB24 to BGRA32 reads kPacked[0][2], COLOR_BGR2RGBA,
  // which swaps red and blue and appends alpha. The -1 diagonal is not reached, because equal
  // formats return before Dispatch.
  static const int kPacked[4][4] = {
      // to RGB24, BGR24, BGRA32, RGBA32
      {-1, cv::COLOR_BGR2RGB, cv::COLOR_BGR2RGBA, cv::COLOR_BGR2BGRA},       // from RGB24
      {cv::COLOR_BGR2RGB, -1, cv::COLOR_BGR2BGRA, cv::COLOR_BGR2RGBA},       // from BGR24
      {cv::COLOR_BGRA2RGB, cv::COLOR_BGRA2BGR, -1, cv::COLOR_BGRA2RGBA},     // from BGRA32
      {cv::COLOR_BGRA2BGR, cv::COLOR_BGRA2RGB, cv::COLOR_BGRA2RGBA, -1}};    // from RGBA32
  static const int kToGray[4] = {cv::COLOR_RGB2GRAY, cv::COLOR_BGR2GRAY, cv::COLOR_BGRA2GRAY,
                                 cv::COLOR_RGBA2GRAY};
  Route r;
  auto cvt = [&r](int code) { r.cv_code = code; r.found = true; };
  auto conv = [&r](Converter c) { r.converter = c; r.found = true; };
  // Pairs that no branch matches, such as GRAY to YUV420 or NV12 to YUV420, leave found false and
  // end as -3 in Dispatch.
  if (IsRgb(from) && IsRgb(to)) cvt(kPacked[from - 1][to - 1]);
  else if (IsRgb(from) && to == YUV444) conv(ConvertRGBtoYUV444);
  else if (IsRgb(from) && Is420(to)) conv(ConvertRGBtoYUV420);
  else if (IsRgb(from) && to == GRAY) {
    // OpenCV's grey codes take no range or standard, so a nonzero value of either goes to the
    // converter, which returns -2 for a pair it has no function for.
    if (range != 0 || standard != 0) conv(ConvertRGBtoGRAY);
    else cvt(kToGray[from - 1]);
  } else if (from == YUV444 && IsRgb(to)) conv(ConvertYUV444toRGB);
  else if (Is420(from) && IsRgb(to)) conv(ConvertYUV420toRGB);
  else if (Is420(from) && to == GRAY) cvt(cv::COLOR_YUV2GRAY_420);
  else if (from == GRAY && (to == RGB24 || to == BGR24)) cvt(cv::COLOR_GRAY2BGR);
  else if (from == GRAY && (to == BGRA32 || to == RGBA32)) cvt(cv::COLOR_GRAY2BGRA);
  return r;
}

bool HasPixels(const cv::Mat& m) {
  if (m.data == nullptr || m.dims == 0) return false;
  return m.total() != 0;
}

// The source against the layout of its format; the failing condition, or null.
int CheckLayout(const cv::Mat& src, int format, const char** condition) {
  const int cn = src.channels();
  if (src.depth() != CV_8U) {
    *condition = "src.depth() != CV_8U";
    return -3;
  }
  // The condition text is filled in before the verdict is known, so it means something only with a
  // nonzero result.
  bool bad = false;
  switch (format) {
    case RGB24: case BGR24: case YUV444:
      bad = cn != 3;
      *condition = "src.channels() != 3";
      break;
    case BGRA32: case RGBA32:
      bad = cn != 4;
      *condition = "src.channels() != 4";
      break;
    case GRAY:
      bad = cn != 1;
      *condition = "src.channels() != 1";
      break;
    default:  // YUV420, NV12
      // A 4:2:0 image is one channel with half as many chroma rows again below the luma: 480 luma
      // rows make 720, hence the multiple of 3.
      bad = cn != 1 || src.rows % 3 != 0 || (src.cols & 1);
      *condition = "src.channels() != 1 || src.rows % 3 != 0 || (src.cols & 1)";
      break;
  }
  return bad ? -10 : 0;
}

// Whether the bytes the two headers address share any memory.
bool Overlaps(const cv::Mat& a, const cv::Mat& b) {
  if (a.data == nullptr || b.data == nullptr) return false;
  // The ranges include the gaps between the rows of a view, so side-by-side views of one image can
  // count as overlapping; that costs only an extra copy.
  return a.data < b.dataend && b.data < a.dataend;
}

aError Dispatch(const cv::Mat& src, int src_format, int dst_format, cv::Mat& dst, int range,
                int standard) {
  const bool known = src_format >= RGB24 && src_format <= GRAY && dst_format >= RGB24 &&
                     dst_format <= GRAY;
  const Route route = known ? Find(src_format, dst_format, range, standard) : Route();
  if (!route.found) {
    llog::LogMessage(LLOG_FILE, kFunction, __LINE__, llog::kSeverityERROR).stream()
        << "Convert from " << static_cast<ePixelFormat>(src_format) << " to "
        << static_cast<ePixelFormat>(dst_format) << " is not support.";
    return aError(-3, std::string());
  }
  // The converters check their source themselves; OpenCV's routes are
  // checked here, so that a bad source is a status and not an exception.
  if (!route.converter) {
    const char* condition = "";
    const int layout = CheckLayout(src, src_format, &condition);
    if (layout != 0) {
      return PropagateError(LLOG_FILE, __LINE__, llog::kSeverityERROR, kFunction,
                            aError(layout, condition));
    }
  }
  cv::Mat local;
  // Creating dst directly could release or overwrite pixels still being read, for example when src
  // and dst are the same Mat. An overlapping result is therefore built in local and copied after
  // success, so a failing converter leaves such a dst as it was.
  const bool use_local = Overlaps(src, dst);
  cv::Mat& target = use_local ? local : dst;
  if (route.converter) {
    const aError status = route.converter(src, target, src_format, dst_format, range, standard);
    if (!status.ok()) return PropagateError(LLOG_FILE, __LINE__, llog::kSeverityERROR, kFunction, status);
  } else {
    cv::cvtColor(src, target, route.cv_code, 0);
  }
  if (use_local) local.copyTo(dst);
  return aError::Ok();
}

}  // namespace

aError ConvertImageFormat(const cv::Mat& src, int src_format, int dst_format, cv::Mat& dst,
                          bool deep_copy, int range, int standard) {
  // cv::Exception derives from std::exception, so its handler has to come first for OpenCV
  // failures to give -80.
  try {
    if (!HasPixels(src)) {
      dst = cv::Mat();
      return aError(-10, std::string());
    }
    if (src_format == dst_format) {
      // deep_copy matters only for equal formats: without it dst shares the pixel buffer of src,
      // and later writes through either show in both.
      if (deep_copy)
        src.copyTo(dst);
      else if (&dst != &src)
        dst = src;
      return aError::Ok();
    }
    return Dispatch(src, src_format, dst_format, dst, range, standard);
  } catch (const cv::Exception& e) {
    llog::LogMessage(LLOG_FILE, kFunction, __LINE__, llog::kSeverityERROR).stream()
        << "ulv: exception:" << e.what();
    return aError(-80, e.what());
  } catch (const std::exception& e) {
    return ExceptionError(LLOG_FILE, __LINE__, kFunction, &e);
  } catch (...) {
    return ExceptionError(LLOG_FILE, __LINE__, kFunction, nullptr);
  }
}

}  // namespace ulv
