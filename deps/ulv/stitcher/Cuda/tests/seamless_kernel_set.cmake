# Checks that the seamless kernel module registers each of its kernels, each
# taking its images as OpenCV pitched device views: the host stubs nvcc emits
# for them are listed by nm. Run with -DNM=<nm>
# -DLIBRARY=<the CUDA blenders' archive>.
execute_process(COMMAND ${NM} -C ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
set(kernels
  kernel_mapMerge kernel_filterLeftFisheye2LineMap kernel_filterRightFisheye2LineMap kernel_gpu_getLineSphereMap
  kernel_getLineSphereMap kernel_getSphere2LineMap kernel_getLeftSphere2LineMap kernel_getRightSphere2LineMap
  kernel_getLine2SphereMap kernel_getLeftLine2SphereMap kernel_getRightLine2SphereMap
  kernel_getMidSphereAlpha kernel_getLeftSphereAlpha0 kernel_getRightSphereAlpha0)
set(missing "")
foreach(kernel IN LISTS kernels)
  string(FIND "${symbols}" " cvn::cuda_cvn_seamless::${kernel}(" at)
  if(at EQUAL -1)
    list(APPEND missing ${kernel})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "kernels missing from cvn::cuda_cvn_seamless: ${missing}")
endif()
string(REGEX MATCHALL " cvn::cuda_cvn_seamless::kernel_[A-Za-z0-9_]+\\([^\n]*PlaneView" planes "${symbols}")
if(planes)
  message(FATAL_ERROR "seamless kernels taking a plane in place of a device view: ${planes}")
endif()
