# HD Photo through jxrlib (Debian libjxr-dev).
find_path(JXR_INCLUDE_DIR JXRGlue.h PATH_SUFFIXES jxrlib)
find_library(JXR_GLUE_LIBRARY jxrglue)
find_library(JXR_CODEC_LIBRARY jpegxr)
if(JXR_INCLUDE_DIR AND JXR_GLUE_LIBRARY AND JXR_CODEC_LIBRARY)
  target_sources(io_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/hdphoto_codec.cpp)
  target_include_directories(io_lib SYSTEM PRIVATE ${JXR_INCLUDE_DIR})
  # jxrlib's headers need these to build outside Windows.
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/hdphoto_codec.cpp PROPERTIES
    COMPILE_DEFINITIONS "__ANSI__;DISABLE_PERF_MEASUREMENT")
  target_link_libraries(io_lib PUBLIC ${JXR_GLUE_LIBRARY} ${JXR_CODEC_LIBRARY})
  target_compile_definitions(io_lib PUBLIC QM_WITH_HDPHOTO=1)
else()
  message(STATUS "jxrlib not found: the HD Photo format is left out")
endif()
