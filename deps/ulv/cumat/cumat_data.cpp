// Construction, transfers, copies and views of the CUDA image matrix.
#include <cuda_runtime_api.h>

#include "cumat.h"
#include "llog/llog.h"
#include "util/handle_error.h"
#include "util/util_cuda.h"

namespace ulv {

CUMatImpl::~CUMatImpl() {
  // Frees only memory this object owns: wraps and views carry a non-zero external_, and an object
  // that was never allocated has no data.
  if (external_ == 0 && data_ != nullptr) ULV_CUMAT_HANDLE(cudaFree(data_));
}

// A derived destructor's body runs before the base destructor, which therefore finds a null
// pointer and skips cudaFree.
CUMatImpl_roi::~CUMatImpl_roi() {
  // A view never owns its memory; keep the base from freeing the parent's.
  data_ = nullptr;
}

int CUMatImpl::elementSize() const { return ElementSize(type_); }

// Overwrites data_ without freeing it, so it may be called only on an object that holds no memory.
void CUMatImpl::allocate(int rows, int cols, int type) {
  // Keeps the low 12 bits, where OpenCV packs depth and channel count, so that types can be
  // compared directly.
  type_ = type & 0xfff;
  rows_ = rows;
  cols_ = cols;
  // The bytes in use per row, as against pitch_, the distance between row starts that CUDA picks.
  // 640 CV_8UC3 pixels use 1920 bytes, and the pitch may be larger. Copies need both values.
  rowBytes_ = static_cast<uint64_t>(cols) * ElementSize(type_);
  void* memory = nullptr;
  size_t pitch = 0;
  ULV_CUMAT_HANDLE(cudaMallocPitch(&memory, &pitch, rowBytes_, static_cast<size_t>(rows)));
  data_ = static_cast<unsigned char*>(memory);
  pitch_ = pitch;
  external_ = 0;
}

void CUMatImpl::copyFrom(const cv::Mat& host) {
  const int type = host.type() & 0xfff;
  // The first copy decides the shape. Later ones must match it exactly and reuse the memory, so
  // views of this matrix stay valid.
  if (data_ == nullptr) {
    allocate(host.rows, host.cols, type);
  } else if (host.rows != rows_ || host.cols != cols_ || type != type_) {
    LLOG(ERROR) << "Object not empty, copyFrom() denied";
    return;
  }
  // The host's own step is used because its rows may be padded or belong to a larger Mat.
  ULV_CUMAT_HANDLE(cudaMemcpy2D(data_, pitch_, host.data, host.step[0], rowBytes_, static_cast<size_t>(rows_),
                                cudaMemcpyHostToDevice));
}

void CUMatImpl::copyFrom(const cv::cuda::GpuMat& gpu) {
  const int type = gpu.type() & 0xfff;
  if (data_ == nullptr) {
    allocate(gpu.rows, gpu.cols, type);
  } else if (gpu.rows != rows_ || gpu.cols != cols_ || type != type_) {
    LLOG(ERROR) << "Object not empty, copyFrom() denied";
    return;
  }
  ULV_CUMAT_HANDLE(cudaMemcpy2D(data_, pitch_, gpu.data, gpu.step, rowBytes_, static_cast<size_t>(rows_),
                                cudaMemcpyDeviceToDevice));
}

void CUMatImpl::copyTo(CUMatImpl& dst) const {
  // dst may have more rows than this matrix; the extra ones keep their contents.
  if (rowBytes_ != dst.rowBytes_ || dst.rows_ < rows_) {
    LLOG(ERROR) << "copyTo: size not match";
    return;
  }
  // The same start address means the pixels are already there, as when a matrix is copied to its
  // own full view.
  if (data_ == dst.data_) return;
  ULV_CUMAT_HANDLE(cudaMemcpy2D(dst.data_, dst.pitch_, data_, pitch_, rowBytes_, static_cast<size_t>(rows_),
                                cudaMemcpyDeviceToDevice));
}

void CUMatImpl::download(cv::Mat& host) const {
  // A host Mat that already fits is filled in its existing buffer, so other headers sharing that
  // buffer see the new pixels.
  if (host.dims != 2 || host.rows != rows_ || host.cols != cols_ || host.type() != type_ || host.data == nullptr) {
    host.create(rows_, cols_, type_);
  }
  ULV_CUMAT_HANDLE(cudaMemcpy2D(host.data, host.step[0], data_, pitch_, rowBytes_, static_cast<size_t>(rows_),
                                cudaMemcpyDeviceToHost));
}

CUMat::CUMat(int rows, int cols, int type) : impl_(std::make_unique<CUMatImpl>()) {
  impl_->allocate(rows, cols, type);
}

CUMat::CUMat(const cv::Mat& host) : impl_(std::make_unique<CUMatImpl>()) { impl_->copyFrom(host); }

CUMat::CUMat(const cv::cuda::GpuMat& gpu) : impl_(std::make_unique<CUMatImpl>()) {
  impl_->cols_ = gpu.cols;
  impl_->rows_ = gpu.rows;
  impl_->type_ = gpu.type() & 0xfff;
  impl_->data_ = gpu.data;
  impl_->pitch_ = gpu.step;
  impl_->rowBytes_ = static_cast<uint64_t>(gpu.cols) * ElementSize(impl_->type_);
  // Marks the memory as borrowed, so the destructor leaves it to the GpuMat.
  impl_->external_ = 1;
}

CUMat::CUMat(cv::cuda::GpuMat&& gpu) : CUMat(static_cast<const cv::cuda::GpuMat&>(gpu)) {
  // The GpuMat's own release now only brings its count back to 1.
  if (gpu.refcount != nullptr && *gpu.refcount == 1) {
    *gpu.refcount = 2;
    // From here the destructor frees the memory. Taking over is possible only at count 1, when no
    // other GpuMat shares it; a GpuMat over user memory has no counter and stays a wrap.
    impl_->external_ = 0;
  }
}

CUMat::CUMat(const CUMat& parent, const cv::Rect& asked) {
  if (parent.empty()) return;
  const CUMatImpl& p = *parent.impl_;
  // A rectangle reaching outside the parent would let writes through the
  // view land in memory the parent does not hold: it is cut to the parent.
  const cv::Rect rect = asked & cv::Rect(0, 0, p.cols_, p.rows_);
  // For a 100x80 parent, asking for 20x20 at (90, 70) leaves 10x10 at (90, 70).
  if (rect != asked) {
    LLOG(ERROR) << "view outside its parent: " << asked << " cut to " << rect;
    if (rect.empty()) return;
  }
  auto view = std::make_unique<CUMatImpl_roi>();
  view->x_ = rect.x;
  view->y_ = rect.y;
  view->width_ = rect.width;
  view->height_ = rect.height;
  view->cols_ = rect.width;
  view->rows_ = rect.height;
  view->type_ = p.type_;
  // Rows are stepped by the parent's pitch, not by its used bytes. With a pitch of 512 and 3-byte
  // elements, x = 10 and y = 2 give 2 * 512 + 10 * 3 = 1054.
  view->offset_ = static_cast<uint64_t>(rect.y) * p.pitch_ + static_cast<uint64_t>(rect.x) * p.elementSize();
  // A parent that is itself a view already has its own offset in data_, so views of views need no
  // extra handling.
  view->data_ = p.data_ + view->offset_;
  view->pitch_ = p.pitch_;
  view->rowBytes_ = static_cast<uint64_t>(p.elementSize()) * rect.width;
  view->external_ = 1;
  impl_ = std::move(view);
}

void CUMat::create(int rows, int cols, int type) {
  auto fresh = std::make_unique<CUMatImpl>();
  fresh->allocate(rows, cols, type);
  // The old memory is released only now, after the new block is allocated, so both exist for a
  // moment. Views of the old memory must not be used after this.
  impl_ = std::move(fresh);
}

void CUMat::copyFrom(const cv::Mat& host) {
  // An impl without data makes the copy below allocate to the source's shape.
  if (!impl_) impl_ = std::make_unique<CUMatImpl>();
  impl_->copyFrom(host);
}

void CUMat::copyFrom(const cv::cuda::GpuMat& gpu) {
  if (!impl_) impl_ = std::make_unique<CUMatImpl>();
  impl_->copyFrom(gpu);
}

void CUMat::copyTo(cv::Mat& host) const {
  if (!impl_) {
    LLOG(ERROR) << "empty";
    return;
  }
  impl_->download(host);
}

cv::Mat CUMat::download() const {
  cv::Mat host;
  if (impl_) impl_->download(host);
  return host;
}

void CUMat::copyTo(CUMat& dst) const {
  if (!impl_) {
    LLOG(ERROR) << "empty";
    return;
  }
  // Only an empty dst is allocated; an existing one must already fit, or the copy is refused.
  if (!dst.impl_) dst.create(rows(), cols(), type());
  impl_->copyTo(*dst.impl_);
}

// Neither matrix may be empty, as both impl_ pointers are dereferenced untested.
void CUMat::copyDataTo(CUMat& dst) const {
  ULV_CUMAT_HANDLE(cudaMemcpy2D(dst.impl_->data_, dst.impl_->pitch_, impl_->data_, impl_->pitch_, impl_->rowBytes_,
                                static_cast<size_t>(impl_->rows_), cudaMemcpyDeviceToDevice));
}

// The copy owns its memory even when this matrix is a view, and its pitch may differ.
CUMat CUMat::clone() const {
  CUMat copy;
  if (!impl_) return copy;
  copy.create(rows(), cols(), type());
  copyTo(copy);
  return copy;
}

CUMat CUMat::view() const {
  if (!impl_) return CUMat();
  return CUMat(*this, cv::Rect(0, 0, cols(), rows()));
}

cv::cuda::GpuMat CUMat::toGpuMat() const {
  if (!impl_) return cv::cuda::GpuMat();
  // This GpuMat has no reference counter, so it does not keep the memory alive and must not
  // outlive this matrix.
  return cv::cuda::GpuMat(rows(), cols(), type(), impl_->data_, impl_->pitch_);
}

void CUMat::copyChannelTo(CUMat& dst, int srcChannel, int dstChannel) const {
  if (!impl_ || !dst.impl_) {
    LLOG(ERROR) << "empty";
    return;
  }
  impl_->copyTo(*dst.impl_, srcChannel, dstChannel);
}

void CUMat::convertTo(CUMat& dst) const {
  // Does nothing, without a log line, when either side is empty; the colour conversion and
  // arithmetic below do the same.
  if (impl_ && dst.impl_) impl_->convertTo(*dst.impl_);
}

void CUMat::cvtColorTo(CUMat& dst, int code) const {
  if (impl_ && dst.impl_) impl_->cvtColorTo(*dst.impl_, code);
}

CUMat& CUMat::add(const CUMat& other) {
  if (impl_ && other.impl_) impl_->add(*other.impl_);
  return *this;
}

CUMat& CUMat::subtract(const CUMat& other) {
  if (impl_ && other.impl_) impl_->subtract(*other.impl_);
  return *this;
}

CUMat& CUMat::mul(const CUMat& other) {
  if (impl_ && other.impl_) impl_->mul(*other.impl_);
  return *this;
}

void swap(CUMat& a, CUMat& b) {
  if (a.empty() || b.empty() || !a.impl_->sameShape(*b.impl_)) LLOG(ERROR) << "swap size not matching. ";
  // Only the pointers change hands: no pixels are copied, and existing views keep pointing at the
  // same memory.
  std::swap(a.impl_, b.impl_);
}

}  // namespace ulv
