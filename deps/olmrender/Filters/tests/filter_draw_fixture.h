// A filter driven as the renderers drive it, on llvmpipe: its input is a
// render target the frame was drawn into, its output a target of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "Engine/Render/AppContext.h"
#include "Filters/FilterObject.h"
#include "Gfx/Gfx.h"
#include "Media/Graphics.h"
#include "gl_fixture.h"

namespace filter_test {

class FilterDrawTest : public kestrel_test::GfxTest {
 protected:
  // The RGBA frame (row 0 first) drawn into a render target of its size, as
  // a filter chain hands it on; the target must hold the frame's bytes.
  kestrel_test::Target Input(const cv::Mat& frame) {
    Kestrel::TextureSetup setup = Kestrel::TextureSetup::FromPixelData2D(
        frame.cols, frame.rows, 1, Kestrel::PixelFormat::RGBA8, Kestrel::TextureSetup());
    setup.Sampler.MinFilter = setup.Sampler.MagFilter = Kestrel::TextureFilterMode::Nearest;
    setup.ImageData.NumFaces = setup.ImageData.NumMipMaps = 1;
    const int bytes = static_cast<int>(frame.total() * frame.elemSize());
    setup.ImageData.Sizes[0][0] = bytes;
    const Kestrel::Id texture = gfx().CreateTextureResource(setup, frame.data, bytes);
    const kestrel_test::Target target = MakeTarget(frame.cols, frame.rows);
    olmrender::Graphics graphics(env->appContext);
    gfx().BeginPassWithAction(target.pass, Kestrel::PassAction::Clear(Kestrel::Color{0, 0, 0, 0}));
    graphics.DrawQuad(texture, {});
    gfx().EndPass();
    EXPECT_EQ(Read(target), std::vector<uint8_t>(frame.data, frame.data + bytes));
    return target;
  }

  // One frame through the filter; what its target holds.
  std::vector<uint8_t> Draw(olmrender::FilterObject& filter, const kestrel_test::Target& input) {
    Kestrel::RenderPassItem item;
    item.pass = input.pass;
    filter.UpdateTextures({input.texture}, {item});
    const kestrel_test::Target out = MakeTarget(input.width, input.height);
    Kestrel::RenderPassItem target;
    target.pass = out.pass;
    filter.Render({0.0f, 0.0f, float(input.width), float(input.height)}, {&target},
                  Kestrel::PassAction::Clear(Kestrel::Color{0, 0, 0, 0}));
    return Read(out);
  }
};

}  // namespace filter_test
