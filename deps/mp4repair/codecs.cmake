# The sample detectors of the repair engine, added to the mp4repair target.
set(MP4REPAIR_CODEC_SOURCES
  codec.cpp
  codecstats.cpp
  codec_ffmpeg.cpp
  codec_rtp.cpp
  codec_sei.cpp
  codec_avc1.cpp
  codec_hev1.cpp
  codec_mp4v.cpp
  zero_pair_search.cpp
  codec_apch.cpp
  codec_aac_codebooks.cpp
  codec_aac_frame.cpp
  codec_mp4a.cpp
  codec_alac.cpp
  codec_pcm.cpp
  codec_meta.cpp
  codec_unknown.cpp)
# Detector tests; the mp4repair CMakeLists adds this folder when set.
set(MP4REPAIR_CODEC_TESTS_DIR ${CMAKE_CURRENT_LIST_DIR}/tests/codecs)
# Their fuzzer: built in the fuzz tree, run from the normal one.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/tests/codecs/fuzz ${CMAKE_CURRENT_BINARY_DIR}/tests/codecs_fuzz)
