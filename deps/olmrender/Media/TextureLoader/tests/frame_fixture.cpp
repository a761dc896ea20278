/*
 * Builds the loaders' input and reads their output back for comparison. MakePicture has the ffmpeg
 * tool write raw bytes to a temporary file, then spreads them row by row over an AVFrame with the
 * wanted line sizes, and MakeSample wraps that frame with a rotation. PlaneRows packs a plane
 * tightly again and ReadTexture does the same for a texture, so the two results can be compared
 * directly. The texture functions need a current GL context and leave GL_TEXTURE_2D unbound.
 */
#include "frame_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "Gfx/private/gl/gl.h"
#include "editor2/MediaSample.h"

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

// GL 1.1 entry points beside the engine's list.
extern "C" {
GLAPI void APIENTRY glGetTexImage(GLenum target, GLint level, GLenum format, GLenum type, void* pixels);
GLAPI void APIENTRY glGetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint* params);
}

namespace olmrender::loader_test {

namespace {

std::shared_ptr<AVFrame> WrapFrame(AVFrame* frame) {
  // The deleter takes its own copy of the pointer because av_frame_free() wants an address to
  // clear; it also releases the buffers the frame refers to.
  return std::shared_ptr<AVFrame>(frame, [](AVFrame* f) { av_frame_free(&f); });
}

// The bytes of one picture, planes one after the other with tight rows.
std::vector<uint8_t> RenderRaw(AVPixelFormat format, int width, int height, unsigned seed) {
  // Test processes run side by side: the file is this process's own.
  const std::string path = std::string(SALVORA_TEST_TMP) + "/loader-" + std::to_string(getpid()) + "-" +
                           av_get_pix_fmt_name(format) + "-" + std::to_string(width) + "x" +
                           std::to_string(height) + "-" + std::to_string(seed) + ".raw";
  std::filesystem::create_directories(SALVORA_TEST_TMP);
  // The pattern moves (a later second is another picture), the noise makes
  // every sample value count and the alpha channel has a pattern of its own.
  const std::string command =
      "ffmpeg -v error -y -f lavfi -i \"testsrc=size=" + std::to_string(width) + "x" +
      std::to_string(height) +
      ":rate=1,noise=alls=40:allf=t,format=yuva444p,"
      "geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='mod(X*7+Y*3,256)'\" -ss " +
      std::to_string(seed) + " -frames:v 1 -pix_fmt " + av_get_pix_fmt_name(format) +
      " -f rawvideo '" + path + "'";
  // An empty vector stands for a failed tool run, which MakePicture turns into a null frame.
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return bytes;
}

}  // namespace

std::shared_ptr<AVFrame> MakePicture(AVPixelFormat format, int width, int height, Lines lines,
                                     unsigned seed) {
  const std::vector<uint8_t> raw = RenderRaw(format, width, height, seed);
  if (raw.empty()) return nullptr;
  int tight[4] = {};
  // Bytes per row without padding, chroma widths rounded up: yuv420p at 1921 pixels gives 1921,
  // 961 and 961.
  if (av_image_fill_linesizes(tight, format, width) < 0) return nullptr;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  const int planes = av_pix_fmt_count_planes(format);

  std::shared_ptr<AVFrame> frame = WrapFrame(av_frame_alloc());
  frame->format = format;
  frame->width = width;
  frame->height = height;
  for (int p = 0; p < planes; ++p) {
    switch (lines) {
      case Lines::kTight: frame->linesize[p] = tight[p]; break;
      case Lines::kAligned64:
      // Rounds up to a multiple of 64: 65 becomes 128, and 64 stays 64.
      case Lines::kBottomUp: frame->linesize[p] = (tight[p] + 63) / 64 * 64; break;
      case Lines::kOdd: frame->linesize[p] = tight[p] + 1; break;
    }
  }
  // av_frame_get_buffer() keeps line sizes that are already set and picks its own only when the
  // first is zero, so the loop above has to run before it.
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  // Negating before and after the shift rounds up: 49 rows at a shift of 1 give 25, where a plain
  // shift gives 24. Planes 0 and 3 (luma, alpha) have the full height.
  auto planeRows = [&](int p) { return p == 1 || p == 2 ? -((-height) >> desc->log2_chroma_h) : height; };
  if (lines == Lines::kBottomUp) {
    for (int p = 0; p < planes; ++p) {
      // Points at the last stored row before the sign turns: with 49 rows of 128 bytes the start
      // moves by 48 * 128 = 6144, and row 1 then lies 128 bytes below it. The copy loop below
      // works unchanged for both directions.
      frame->data[p] += static_cast<ptrdiff_t>(planeRows(p) - 1) * frame->linesize[p];
      frame->linesize[p] = -frame->linesize[p];
    }
  }
  size_t offset = 0;
  for (int p = 0; p < planes; ++p) {
    const int rows = planeRows(p);
    for (int row = 0; row < rows; ++row) {
      // The raw bytes must match the computed layout exactly: too few end here, and a remainder is
      // caught after the loop.
      if (offset + static_cast<size_t>(tight[p]) > raw.size()) return nullptr;
      std::copy(raw.begin() + static_cast<long>(offset), raw.begin() + static_cast<long>(offset) + tight[p],
                frame->data[p] + static_cast<ptrdiff_t>(row) * frame->linesize[p]);
      offset += static_cast<size_t>(tight[p]);
    }
  }
  if (offset != raw.size()) return nullptr;
  return frame;
}

std::shared_ptr<cvn::MediaSample> MakeSample(std::shared_ptr<AVFrame> frame, double rotate) {
  auto sample = std::make_shared<cvn::MediaSample>(std::move(frame));
  sample->GetMeta()->rotate = rotate;
  return sample;
}

std::shared_ptr<AVFrame> MakeHardwareFrame(AVHWDeviceType type, AVPixelFormat hwFormat,
                                           AVPixelFormat swFormat, int width, int height) {
  AVBufferRef* device = av_hwdevice_ctx_alloc(type);
  if (device == nullptr) return nullptr;
  AVBufferRef* frames = av_hwframe_ctx_alloc(device);
  // The frames context holds its own reference to the device, so this one can go at once, also on
  // the failure path below.
  av_buffer_unref(&device);
  if (frames == nullptr) return nullptr;
  // The fields are filled in but the context isn't initialised, so the frame can be described and
  // not downloaded.
  auto* context = reinterpret_cast<AVHWFramesContext*>(frames->data);
  context->format = hwFormat;
  context->sw_format = swFormat;
  context->width = width;
  context->height = height;
  std::shared_ptr<AVFrame> frame = WrapFrame(av_frame_alloc());
  frame->format = hwFormat;
  frame->width = width;
  frame->height = height;
  // Hands the reference to the frame, whose deleter releases it.
  frame->hw_frames_ctx = frames;
  return frame;
}

std::vector<uint8_t> PlaneRows(const AVFrame& frame, int plane, int rowBytes, int rows) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(rowBytes) * static_cast<size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    // The signed offset makes negative line sizes work: rows come out top to bottom however they
    // are stored.
    const uint8_t* line = frame.data[plane] + static_cast<ptrdiff_t>(row) * frame.linesize[plane];
    out.insert(out.end(), line, line + rowBytes);
  }
  return out;
}

std::vector<uint8_t> ReadTexture(uint32_t texture, uint32_t format, uint32_t type, int rowBytes,
                                 int rows) {
  std::vector<uint8_t> out(static_cast<size_t>(rowBytes) * static_cast<size_t>(rows));
  // The default alignment of 4 would pad a 65-byte row to 68 and write past the end of `out`,
  // which is sized for tight rows.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexImage(GL_TEXTURE_2D, 0, format, type, out.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return out;
}

TextureLevel QueryTexture(uint32_t texture) {
  TextureLevel level;
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &level.width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &level.height);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &level.internalFormat);
  glBindTexture(GL_TEXTURE_2D, 0);
  return level;
}

}  // namespace olmrender::loader_test
