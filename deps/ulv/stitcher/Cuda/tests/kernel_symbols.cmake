# What the kernel checks share: `symbols`, the host stubs nvcc emitted for the
# kernels of the CUDA blenders' archive as `nm -C` lists them (run the check
# with -DNM=<nm> -DLIBRARY=<the archive>), and check_kernels, which fails
# naming every listed signature the archive does not register.
execute_process(COMMAND ${NM} -C ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

# check_kernels(<what> <namespace prefix> <signature>...)
function(check_kernels what prefix)
  set(missing "")
  foreach(signature IN LISTS ARGN)
    string(FIND "${symbols}" "${prefix}${signature}" at)
    if(at EQUAL -1)
      list(APPEND missing "${signature}")
    endif()
  endforeach()
  if(missing)
    string(REPLACE ";" "\n  " missing "${missing}")
    message(FATAL_ERROR "${what} not registered as expected:\n  ${missing}")
  endif()
  list(LENGTH ARGN count)
  message(STATUS "${count} ${what} registered as expected")
endfunction()
