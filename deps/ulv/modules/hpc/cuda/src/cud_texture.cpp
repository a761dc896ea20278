/*
 * Wraps a CUDA array in texture and surface objects and copies matrices to and from it. Create
 * allocates an array that the object owns and passes it to CreateFromArray, which can also be
 * called directly on an array owned elsewhere. Both paths set view_, the handle the copies use,
 * while array is set only by Create and marks what the destructor frees. SetTextureDesc has to run
 * before either of them, because the descriptor is read when the texture object is created.
 */
#include "cuda_layer/cud_texture.h"

#include <driver_functions.h>

#include "cuda_layer/cud_error.h"

namespace ulv {
namespace cud {

// The objects refer to the array, so they are destroyed first. An array given straight to
// CreateFromArray is not in the array field and is left to its owner.
CudTexture::~CudTexture() {
  if (texture_object != 0) cudaDestroyTextureObject(texture_object);
  if (surface_object != 0) cudaDestroySurfaceObject(surface_object);
  if (array != nullptr) cudaFreeArray(array);
}

void CudTexture::SetTextureDesc(int address_mode, int filter_mode, int read_mode, int normalized) {
  texture_desc = cudaTextureDesc{};
  texture_desc.addressMode[0] = static_cast<cudaTextureAddressMode>(address_mode);
  texture_desc.addressMode[1] = static_cast<cudaTextureAddressMode>(address_mode);
  texture_desc.addressMode[2] = cudaAddressModeWrap;
  texture_desc.filterMode = static_cast<cudaTextureFilterMode>(filter_mode);
  texture_desc.readMode = static_cast<cudaTextureReadMode>(read_mode);
  texture_desc.normalizedCoords = normalized;
}

// The format numbers match OpenCV type codes, depth + (channels - 1) * 8: four float channels give
// 5 + 3 * 8 = 29. The x to w columns are bits per channel. A format outside the table returns -70
// and leaves desc untouched.
aError CudTexture::FormatToChannelDesc(int fmt, cudaChannelFormatDesc* desc) {
  struct Entry {
    int format;
    int x, y, z, w;
    cudaChannelFormatKind kind;
  };
  static const Entry kTable[] = {
      {0, 8, 0, 0, 0, cudaChannelFormatKindUnsigned},    {1, 8, 0, 0, 0, cudaChannelFormatKindSigned},
      {4, 32, 0, 0, 0, cudaChannelFormatKindSigned},     {5, 32, 0, 0, 0, cudaChannelFormatKindFloat},
      {7, 16, 0, 0, 0, cudaChannelFormatKindFloat},      {8, 8, 8, 0, 0, cudaChannelFormatKindUnsigned},
      {9, 8, 8, 0, 0, cudaChannelFormatKindSigned},      {12, 32, 32, 0, 0, cudaChannelFormatKindSigned},
      {13, 32, 32, 0, 0, cudaChannelFormatKindFloat},    {15, 16, 16, 0, 0, cudaChannelFormatKindFloat},
      {16, 8, 8, 8, 0, cudaChannelFormatKindUnsigned},   {17, 8, 8, 8, 0, cudaChannelFormatKindSigned},
      {21, 32, 32, 32, 0, cudaChannelFormatKindFloat},   {23, 16, 16, 16, 0, cudaChannelFormatKindFloat},
      {24, 8, 8, 8, 8, cudaChannelFormatKindUnsigned},   {25, 8, 8, 8, 8, cudaChannelFormatKindSigned},
      {29, 32, 32, 32, 32, cudaChannelFormatKindFloat},  {31, 16, 16, 16, 16, cudaChannelFormatKindFloat},
  };
  for (const Entry& e : kTable) {
    if (e.format == fmt) {
      *desc = cudaCreateChannelDesc(e.x, e.y, e.z, e.w, e.kind);
      return aError::Ok();
    }
  }
  return aError(-70, "unsupport cuda texture format");
}

aError CudTexture::Create(int w, int h, int fmt, int usage, int layers) {
  ULV_FAIL_IF(w <= 0 || h <= 0, -10, "ulv::cud::CudTexture::Create");
  cudaChannelFormatDesc desc{};
  aError status = FormatToChannelDesc(fmt, &desc);
  if (!status.ok()) return status;
  // Surface access needs an array created with the load/store flag, so either surface bit in usage
  // asks for it.
  const unsigned int array_flags = (usage & 6) ? cudaArraySurfaceLoadStore : cudaArrayDefault;
  cudaArray_t created = nullptr;
  if (layers >= 2) {
    ULV_CUDA_CHECK(cudaMalloc3DArray(&created, &desc, make_cudaExtent(w, h, layers), cudaArrayLayered),
                   "cudaMalloc3DArray");
  } else {
    ULV_CUDA_CHECK(cudaMallocArray(&created, &desc, w, h, array_flags), "cudaMallocArray");
  }
  // Stored before the objects are created, so the destructor still frees the array if
  // CreateFromArray fails.
  array = created;
  // The layer-indexed copies check against this; a request for 0 layers gives depth 1, where only
  // layer 0 is accepted.
  depth = layers < 1 ? 1 : layers;
  width = w;
  height = h;
  format = fmt;
  flags = usage;
  return CreateFromArray(created, usage);
}

aError CudTexture::CreateFromArray(cudaArray_t view, int usage) {
  cudaResourceDesc resource{};
  resource.resType = cudaResourceTypeArray;
  resource.res.array.array = view;
  view_ = view;
  // Usage is a bit mask: bit 1 asks for a texture object, bits 2 and 4 for a surface object. A
  // value of 3 creates both, since 3 & 1 and 3 & 6 are nonzero.
  if (usage & 1) {
    ULV_CUDA_CHECK(cudaCreateTextureObject(&texture_object, &resource, &texture_desc, nullptr),
                   "cudaCreateTextureObject fail");
  }
  if (usage & 6) {
    ULV_CUDA_CHECK(cudaCreateSurfaceObject(&surface_object, &resource), "create read surface fail");
  }
  return aError::Ok();
}

// The copies take their extents from the matrix, so size and type must be equal, not merely large
// enough. CreateFromArray does not set width, height or format; for an array passed to it
// directly, the comparison uses whatever those fields hold.
bool CudTexture::Matches(const cv::Mat& m) const {
  return m.data != nullptr && m.rows == height && m.cols == width && static_cast<int>(m.type()) == format;
}

aError CudTexture::Upload(const cv::Mat& src, bool sync, cudaStream_t stream) {
  ULV_FAIL_IF(!Matches(src), -10, "ulv::cud::CudTexture::Upload");
  ULV_FAIL_IF(view_ == nullptr, -11, "ulv::cud::CudTexture::Upload");
  // The 2-D array copies measure width in bytes: 640 pixels of 4 bytes give 2560.
  const size_t bytes = static_cast<size_t>(src.cols) * src.elemSize();
  if (sync) {
    ULV_CUDA_CHECK(cudaMemcpy2DToArray(view_, 0, 0, src.data, src.step, bytes, src.rows, cudaMemcpyHostToDevice),
                   "cudaMemcpy2DToArray");
  } else {
    // The copy may still be reading the matrix after this returns, so its memory must stay valid
    // and unchanged until the stream has finished the copy.
    ULV_CUDA_CHECK(cudaMemcpy2DToArrayAsync(view_, 0, 0, src.data, src.step, bytes, src.rows,
                                            cudaMemcpyHostToDevice, stream),
                   "cudaMemcpy2DToArrayAsync");
  }
  return aError::Ok();
}

aError CudTexture::Download(cv::Mat& dst, bool sync, cudaStream_t stream) {
  ULV_FAIL_IF(!Matches(dst), -10, "ulv::cud::CudTexture::Download");
  ULV_FAIL_IF(view_ == nullptr, -11, "ulv::cud::CudTexture::Download");
  const size_t bytes = static_cast<size_t>(dst.cols) * dst.elemSize();
  if (sync) {
    ULV_CUDA_CHECK(cudaMemcpy2DFromArray(dst.data, dst.step, view_, 0, 0, bytes, dst.rows, cudaMemcpyDeviceToHost),
                   "cudaMemcpy2DFromArray");
  } else {
    ULV_CUDA_CHECK(cudaMemcpy2DFromArrayAsync(dst.data, dst.step, view_, 0, 0, bytes, dst.rows,
                                              cudaMemcpyDeviceToHost, stream),
                   "cudaMemcpy2DFromArrayAsync");
  }
  return aError::Ok();
}

namespace {

// Copies one layer in either direction; the z position selects the layer on the array side, and
// the matrix side starts at its origin.
aError LayerCopy(cudaArray_t array, const cv::Mat& m, int layer, bool to_device, bool sync,
                 cudaStream_t stream) {
  cudaMemcpy3DParms p{};
  if (to_device) {
    p.srcPtr = make_cudaPitchedPtr(m.data, m.step, m.cols, m.rows);
    p.dstArray = array;
    p.dstPos = make_cudaPos(0, 0, static_cast<size_t>(layer));
    p.kind = cudaMemcpyHostToDevice;
  } else {
    p.srcArray = array;
    p.srcPos = make_cudaPos(0, 0, static_cast<size_t>(layer));
    p.dstPtr = make_cudaPitchedPtr(m.data, m.step, m.cols, m.rows);
    p.kind = cudaMemcpyDeviceToHost;
  }
  // When a CUDA array takes part, the extent counts elements, not bytes, so 640 pixels stay 640
  // whatever their size. The depth of 1 limits the copy to one layer.
  p.extent = make_cudaExtent(m.cols, m.rows, 1);
  if (sync) {
    ULV_CUDA_CHECK(cudaMemcpy3D(&p), "cudaMemcpy3D");
  } else {
    ULV_CUDA_CHECK(cudaMemcpy3DAsync(&p, stream), "cudaMemcpy3DAsync");
  }
  return aError::Ok();
}

}  // namespace

aError CudTexture::Upload(const cv::Mat& src, int layer, bool sync, cudaStream_t stream) {
  const char* fn = "ulv::cud::CudTexture::Upload";
  // A mismatched matrix or a layer outside 0 to depth - 1 gives -10; a missing array is tested
  // afterwards and gives -11.
  ULV_FAIL_IF(!Matches(src) || layer < 0 || layer >= depth, -10, fn);
  ULV_FAIL_IF(view_ == nullptr, -11, fn);
  return LayerCopy(view_, src, layer, true, sync, stream);
}

// The matrix must already be allocated with the texture's size and type, because the copy writes
// into its existing memory. With sync false, its contents are ready only after the stream has
// completed the copy.
aError CudTexture::Download(cv::Mat& dst, int layer, bool sync, cudaStream_t stream) {
  const char* fn = "ulv::cud::CudTexture::Download";
  ULV_FAIL_IF(!Matches(dst) || layer < 0 || layer >= depth, -10, fn);
  ULV_FAIL_IF(view_ == nullptr, -11, fn);
  return LayerCopy(view_, dst, layer, false, sync, stream);
}

}  // namespace cud
}  // namespace ulv
