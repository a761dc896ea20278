# Checks that the seamless kernel module registers each of its kernels, each
# taking its images as OpenCV pitched device views: the host stubs nvcc emits
# for them are listed by nm.
include(${CMAKE_CURRENT_LIST_DIR}/kernel_symbols.cmake)
set(kernels
  kernel_mapMerge kernel_filterLeftFisheye2LineMap kernel_filterRightFisheye2LineMap kernel_gpu_getLineSphereMap
  kernel_getLineSphereMap kernel_getSphere2LineMap kernel_getLeftSphere2LineMap kernel_getRightSphere2LineMap
  kernel_getLine2SphereMap kernel_getLeftLine2SphereMap kernel_getRightLine2SphereMap
  kernel_getMidSphereAlpha kernel_getLeftSphereAlpha0 kernel_getRightSphereAlpha0)
list(TRANSFORM kernels APPEND "(")
check_kernels("seamless kernels" " cvn::cuda_cvn_seamless::" ${kernels})
string(REGEX MATCHALL " cvn::cuda_cvn_seamless::kernel_[A-Za-z0-9_]+\\([^\n]*PlaneView" planes "${symbols}")
if(planes)
  message(FATAL_ERROR "seamless kernels taking a plane in place of a device view: ${planes}")
endif()
