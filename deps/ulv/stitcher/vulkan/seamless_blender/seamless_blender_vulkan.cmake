# The Vulkan seamless blender: part of the seamless blender library, which
# creates it for blender type VULKAN (included from that library's
# CMakeLists). Its two compute shaders are compiled to SPIR-V words at build
# time.
set(SEAMLESS_VULKAN_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/vulkan_generated)
set(SEAMLESS_VULKAN_SHADERS "")
foreach(shader fish_line_map map_line_image)
  set(inc ${SEAMLESS_VULKAN_GENERATED}/${shader}.comp.inc)
  salvora_spirv_shader(OUTPUT ${inc} SOURCE ${CMAKE_CURRENT_LIST_DIR}/shaders/${shader}.comp
                       COMMENT "Compiling the ${shader} shader")
  list(APPEND SEAMLESS_VULKAN_SHADERS ${inc})
endforeach()

target_sources(seamless_blender PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/seamless_blender_vulkan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/seamless_blender_vulkan_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/seamless_blender_vulkan_seam.cpp
  ${SEAMLESS_VULKAN_SHADERS})
target_include_directories(seamless_blender PRIVATE ${SEAMLESS_VULKAN_GENERATED})
target_link_libraries(seamless_blender PUBLIC ulv_vulkan PRIVATE ulv_utils)

if(NOT SALVORA_FUZZ)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/tests ${CMAKE_CURRENT_BINARY_DIR}/vulkan_tests)
endif()
