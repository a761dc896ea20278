/*
 * Turns raw mosaics into colour images and back, on the host or on a CUDA device. exec picks the
 * path from the container kinds, preprocess checks them and binds members that share the caller's
 * pixels, and the algorithm's runCPU or runCUDA then works on those members. mosaic relies on the
 * data type left by the last exec. A white level must be set before exec, which Demosaic::Create
 * and DemosaicOnce do.
 */
#include "isp/demosaic/demosaic.h"

#include <cmath>

#include "isp/common/containers.h"
#include "isp/common/cuda_device.h"
#include "isp/common/isp_log.h"
#include "isp/common/parallel_rows.h"
#include "isp/common/raw_type.h"
#include "isp/demosaic/demosaic_kernels.h"
#include "isp/demosaic/dfpd_demosaic.h"
#include "isp/demosaic/ldi_demosaic.h"
#include "isp/demosaic/linear_demosaic.h"
#include "isp/demosaic/rcd_demosaic.h"
#include "isp/demosaic/simple_demosaic.h"

namespace ulv::isp {

namespace {

enum DataType { kHost = 0, kCuda = 1, kOpenCL = 2 };

bool HasData(const cv::Mat& m) { return m.data != nullptr && m.total() > 0; }
bool HasData(const cv::cuda::GpuMat& m) { return m.data != nullptr && !m.empty(); }

}  // namespace

DemosaicImpl::~DemosaicImpl() = default;

// Reports no failure: a filter pattern of 0 is refused later by CanHoldEveryColour, so an unknown
// layout surfaces at exec.
void DemosaicImpl::SetRawType(int32_t raw_type) {
  raw_type_ = raw_type;
  GetFilterFromRawType(raw_type, &filters_);
}

bool DemosaicImpl::preprocess(cv::InputArray in, cv::OutputArray out) {
  if (data_type_ == kOpenCL) {
    ISP_LOG(kLogV) << "ulv: Data Type not supported. Make sure CUDA or OpenCL is enabled. ";
    return false;
  }
  if (data_type_ == kHost) {
    input_ = in.getMat();
    if (input_.type() != CV_16UC1) {
      ISP_LOG(kLogV) << "ulv: input must be CV_16UC1";
      return false;
    }
    if (!CanHoldEveryColour(input_.rows, input_.cols)) return false;
    cv::Mat& dst = out.getMatRef();
    // Only an empty output is allocated; one that already holds pixels must match, and is refused
    // rather than resized.
    if (!HasData(dst)) dst.create(input_.rows, input_.cols, CV_16UC3);
    if (dst.type() != CV_16UC3 || dst.rows != input_.rows || dst.cols != input_.cols) {
      ISP_LOG(kLogV) << "ulv: output must be CV_16UC3 with same size as input";
      return false;
    }
    // The algorithms address both images as dense buffers.
    if (!input_.isContinuous() || !dst.isContinuous()) {
      ISP_LOG(kLogV) << "ulv: input and output must be continuous";
      return false;
    }
    // This header shares its pixels with the caller's matrix, so what the algorithm writes appears
    // there. It has to follow create, which gives an empty output its buffer.
    output_ = dst;
    height_ = input_.rows;
    width_ = input_.cols;
    return true;
  }
  // Device matrices need a device to allocate on and to run on.
  if (CheckCudaDevice().code != 0) return false;
  input_gpu_ = DeviceMatOf(in);
  if (input_gpu_.type() != CV_16UC1) {
    ISP_LOG(kLogV) << "ulv: input must be CV_16UC1";
    return false;
  }
  if (!CanHoldEveryColour(input_gpu_.rows, input_gpu_.cols)) return false;
  cv::cuda::GpuMat& dst = out.getGpuMatRef();
  if (!HasData(dst)) dst.create(input_gpu_.rows, input_gpu_.cols, CV_16UC3);
  if (dst.type() != CV_16UC3 || dst.rows != input_gpu_.rows || dst.cols != input_gpu_.cols) {
    ISP_LOG(kLogV) << "ulv: output must be CV_16UC3 with same size as input";
    return false;
  }
  output_gpu_ = dst;
  height_ = input_gpu_.rows;
  width_ = input_gpu_.cols;
  return true;
}

// Every output pixel takes its missing colours from raw samples of those
// colours nearby: a raw image needs one whole 2 x 2 cell of a known layout.
bool DemosaicImpl::CanHoldEveryColour(int rows, int cols) const {
  if (rows < 2 || cols < 2) {
    ISP_LOG(kLogV) << "ulv: input must be at least 2 x 2";
    return false;
  }
  if (filters_ == 0) {
    ISP_LOG(kLogV) << "ulv: raw type unknown";
    return false;
  }
  return true;
}

bool DemosaicImpl::exec(cv::InputArray in, cv::OutputArray out) {
  // The algorithms scale and clip by the white level: without one there is
  // no picture to compute.
  if (!std::isfinite(max_value_) || max_value_ <= 0.0f) {
    ISP_LOG(kLogV) << "ulv: invalid max value";
    return false;
  }
  if (IsHostMat(in) && out.kind() == cv::_InputArray::MAT) data_type_ = kHost;
  else if (IsOpenCLMat(in) && out.kind() == cv::_InputArray::UMAT) data_type_ = kOpenCL;
  else if (IsDeviceMat(in) && out.kind() == cv::_InputArray::CUDA_GPU_MAT) data_type_ = kCuda;
  else {
    ISP_LOG(kLogV) << "ulv: Unknown input data type, or input out type not matching. ";
    return false;
  }
  const bool bound = preprocess(in, out);
  // For OpenCL preprocess only logs and fails; postprocess still runs before exec returns false,
  // unlike after a refusal on the other paths.
  if (data_type_ == kOpenCL) {
    postprocess();
    return false;
  }
  // A failed check leaves nothing to run on.
  if (!bound) return false;
  if (data_type_ == kHost) {
    runCPU();
    postprocess();
    return true;
  }
  // Cleared before each device run, so that a true left by an earlier run cannot pass for this
  // one.
  device_output_written_ = false;
  runCUDA();
  postprocess();
  return device_output_written_;
}

// data_type_ begins as 0, the host kind, which is what counts when no exec came before. An
// accepted input also overwrites height_ and width_ with its own size.
bool DemosaicImpl::mosaic(cv::InputArray in, cv::OutputArray out) {
  if (data_type_ == kOpenCL) return false;
  // The containers must be of the kind of the last run: a host matrix read
  // as a device one (or the reverse) has no pixels to take.
  const bool host = data_type_ == kHost;
  if (host ? !(IsHostMat(in) && out.kind() == cv::_InputArray::MAT) : !(IsDeviceMat(in) && IsDeviceMat(out))) {
    ISP_LOG(kLogV) << "ulv: Unknown input data type, or input out type not matching. ";
    return false;
  }
  if (host) {
    const cv::Mat src = in.getMat();
    if (src.type() != CV_16UC3) {
      ISP_LOG(kLogV) << "ulv: input must be CV_16UC3";
      return false;
    }
    height_ = src.rows;
    width_ = src.cols;
    cv::Mat& dst = out.getMatRef();
    // An empty output passes and is created below; a filled one of the right size but another type
    // gets a new buffer there. src holds its own reference, so the source pixels stay alive even
    // when the caller passes one matrix as both input and output.
    if (HasData(dst) && (dst.rows != src.rows || dst.cols != src.cols)) {
      ISP_LOG(kLogV) << "ulv: output not pre-allocated";
      return false;
    }
    dst.create(src.rows, src.cols, CV_16UC1);
    cv::Mat dst_header = dst;
    mosaicCPU(src, dst_header);
    return true;
  }
  const cv::cuda::GpuMat src = DeviceMatOf(in);
  height_ = src.rows;
  width_ = src.cols;
  cv::cuda::GpuMat& dst = out.getGpuMatRef();
  if (src.type() != CV_16UC3) {
    ISP_LOG(kLogV) << "ulv: input must be CV_16UC3";
    return false;
  }
  // Unlike on the host, an empty output is refused: the caller has to allocate the device memory.
  if (!HasData(dst) || dst.rows != src.rows || dst.cols != src.cols) {
    ISP_LOG(kLogV) << "ulv: output not pre-allocated";
    return false;
  }
  // Without a device the launch would write nothing.
  if (CheckCudaDevice().code != 0) return false;
  cv::cuda::GpuMat dst_header = dst;
  mosaicCUDA(src, dst_header);
  return true;
}

void DemosaicImpl::mosaicCPU(const cv::Mat& in, cv::Mat& out) {
  const uint32_t filters = filters_;
  ParallelRows(0, in.rows, 1, [&](int y) {
    const uint16_t* src = in.ptr<uint16_t>(y);
    uint16_t* dst = out.ptr<uint16_t>(y);
    // Colour code c is read from channel 2 - c: code 0 takes the third channel, code 2 the first.
    // At x = 5 with code 0 the index is 15 + 2 = 17. output_rgb_ is not consulted, so the input
    // must hold its channels in this order.
    for (int x = 0; x < in.cols; ++x) dst[x] = src[3 * x + 2 - ColorAt(filters, y, x)];
  });
}

void DemosaicImpl::mosaicCUDA(const cv::cuda::GpuMat& in, cv::cuda::GpuMat& out) {
  // The steps are row strides in bytes; device rows may be padded beyond their pixels, so cols
  // alone would not locate the next row.
  internal::LaunchMosaic({in.ptr<uint16_t>(), in.step, in.cols, in.rows},
                         {out.ptr<uint16_t>(), out.step, out.cols, out.rows}, filters_);
}

// Each call builds a new object, so settings and bound images are not shared between results.
// Callers must test for null before they use the pointer.
std::shared_ptr<DemosaicImpl> MakeDemosaicImpl(int32_t algorithm) {
  switch (algorithm) {
    case DEMOSAIC_RCD: return std::make_shared<RCDDemosaic>();
    case DEMOSAIC_DFPD: return std::make_shared<DFPDDemosaic>();
    case DEMOSAIC_SIMPLE: return std::make_shared<SimpleDemosaic>();
    case DEMOSAIC_LDI: return std::make_shared<LDIDemosaic>();
    case DEMOSAIC_LINEAR: return std::make_shared<LinearDemosaic>();
    default: return nullptr;
  }
}

std::shared_ptr<Demosaic> Demosaic::Create(int32_t raw_type, float max_value, int32_t algorithm,
                                           int32_t output_rgb) {
  auto impl = MakeDemosaicImpl(algorithm);
  if (!impl) {
    ISP_LOG(kLogV) << "ulv: not implemented yet.";
    return nullptr;
  }
  auto demosaic = std::make_shared<Demosaic>();
  demosaic->impl_ = impl;
  // None of these values is checked here; exec refuses a bad white level or an unknown layout.
  impl->SetMaxValue(max_value);
  impl->SetRawType(raw_type);
  impl->SetOutputRgb(output_rgb);
  return demosaic;
}

aError DemosaicOnce(cv::InputArray in, cv::OutputArray out, int32_t raw_type, float max_value, int32_t algorithm,
                    int32_t output_rgb) {
  auto impl = MakeDemosaicImpl(algorithm);
  if (!impl) ISP_REFUSE(kLogV, -2, "ulv: unknown algorithm");
  // Just a warning: a level of 500 still runs, while zero, negative and non-finite levels are
  // refused by exec.
  if (max_value < 1000) ISP_LOG(kLogW) << "ulv: invalid max value (<1000)";
  impl->SetMaxValue(max_value);
  impl->SetRawType(raw_type);
  impl->SetOutputRgb(output_rgb);
  // A refusal is in the log; the caller learns of it too.
  if (!impl->exec(in, out)) return Failure(-10);
  return Success();
}

aError MosaicOnce(cv::InputArray in, cv::OutputArray out, int32_t raw_type) {
  // mosaic does not test the white level, so 0 passes here although exec would refuse it.
  // DEMOSAIC_RCD is one of the known algorithms, so Create returns an object and the result is
  // used without a null test.
  auto demosaic = Demosaic::Create(raw_type, 0.f, DEMOSAIC_RCD, 0);
  // A refusal is in the log; the caller learns of it too.
  if (!demosaic->impl().mosaic(in, out)) return Failure(-10);
  return Success();
}

}  // namespace ulv::isp
