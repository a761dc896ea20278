# Checks the parameter lists of the further template blend kernels (the
# older multi-map blend, the VR180, colour look-up, logo, texture and cube
# blends and the top band's kernels) as the CUDA runtime registers them:
# each image and table an OpenCV pitched device view of its own element type,
# the sources a device array of views or of texture objects, then the sizes.
include(${CMAKE_CURRENT_LIST_DIR}/kernel_symbols.cmake)
set(V "cv::cuda::PtrStepSz")
set(T "unsigned long long")
set(geometry "${V}<float2>, ${V}<float>, ${V}<unsigned char>, ${V}<float4>, ${V}<float>")
set(lut "${V}<uchar3> const*, ${V}<uchar3>, ${geometry}, ${V}<float>, ${V}<uchar3>, ${V}<uchar3>")
set(expected
  "kernel_alphaBlend(${V}<uchar3> const*, ${V}<uchar3>, ${V}<float2> const*, ${V}<float> const*, ${V}<unsigned char>, ${V}<float4>, ${V}<float>, int, int, int, int, int)"
  "kernel_alphaBlendWidthColorAdjustUchar3(${lut}, int, int, int, int, int)"
  "kernel_alphaBlendWidthColorAdjustUchar3AndTop(${lut}, ${V}<float3>, int, int, int, int, int)"
  "kernel_alphaBlendWidthColorAdjustUchar3AndVR180(${lut}, ${V}<float>, int, int, int, int, int)"
  "kernel_alphaBlendWidthColorAdjustUchar3AndTopAndVR180(${lut}, ${V}<float3>, ${V}<float>, int, int, int, int, int)"
  "kernel_textureImage(${T}, ${V}<float4>)"
  "kernel_topColorAdjustGetImage(${V}<uchar3> const*, ${V}<uchar3>, ${V}<float2>, ${V}<float>, ${V}<unsigned char>, ${V}<uchar3>, ${V}<uchar3>, ${V}<float>, float, int, int, int, int, int)"
  "kernel_blendTopFisheyeMap(${V}<float2>, ${V}<float2>, float)")
set(sizes "int, int, int, int, int, int, int")
foreach(form IN ITEMS "Uchar;unsigned char" "Uchar2;uchar2" "Uchar3;uchar3" "Uchar4;uchar4" "Ushort;unsigned short")
  list(GET form 0 name)
  list(GET form 1 pixel)
  set(P "${V}<${pixel}>")
  list(APPEND expected
    "kernel_alphaBlendLogo${name}(${P} const*, ${P}, ${P}, ${V}<unsigned char>, ${geometry}, ${sizes})"
    "kernel_cubeAlphaBlendLogo${name}(${P} const*, ${P}, ${P}, ${V}<unsigned char>, ${V}<float2>, ${V}<float>, ${V}<unsigned char>, ${V}<float>, ${sizes})"
    "kernel_alphaBlendLogoTexture${name}(${T} const*, ${P}, ${T}, ${T}, ${T}, ${T}, ${T}, ${T}, ${V}<float>, ${sizes})")
  if(NOT name STREQUAL "Ushort")
    list(APPEND expected
      "kernel_alphaBlend${name}AndVR180(${P} const*, ${P}, ${geometry}, ${V}<float>, int, int, int, int, int, int, int, int)"
      "kernel_cubeAlphaBlendLogoTexture${name}(${T} const*, ${P}, ${T}, ${T}, ${T}, ${T}, ${T}, ${V}<float>, ${sizes})")
  endif()
endforeach()
set(missing "")
check_kernels("template blend variant kernels" "cvn::cuda_cvn_template::" ${expected})
