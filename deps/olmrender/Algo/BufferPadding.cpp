/*
 * Builds a scale, plus an offset for REPEAT, that maps texture coordinates 0 to 1 onto the frame's
 * part of the padded buffer; refused sizes leave the identity, which covers the whole buffer.
 */
#include "Algo/BufferPadding.h"

#include "llog/llog.h"

namespace olmrender {

glm::mat4 ResolvePaddedTexCropMat(int dstWidth, int dstHeight, int srcWidth, int srcHeight, int paddingType) {
  glm::mat4 crop(1.0f);  // columns: crop[3] is the translation
  switch (paddingType) {
    case static_cast<int>(PaddingType::NONE):
      return crop;
    case static_cast<int>(PaddingType::MIRROR):
      if (srcWidth > dstWidth || srcHeight > dstHeight) {
        LLOG(ERROR) << "mirror-padding cropMat-resolve failed, dstSize should be smaller than srcSize.";
        return crop;
      }
      if (dstWidth == 0 || dstHeight == 0) return crop;
      // A 1000 x 500 frame in a 1024 x 512 buffer scales both axes by about 0.977; it starts at
      // the origin, so no offset.
      crop[0][0] = static_cast<float>(srcWidth) / static_cast<float>(dstWidth);
      crop[1][1] = static_cast<float>(srcHeight) / static_cast<float>(dstHeight);
      return crop;
    case static_cast<int>(PaddingType::REPEAT): {
      const int margin = (dstWidth - srcWidth) / 2;
      if (margin < 0 || dstWidth == 0) {
        LLOG(ERROR) << "repeat-padding cropMat-resolve failed, error setting of src-width or dst-width.";
        return crop;
      }
      crop[0][0] = static_cast<float>(srcWidth) / static_cast<float>(dstWidth);
      // For 1920 in 2048 the margin is 64, giving scale 0.9375 and offset 0.03125, so u runs from
      // 0.03125 to 0.96875.
      crop[3][0] = static_cast<float>(margin) / static_cast<float>(dstWidth);
      return crop;
    }
    default:
      LLOG(WARNING) << "unknown paddingType,no need do texture-crop.";
      return crop;
  }
}

}  // namespace olmrender
