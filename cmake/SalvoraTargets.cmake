# Helpers shared by every library folder.

# The scratch folder every test writes under, there before any test runs
# (through ctest or on its own).
file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/test-tmp")

# salvora_add_gtest(NAME <name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#                   [TIMEOUT <seconds>])
# One GoogleTest executable, its cases registered with CTest one by one.
# The label "threads" marks tests whose code crosses threads: the
# ThreadSanitizer tree (SALVORA_TSAN) builds and runs only those.
function(salvora_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(SALVORA_FUZZ)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(SALVORA_TSAN AND NOT "threads" IN_LIST T_LABELS)
    # Kept as a target (its folder may add to it), never built or registered.
    add_executable(${T_NAME} EXCLUDE_FROM_ALL ${T_SOURCES})
    return()
  endif()
  if(SALVORA_TSAN)
    set_property(GLOBAL APPEND PROPERTY SALVORA_TSAN_TESTS ${T_NAME})
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  if(SALVORA_TSAN)
    find_package(TBB REQUIRED)
    target_sources(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/tsan_serial_pools.cpp)
    target_link_libraries(${T_NAME} PRIVATE TBB::tbb)
  endif()
  target_compile_definitions(${T_NAME} PRIVATE
    SALVORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    SALVORA_TEST_TMP="${PROJECT_BINARY_DIR}/test-tmp")
  set(environment "")
  if(SALVORA_TSAN)
    # A report fails the case (exit code 66) and is written to the case's output.
    set(environment ENVIRONMENT
        "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan-suppressions.txt log_path=stderr second_deadlock_stack=1")
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}" ${environment})
endfunction()

# salvora_add_fuzzer(NAME <name> SOURCES <files...> LIBS <targets...>
#                    [SEEDS <seed generator target>] [RUNS <n>])
# With SALVORA_FUZZ (clang), builds a libFuzzer target with ASan and UBSan.
# In the normal build, registers a CTest case that runs that fuzzer from
# SALVORA_FUZZ_BUILD_DIR for RUNS inputs from a fixed seed, over a corpus the
# seed generator writes afresh: the same inputs on every run.
function(salvora_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;SEEDS;RUNS" "SOURCES;LIBS" ${ARGN})
  if(SALVORA_TSAN)
    return()
  endif()
  if(F_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "salvora_add_fuzzer(${F_NAME}): unknown arguments ${F_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT F_RUNS)
    set(F_RUNS 20000)
  endif()
  file(RELATIVE_PATH rel ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  if(SALVORA_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY SALVORA_FUZZERS ${F_NAME})
  elseif(SALVORA_FUZZ_BUILD_DIR)
    set(seed_cmd "")
    if(F_SEEDS)
      set(seed_cmd $<TARGET_FILE:${F_SEEDS}>)
    endif()
    add_test(NAME fuzz.${F_NAME}
      COMMAND ${PROJECT_SOURCE_DIR}/cmake/run-fuzzer.sh
              ${SALVORA_FUZZ_BUILD_DIR}/${rel}/${F_NAME}
              ${PROJECT_BINARY_DIR}/fuzz-corpus/${F_NAME}
              ${F_RUNS} ${seed_cmd})
    set_tests_properties(fuzz.${F_NAME} PROPERTIES TIMEOUT 600 LABELS fuzz)
  endif()
endfunction()

# In the fuzz build every library is compiled with the sanitizers and the
# fuzzer's coverage hooks; `salvora_fuzzers` builds just the fuzz targets.
function(salvora_finish_fuzzers)
  if(SALVORA_FUZZ)
    get_property(fuzzers GLOBAL PROPERTY SALVORA_FUZZERS)
    add_custom_target(salvora_fuzzers)
    if(fuzzers)
      add_dependencies(salvora_fuzzers ${fuzzers})
    endif()
  endif()
endfunction()

# The ThreadSanitizer tree: `salvora_tsan_tests` builds just the tests
# labelled "threads" and what they link.
function(salvora_finish_tsan_tests)
  if(SALVORA_TSAN)
    get_property(tests GLOBAL PROPERTY SALVORA_TSAN_TESTS)
    add_custom_target(salvora_tsan_tests)
    if(tests)
      add_dependencies(salvora_tsan_tests ${tests})
    endif()
  endif()
endfunction()

if(SALVORA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(SALVORA_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fsanitize=fuzzer-no-link
                      -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# salvora_spirv_shader(OUTPUT <inc file> SOURCE <shader> [DEFINES <-Dname=value...>]
#                      [DEPENDS <included files...>] COMMENT <text>)
# A compute shader compiled to SPIR-V words at build time, written as a C
# initialiser list for the code to include.
function(salvora_spirv_shader)
  cmake_parse_arguments(S "" "OUTPUT;SOURCE;COMMENT" "DEFINES;DEPENDS" ${ARGN})
  find_program(GLSLC glslc REQUIRED)
  get_filename_component(dir ${S_OUTPUT} DIRECTORY)
  add_custom_command(
    OUTPUT ${S_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${GLSLC} --target-env=vulkan1.0 -O ${S_DEFINES} -mfmt=c -o ${S_OUTPUT} ${S_SOURCE}
    DEPENDS ${S_SOURCE} ${S_DEPENDS}
    COMMENT "${S_COMMENT}")
endfunction()
