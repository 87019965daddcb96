# Windows and OS/2 bitmaps: own code.
target_sources(io_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/bmp_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bmp_writer.cpp
)
