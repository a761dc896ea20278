# Checks the parameter lists of the fisheye map kernels and the cube map
# kernel as the CUDA runtime registers them: maps, masks, tables and
# rotations as OpenCV pitched device views of their element types, faces and
# map kinds as their enumerations.
include(${CMAKE_CURRENT_LIST_DIR}/kernel_symbols.cmake)
set(V "cv::cuda::PtrStepSz")
set(map "${V}<float2>")
set(rotation "${V}<float>")
set(expected
  "cuda_cvn::kernel_getMapNorm(${map}, float, float, int, int, float, int, int, int, int, int, int, float, int, ${rotation})"
  "cuda_cvn::kernel_getMapNorm(${map}, ${V}<unsigned char>, float, float, int, int, float, int, int, int, int, int, int, float, int, ${rotation})"
  "cuda_cvn::kernel_getMap(${map}, float, float, float, float, float, int, int, int, int, int, int, int, int, float, int, ${rotation})"
  "cuda_cvn::kernerl_getMapRect(${map}, float, float, float, float, float, float, int, int, float, int, int, int, int, int, int, ${rotation})"
  "cuda_cvn::kernel_getMapCube(${map}, int, int, int, cvn::CUBETYPE, cvn::MAPTYPE, ${rotation})"
  "cuda_cvn::kernel_getRealMap(${map}, ${map}, ${V}<float4>, int, int, float3, float, float)"
  "cuda_cvn::kernel_getAlphaIndex(${V}<float> const*, ${V}<unsigned char>, int)"
  "cudaTransform::kernel_sphere2Cube(${map}, int, int, int, int, cv::cuda::PtrStep<float>, cvn::MAPTYPE)")
check_kernels("fisheye map kernels" " cvn::" ${expected})
