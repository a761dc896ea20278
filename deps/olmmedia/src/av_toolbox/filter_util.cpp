/*
 * Allocates FFmpeg bitstream-filter contexts by name and owns them through shared pointers. Both
 * factories fill in just the input side, so the caller still has to run av_bsf_init before sending
 * packets.
 */
#include "av_toolbox/filter_util.h"

#include "llog/llog.h"

namespace cvn {
namespace {

std::shared_ptr<AVBSFContext> Allocate(const std::string& name) {
  const AVBitStreamFilter* filter = av_bsf_get_by_name(name.c_str());
  AVBSFContext* context = nullptr;
  if (filter == nullptr || av_bsf_alloc(filter, &context) < 0) return nullptr;
  // av_bsf_free wants the pointer's address and nulls it, hence the deleter's own copy.
  return std::shared_ptr<AVBSFContext>(context, [](AVBSFContext* c) { av_bsf_free(&c); });
}

}  // namespace

std::shared_ptr<AVBSFContext> NewAVBSFContext(const std::string& name, AVCodecID codec) {
  std::shared_ptr<AVBSFContext> ctx = Allocate(name);
  if (ctx) ctx->par_in->codec_id = codec;
  return ctx;
}

std::shared_ptr<AVBSFContext> NewAVBSFContext(const std::string& name, const AVStream* st) {
  std::shared_ptr<AVBSFContext> ctx = Allocate(name);
  if (!ctx) return nullptr;
  CHECK(avcodec_parameters_copy(ctx->par_in, st->codecpar) >= 0);
  ctx->time_base_in = st->time_base;
  return ctx;
}

}  // namespace cvn
