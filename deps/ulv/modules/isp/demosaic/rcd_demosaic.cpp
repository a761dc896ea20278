/*
 * Runs the RCD demosaic either on the host, tile by tile in floats, or on a CUDA device over the
 * whole image. On the host, runCPU fills the frame and RcdTile then overwrites the interior from
 * buffers private to each tile. On the device, preprocess uploads, runCUDA runs the kernels and
 * postprocess downloads, in that order; device_ready_ carries success from one call to the next,
 * so a failed step turns the later ones into no-ops. RunRcdStepsOnHost applies the per-pixel steps
 * to a whole RcdImage on the host.
 */
#include "isp/demosaic/rcd_demosaic.h"

#include <algorithm>
#include <utility>
#include <string>
#include <vector>

#include "isp/common/isp_log.h"
#include "isp/common/parallel_rows.h"
#include "isp/common/raw_type.h"
#include "isp/demosaic/demosaic_tiles.h"
#include "isp/demosaic/rcd_kernels.h"
#include "isp/demosaic/rcd_math.h"

namespace ulv::isp {

namespace {

// One tile on the host: buffers of (h + 8) x (w + 8) with the tile's origin
// at (4, 4); the tile stores its rows and columns 2 ... size - 3.
void RcdTile(const cv::Mat& raw, cv::Mat& bgr, const internal::DemosaicTile& t, uint32_t filters, float white,
             float eps, float eps_sq, bool swap) {
  using namespace internal;
  const int h = t.height, w = t.width, s = w + 8;
  const size_t n = static_cast<size_t>(h + 8) * s;
  // The direction maps are computed inside the tile only, and pq only at red/blue sites; all other
  // entries keep kRcdNoDirection.
  std::vector<float> cfa(n), work(3 * n, 0.f), vh(n, kRcdNoDirection), pq(n, kRcdNoDirection), lpf(n, 0.f);
  auto at = [&](int i, int j) { return static_cast<size_t>(i + 4) * s + (j + 4); };
  const int rows = raw.rows, cols = raw.cols;
  const uint16_t* in = raw.ptr<uint16_t>();
  // T1. A tile before a last tile of three rows or columns reaches one past
  // the image; the sample two before it, of the same colour, stands in.
  for (int i = -4; i < h + 4; ++i) {
    const int y = t.y0 + i < rows ? t.y0 + i : rows - 2;
    for (int j = -4; j < w + 4; ++j) {
      const int x = t.x0 + j < cols ? t.x0 + j : cols - 2;
      const float c = static_cast<float>(in[static_cast<size_t>(y) * cols + x]) / white;
      cfa[at(i, j)] = c;
      // Channel 2 - colour, the order of the output, so T8 can copy channels straight across.
      work[3 * at(i, j) + 2 - ColorAt(filters, t.y0 + i, t.x0 + j)] = c;
    }
  }
  auto fc = [&](int i, int j) { return ColorAt(filters, t.y0 + i, t.x0 + j); };
  // T2, T3.
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) vh[at(i, j)] = RcdDirectionMap(&cfa[at(i, j)], s, 1, eps_sq);
  for (int i = -2; i < h + 2; ++i)
    for (int j = -2; j < w + 2; ++j)
      if (fc(i, j) != 1) lpf[at(i, j)] = RcdLowPass(&cfa[at(i, j)], s);
  // T4, T5.
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j)
      if (fc(i, j) != 1) {
        // Both inputs, vh and lpf, are handed over with the stride s, which lets the step reach
        // neighbours; T2 and T3 must therefore be complete first.
        const size_t k = at(i, j);
        work[3 * k + 1] = RcdGreenAtRB(&cfa[k], &lpf[k], &vh[k], s, eps);
        // The map of T2 turned to the diagonals: strides s + 1 and s - 1 lead to the lower right
        // and lower left neighbour, where T2 used the column and the row.
        pq[k] = RcdDirectionMap(&cfa[k], s + 1, s - 1, eps_sq);
      }
  // T6: the diagonals read only own samples and the green of T4.
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) {
      const int f = fc(i, j);
      // The own sample sits in channel 2 - f, so the missing opposite colour is channel f.
      if (f != 1) work[3 * at(i, j) + f] = RcdOppositeAtRB(&work[3 * at(i, j)], &pq[at(i, j)], s, f, eps);
    }
  // T7.
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j)
      if (fc(i, j) == 1) {
        const size_t k = at(i, j);
        work[3 * k] = RcdColourAtG(&work[3 * k], &vh[k], s, 0, eps);
        work[3 * k + 2] = RcdColourAtG(&work[3 * k], &vh[k], s, 2, eps);
      }
  // T8. Results stop at the white level, and at the largest 16-bit sample
  // where the white level lies above it.
  const float top = std::min(white, 65535.f);
  // With the overlap of 4, stored areas meet without two tiles writing one pixel: a tile 64 wide
  // at origin 4 stores columns 6 to 65, and the next, at origin 64, starts at 66. A tile of 3 or 4
  // rows or columns stores nothing.
  for (int i = 2; i < h - 2; ++i) {
    uint16_t* out = bgr.ptr<uint16_t>(t.y0 + i);
    for (int j = 2; j < w - 2; ++j) {
      uint16_t* px = out + 3 * (t.x0 + j);
      const float* v = &work[3 * at(i, j)];
      for (int ch = 0; ch < 3; ++ch) {
        // Adding 0.5 makes the cast round. At white 1023, 0.5 becomes 512, while 1.01 becomes
        // 1033.73 and is cut to 1023; the cut also keeps the cast within 16 bits.
        const float scaled = v[ch] * white + 0.5f;
        px[ch] = scaled < 0.f ? 0 : static_cast<uint16_t>(std::min(scaled, top));
      }
      if (swap) std::swap(px[0], px[2]);
    }
  }
}

}  // namespace

RCDDemosaic::~RCDDemosaic() { ReleaseDeviceBuffers(); }

// The GpuMat members are headers over memory held by device_ and do not free it. Emptying them
// drops the dangling pointers and makes the next preprocess allocate again.
void RCDDemosaic::ReleaseDeviceBuffers() {
  internal::FreeRcdBuffers(&device_);
  cfa_dev_ = bgr_dev_ = vh_dir_dev_ = pq_dir_dev_ = lpf_dev_ = cv::cuda::GpuMat();
}

void RCDDemosaic::runCPU() {
  const auto tiles = internal::BuildTileList(height_, width_, tile_width_, tile_height_, 4);
  // Channels can be exchanged here already, as the tiles never read the output.
  internal::FrameFill(input_, output_, filters_, 6, output_rgb_ == 1);
  const float white = max_value_;
  internal::ForEachTile(tiles, [&](const internal::DemosaicTile& t) {
    RcdTile(input_, output_, t, filters_, white, eps_, eps_sq_, output_rgb_ == 1);
  });
}

bool RCDDemosaic::preprocess(cv::InputArray in, cv::OutputArray out) {
  // Cleared first, so that an early return leaves runCUDA and postprocess without effect.
  device_ready_ = false;
  if (!DemosaicImpl::preprocess(in, out)) return false;
  if (data_type_ != 1) return true;
  std::string error;
  // Buffers are reused while the image size stays the same. After a failed allocation the headers
  // are still empty, so the next call tries again.
  if (cfa_dev_.empty() || cfa_dev_.rows != height_ || cfa_dev_.cols != width_) {
    ReleaseDeviceBuffers();
    if (!internal::AllocateRcdBuffers(height_, width_, &device_, &error)) {
      ISP_LOG(kLogV) << "ulv: cuda error: " << error;
      return false;
    }
    // Steps are in bytes and without padding: a width of 1920 gives 7680 per plane row and 23040
    // for the three-channel image.
    const size_t plane_step = static_cast<size_t>(width_) * sizeof(float);
    cfa_dev_ = cv::cuda::GpuMat(height_, width_, CV_32FC1, device_.cfa, plane_step);
    bgr_dev_ = cv::cuda::GpuMat(height_, width_, CV_32FC3, device_.bgr, 3 * plane_step);
    vh_dir_dev_ = cv::cuda::GpuMat(height_, width_, CV_32FC1, device_.vh, plane_step);
    pq_dir_dev_ = cv::cuda::GpuMat(height_, width_, CV_32FC1, device_.pq, plane_step);
    lpf_dev_ = cv::cuda::GpuMat(height_, width_, CV_32FC1, device_.lpf, plane_step);
  }
  if (!internal::UploadRcdInput({input_gpu_.ptr<uint16_t>(), input_gpu_.step, width_, height_}, device_,
                                max_value_, &error)) {
    ISP_LOG(kLogV) << "ulv: cuda error: " << error;
    return false;
  }
  device_ready_ = true;
  return true;
}

void RCDDemosaic::runCUDA() {
  if (!device_ready_) return;
  std::string error;
  if (!internal::RunRcdKernels(device_, height_, width_, filters_, eps_, eps_sq_, output_rgb_ == 1, &error)) {
    ISP_LOG(kLogV) << "ulv: cuda error: " << error;
    // Keeps postprocess from downloading a result that was not completed.
    device_ready_ = false;
  }
}

void RCDDemosaic::postprocess() {
  if (data_type_ != 1 || !device_ready_) return;
  std::string error;
  if (internal::DownloadRcdOutput(device_, {output_gpu_.ptr<uint16_t>(), output_gpu_.step, width_, height_},
                                  max_value_, &error))
    device_output_written_ = true;
  else
    ISP_LOG(kLogV) << "ulv: cuda error: " << error;
  // One upload serves one download, whether it succeeded or not; the next run has to go through
  // preprocess again.
  device_ready_ = false;
}

namespace internal {

// Each step covers the whole image before the next one is started. The thresholds are the
// constants kRcdEps and kRcdEpsSq, not the members that runCPU and runCUDA pass on.
void RunRcdStepsOnHost(const RcdImage& im, bool output_rgb) {
  auto each = [&](const auto& step) {
    ParallelRows(0, im.rows, 1, [&](int y) {
      for (int x = 0; x < im.cols; ++x) step(x, y);
    });
  };
  each([&](int x, int y) { RcdInitAt(im, x, y); });
  each([&](int x, int y) { RcdPrepareAt(im, x, y, kRcdEpsSq); });
  each([&](int x, int y) { RcdGreenStepAt(im, x, y, kRcdEps); });
  each([&](int x, int y) { RcdOppositeStepAt(im, x, y, kRcdEps); });
  each([&](int x, int y) { RcdColourAtGStepAt(im, x, y, kRcdEps); });
  each([&](int x, int y) { RcdBorderStepAt(im, x, y, kRcdDeviceBorder); });
  if (output_rgb) each([&](int x, int y) { RcdSwapAt(im, x, y); });
}

}  // namespace internal

}  // namespace ulv::isp
