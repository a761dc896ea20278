// Per-pixel addition, subtraction and multiplication of the six image types,
// integers exact and saturated, floats plain.
#include "cumat.h"
#include "cumat_launch.h"
#include "cumat_math.h"
#include "llog/llog.h"
#include "util/handle_error.h"
#include "util/util_cuda.h"

namespace ulv {
namespace {

using cumat_math::Arith;

template <typename T>
__global__ void kernel_arith(const unsigned char* a, size_t aPitch, const unsigned char* b, size_t bPitch,
                             unsigned char* dst, size_t dstPitch, int values, int rows, Arith op) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= values || y >= rows) return;
  const T va = cumat_math::readValue<T>(a, aPitch, x, y, 1, 0);
  const T vb = cumat_math::readValue<T>(b, bPitch, x, y, 1, 0);
  *cumat_math::valueAt<T>(dst, dstPitch, x, y, 1, 0) = cumat_math::arith<T>(op, va, vb);
}

bool isImageType(int type) {
  return type == CV_8UC1 || type == CV_16UC1 || type == CV_32FC1 || type == CV_8UC3 || type == CV_16UC3 ||
         type == CV_32FC3;
}

// dst = a op b over one type; false for a type outside the six.
bool launchArith(const CUMatImpl& a, const CUMatImpl& b, CUMatImpl& dst, Arith op) {
  if (!isImageType(a.type_)) return false;
  const int values = a.cols_ * ChannelsOf(a.type_);
  const dim3 grid = cumatGrid(values, a.rows_);
  switch (DepthOf(a.type_)) {
    case CV_8U:
      kernel_arith<uint8_t><<<grid, cumatBlock()>>>(a.data_, a.pitch_, b.data_, b.pitch_, dst.data_, dst.pitch_,
                                                    values, a.rows_, op);
      break;
    case CV_16U:
      kernel_arith<uint16_t><<<grid, cumatBlock()>>>(a.data_, a.pitch_, b.data_, b.pitch_, dst.data_, dst.pitch_,
                                                     values, a.rows_, op);
      break;
    default:
      kernel_arith<float><<<grid, cumatBlock()>>>(a.data_, a.pitch_, b.data_, b.pitch_, dst.data_, dst.pitch_,
                                                  values, a.rows_, op);
  }
  ULV_CUMAT_HANDLE(cudaGetLastError());
  return true;
}

void threeOperands(const CUMat& a, const CUMat& b, CUMat& dst, Arith op) {
  if (a.empty() || b.empty() || dst.empty() || !a.impl()->sameShape(*b.impl()) ||
      !a.impl()->sameShape(*dst.impl())) {
    LLOG(ERROR) << "data type/dimension not matching";
    return;
  }
  if (!launchArith(*a.impl(), *b.impl(), *dst.impl(), op)) LLOG(ERROR) << "unknown data type";
}

void inPlace(CUMatImpl& self, const CUMatImpl& other, Arith op) {
  if (!self.sameShape(other)) {
    LLOG(ERROR) << "data type/dimension not matching ";
    return;
  }
  if (!launchArith(self, other, self, op)) LLOG(ERROR) << "unknown data type";
}

}  // namespace

void add(const CUMat& a, const CUMat& b, CUMat& dst) { threeOperands(a, b, dst, Arith::kAdd); }
void subtract(const CUMat& a, const CUMat& b, CUMat& dst) { threeOperands(a, b, dst, Arith::kSubtract); }
void multiply(const CUMat& a, const CUMat& b, CUMat& dst) { threeOperands(a, b, dst, Arith::kMultiply); }

void CUMatImpl::add(const CUMatImpl& other) { inPlace(*this, other, Arith::kAdd); }
void CUMatImpl::subtract(const CUMatImpl& other) { inPlace(*this, other, Arith::kSubtract); }
void CUMatImpl::mul(const CUMatImpl& other) { inPlace(*this, other, Arith::kMultiply); }

}  // namespace ulv
