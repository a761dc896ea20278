# Checks the parameter lists of the template blend kernels as the CUDA
# runtime registers them: each image and table an OpenCV pitched device view
# of its own element type, the sources a device array of such views, then the
# switches, the per-channel white and black levels and the sizes.
include(${CMAKE_CURRENT_LIST_DIR}/kernel_symbols.cmake)
set(V "cv::cuda::PtrStepSz")
set(tables "${V}<float2>, ${V}<float>, ${V}<unsigned char>, ${V}<float4>, ${V}<float>")
set(expected "")
foreach(form IN ITEMS "uchar;unsigned char;float" "uchar2;uchar2;float2" "uchar3;uchar3;float3"
                      "ushort;unsigned short;float" "ushort2;ushort2;float2" "ushort3;ushort3;float3")
  list(GET form 0 name)
  list(GET form 1 pixel)
  list(GET form 2 value)
  list(APPEND expected "kernel_alphaBlendAll_${name}(${V}<${pixel}> const*, ${V}<${pixel}>, ${tables}, ${V}<${value}>, bool, ${V}<float>, bool, ${value}, ${value}, int, int, int, int, int)")
endforeach()
list(APPEND expected "kernel_alphaBlendAllRaw_ushort3(${V}<ushort3> const*, ${V}<ushort3>, ${tables}, ${V}<float3>, bool, ${V}<float>, bool, float, int, int, int, int, int)")
check_kernels("template blend kernels" "cvn::cuda_cvn_template::" ${expected})
