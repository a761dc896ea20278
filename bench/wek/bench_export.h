// The export the paired export benchmarks time: the repair driver's encode
// settings on one file clip, run through the exporter to its end.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Media/RenderExport/exporter_file_clip2.h"
#include "Media/RenderExport/render_exporter2.h"

namespace bench {

// x264 veryfast, zerolatency, baseline at the given size and bit rate; AAC
// 128 kbit/s stereo at 48 kHz.
inline std::shared_ptr<wek::ExporterInfo2> DriverExportInfo(const std::string& output, int width, int height,
                                                            int bitrate) {
  auto info = std::make_shared<wek::ExporterInfo2>();
  info->outputUrl = output;
  info->disableHardwareDecode = true;
  info->audioEncodeOption = std::make_shared<wek::AudioEncodeOption>();
  info->audioEncodeOption->audioBitrate = 128000;
  info->audioEncodeOption->sampleRate = 48000;
  // An AAC frame holds 1024 samples per channel, about 21.3 ms at 48 kHz.
  info->audioEncodeOption->nbSample = 1024;
  info->audioEncodeOption->channelLayout = 2;
  info->edgeInsets = std::make_shared<wek::EdgeInsets_s2<int>>(wek::EdgeInsets_s2<int>{96, 96, 96, 96});
  info->clearColor = std::array<float, 4>{0, 0, 0, 1};
  auto video = std::make_shared<wek::VideoEncodeOption>();
  video->videoFormat = AV_PIX_FMT_YUV420P;
  video->width = width;
  video->height = height;
  video->bitrate = bitrate;
  // The same rate as the clip made by OneFileSource; change the two together.
  video->fps = 30;
  video->colorRange = AVCOL_RANGE_MPEG;
  video->colorSpace = AVCOL_SPC_BT709;
  video->x264EncodeOption = std::make_shared<wek::X264EncodeOption>();
  video->x264EncodeOption->x264Preset = "veryfast";
  video->x264EncodeOption->videoEncoderProfile = "baseline";
  video->x264EncodeOption->videoEncodeTune = "zerolatency";
  video->x264EncodeOption->videoLevel = 41;
  info->videoEncodeOption = video;
  return info;
}

// The whole 30 fps file as one clip at normal speed.
inline std::shared_ptr<wek::RenderExporterSource> OneFileSource(const std::string& input, double seconds) {
  // Clip times are in milliseconds: five seconds give 5000, and the single scale entry of 1.0
  // covers 0 to 5000.
  const double ms = seconds * 1000.0;
  auto source = std::make_shared<wek::RenderExporterSource>();
  source->AddClip(std::make_shared<wek::ExporterFileClip2>(
      input, 0, ms, ms, 30, std::vector<wek::ExporterTimeScale2>{wek::ExporterTimeScale2(1.0, 0, ms)}));
  return source;
}

// Runs the export to its end on `exporter` (a new one without): 0 finished,
// 2 refused at start, 3 error or interrupt, 4 cancelled.
inline int ExportToEnd(const std::shared_ptr<wek::RenderExporter2>& exporter,
                       const std::shared_ptr<wek::RenderExporterSource>& source,
                       const std::shared_ptr<wek::ExporterInfo2>& info,
                       const std::shared_ptr<wek::RenderNotifier>& render,
                       const std::shared_ptr<wek::PlaneRenderNotifier>& plane) {
  std::mutex mutex;
  std::condition_variable ended;
  // -1 means still running. Every code passed to end is zero or more, which is what the wait below
  // tests.
  int result = -1;
  // Stores the code and notifies with the mutex held, so the waiter cannot return and destroy the
  // condition variable before notify_all has finished. The callbacks reach these locals by
  // reference.
  auto end = [&](int code) {
    std::lock_guard<std::mutex> lock(mutex);
    result = code;
    ended.notify_all();
  };
  auto notifier = std::make_shared<wek::Notifier>();
  notifier->finishCallback = [&] { end(0); };
  notifier->errorCallback = [&](const wek::FErrorPtr&) { end(3); };
  notifier->cancelCallback = [&] { end(4); };
  notifier->interruptCallback = [&] { end(3); };
  notifier->progressCallback = [](double) {};
  notifier->infoCallback = [](int, const std::string&, const std::string&) {};
  // The notifiers are installed before Start, so an export that ends at once still finds its
  // callbacks.
  exporter->SetNotifier(notifier);
  exporter->SetRenderNotifier(render);
  exporter->SetPlaneRenderNotifier(plane);
  // A true result counts as a refusal and returns without waiting, since the wait ends only when a
  // callback has set a code.
  if (exporter->Start(source, info)) return 2;
  std::unique_lock<std::mutex> lock(mutex);
  // The predicate covers an export that ended before the wait began, as well as spurious wake-ups.
  ended.wait(lock, [&] { return result >= 0; });
  // end() locks the same mutex, so it is released first: a callback arriving during Release could
  // otherwise block against this thread.
  lock.unlock();
  exporter->Release();
  return result;
}

// For callers with nothing to configure on the exporter. Use the other overload when it needs
// settings before the start, as the denoise benchmark does with its data callback.
inline int ExportToEnd(const std::shared_ptr<wek::RenderExporterSource>& source,
                       const std::shared_ptr<wek::ExporterInfo2>& info,
                       const std::shared_ptr<wek::RenderNotifier>& render,
                       const std::shared_ptr<wek::PlaneRenderNotifier>& plane) {
  return ExportToEnd(std::make_shared<wek::RenderExporter2>(), source, info, render, plane);
}

}  // namespace bench
