// The all-GPU variant of the MLP fusion's DCT solve: registered with the
// module, launched by no operation (the fusion solves on the host).
#include "image_fusion/mlp_fusion_dct_math.h"

namespace ulv {

using namespace mlp_cuda;

#define ULV_THREAD_PIXEL(cols, rows)                    \
  const int x = blockIdx.x * blockDim.x + threadIdx.x; \
  const int y = blockIdx.y * blockDim.y + threadIdx.y; \
  if (x >= (cols) || y >= (rows)) return

__global__ void kenel_DCTPrec(Gains in, Gains out) {
  ULV_THREAD_PIXEL(in.cols, in.rows);
  dctRowElement(in, y, x, out.at(y, x));
}

__global__ void kenel_DCTComputionAndDiv(Gains rows, Plane eigen, Gains out) {
  ULV_THREAD_PIXEL(rows.cols, rows.rows);
  dctColumnDivElement(rows, eigen, y, x, out.at(y, x));
}

__global__ void kenel_Div(Gains in, Plane eigen, Gains out) {
  ULV_THREAD_PIXEL(in.cols, in.rows);
  divElement(in, eigen, y, x, out.at(y, x));
}

__global__ void kernel_IDCTPrec(Gains in, Gains out) {
  ULV_THREAD_PIXEL(in.cols, in.rows);
  idctRowElement(in, y, x, out.at(y, x));
}

__global__ void kernel_IDCTCompution(Gains in, Image8 out) {
  ULV_THREAD_PIXEL(in.cols, in.rows);
  idctColumnElement(in, y, x, out.at(y, x));
}

namespace image_fusion_cuda {

__global__ void kernelAlpha(Image8 a, Image8 b, float alpha, Image8 out) {
  ULV_THREAD_PIXEL(out.cols, out.rows);
  alphaBlendElement(a.at(y, x), b.at(y, x), alpha, out.at(y, x));
}

__global__ void kernelFusion(Gains a, Gains b, float alpha, Image8 out) {
  ULV_THREAD_PIXEL(out.cols, out.rows);
  alphaBlendElement(a.at(y, x), b.at(y, x), alpha, out.at(y, x));
}

}  // namespace image_fusion_cuda

#undef ULV_THREAD_PIXEL

}  // namespace ulv
