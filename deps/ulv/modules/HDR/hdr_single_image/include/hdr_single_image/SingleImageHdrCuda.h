// The CUDA back-end of the single-image HDR (version 1): the grey pipeline
// on the CPU at the processing size, the full-size colour step in CUDA
// kernels. One worker thread issues every copy and kernel of a task on the
// back-end's one stream; the caller prepares a task package (the CPU half
// writes straight into its pinned host images), submits it and later
// collects it. Two host packages let video frames overlap by one; one shared
// package serves the OpenGL-texture routes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cuda_layer/cud_buffer_1d.h"
#include "cuda_layer/cud_buffer_2d.h"
#include "cuda_layer/cud_graphic_resource.h"
#include "cuda_layer/cud_kernel_helper.h"
#include "cuda_layer/cud_stream.h"
#include "cuda_layer/cud_texture.h"
#include "hdr_single_image/singleImageHdrBase.h"

namespace ulv {

class SingleImageHdrCuda : public singleImageHdrBase {
 public:
  // One unit of CUDA work with everything it needs; the images are views on
  // the package's pinned host buffers.
  struct CudaHdrTaskPackage {
    cv::Mat input_image;
    cv::Mat gray_image;
    cv::Mat full_gray_image;
    cv::Mat enhance_map;
    cv::Mat output_image;
    std::shared_ptr<cud::CudBuffer2D> input_device;
    std::shared_ptr<cud::CudBuffer2D> output_device;
    std::shared_ptr<cud::CudBuffer1D> input_host_buffer;
    std::shared_ptr<cud::CudBuffer1D> gray_host_buffer;
    std::shared_ptr<cud::CudBuffer1D> full_gray_host_buffer;
    std::shared_ptr<cud::CudBuffer1D> output_host_buffer;
    std::shared_ptr<cud::CudBuffer1D> enhance_map_host_buffer;
    std::shared_ptr<cud::CudTexture> enhance_map_texture;
    std::shared_ptr<cud::CudTexture> full_gray_texture;
    std::shared_ptr<cud::CudTexture> scaled_src_texture;
    std::condition_variable done_cond;
    std::mutex done_mutex;
    bool done = true;
    bool collected = true;
    // The last run's device steps did not all succeed (each logged its own failure).
    bool failed = false;
    int32_t device_index = -1;
    int32_t task_type = 0;
    std::shared_ptr<cud::CudTexture> enhance_src_texture;
    std::shared_ptr<cud::CudTexture> latest_src_texture;
    std::shared_ptr<cud::CudTexture> dst_surface;
    std::shared_ptr<cud::CudTexture> skin_texture;
    std::shared_ptr<cud::CudTexture> gray_texture;
    std::shared_ptr<cud::CudBuffer1D> skin_map_host_buffer;
    std::shared_ptr<cud::CudGraphicResource> enhance_src_resource;
    std::shared_ptr<cud::CudGraphicResource> latest_src_resource;
    std::shared_ptr<cud::CudGraphicResource> enhance_dst_resource;
    std::shared_ptr<cud::CudGraphicResource> latest_dst_resource;
    cv::Mat skin_map;
    std::vector<cv::Mat> gray_ring;
    std::vector<std::shared_ptr<cud::CudBuffer1D>> gray_ring_buffers;
    bool shared = false;
    int32_t prev_gray_index = -1;
    int32_t gray_index = -1;
    int32_t prev_src_index = -1;
    int32_t src_index = -1;
    int32_t prev_dst_index = -1;
    int32_t dst_index = -1;
  };
  using Package = std::shared_ptr<CudaHdrTaskPackage>;

  SingleImageHdrCuda() = default;
  ~SingleImageHdrCuda() override;

  // (0, 0): the size SetSharedResource recorded.
  aError init(int32_t width, int32_t height) override;
  aError hdrImage(const cv::Mat& src, cv::Mat& dst) override;
  // One frame late; an empty source hands out the frame still held.
  aError hdrVideoFrame(const cv::Mat& src, cv::Mat& dst) override;
  aError SetSharedResource(const std::vector<GpuMem>& srcs, const GpuMem& dst) override;
  aError UpdateSharedResouce(bool flush) override;

  aError InitPackage(Package& package, bool shared);
  bool MakeGlContextDeviceAsCurrent();
  void BindTaskPackage(Package& package);
  void PushTask(Package& package);
  // True when a result was waited for and taken; false at once otherwise.
  bool WaitTaskDone(Package& package);
  // -70 (logged) when the package's last run failed on the device, else 0.
  static aError TaskResult(const Package& package);
  aError StopWorkLoop();
  aError InitKernelHelpers(int32_t width, int32_t height, int32_t proc_width, int32_t proc_height);

  // The kernel launchers, on `stream_`, without waiting.
  aError Hdr(const uint8_t* src, uint64_t grey, uint64_t map, uint8_t* dst, float level, int32_t pitch, int32_t width,
             int32_t height);
  aError HdrSurface(uint64_t src, uint64_t grey, uint64_t map, uint64_t dst, float level, int32_t bytes_per_pixel,
                    int32_t width, int32_t height, int32_t surface_width, int32_t surface_height);
  aError ImageScaleArea(uint64_t src, uint64_t dst, int32_t src_width, int32_t src_height, int32_t dst_width,
                        int32_t dst_height, bool bgra);
  aError BgrToGrayWithSkin(uint64_t src, uint64_t skin, uint64_t grey, int32_t width, int32_t height, bool bgra,
                           bool with_skin);

  int32_t device_index_ = -1;
  Package host_package0_;
  Package host_package1_;
  Package current_package_;
  Package shared_package_;
  Package pending_shared_package_;
  std::vector<std::shared_ptr<GpuMem>> src_gpu_mems_;
  std::vector<std::shared_ptr<GpuMem>> dst_gpu_mems_;
  std::shared_ptr<cud::CudStream> stream_;
  cud::CudKernelHelper hdr_launch_;
  cud::CudKernelHelper hdr_surface_launch_;
  cud::CudKernelHelper proc_launch_;

 private:
  aError CudaWorkLoop();
  // False when a step failed (it logs its own failure) or the task is unknown.
  bool RunTask(const Package& package);
  aError UploadTexture(const Package& package, bool resize);
  aError CalReflectAndEnhance(const Package& package, bool surface);
  aError DownloadOutputTexture(const Package& package);
  aError CalColorConvert(const Package& package);
  aError DownloadGraySkinTexture(const Package& package);

  aError HdrSingleSrcGlTexture(Package& package);
  aError HdrMultiSrcGlTexture(Package& package);
  aError CreateCudTextureFromGpuMem(Package& package);
  aError CreateCudSurfaceFromGpuMem(Package& package);
  aError ReleaseSharedTextures(Package& package);
  // The package's BGR output to BGRA, then to the pixel format.
  void DeliverOutput(const Package& package, cv::Mat& dst) const;
  // The next frame's map, kept apart while the previous frame's enhancement
  // still reads the package's map.
  cv::Mat next_map_;

  std::vector<Package> task_queue_;
  std::thread work_thread_;
  std::mutex queue_mutex_;
  std::condition_variable queue_cond_;
  bool stop_worker_ = false;
};

}  // namespace ulv
