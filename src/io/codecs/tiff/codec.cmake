# TIFF through libtiff, on memory.
find_package(TIFF REQUIRED)
target_sources(io_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tiff_memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tiff_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tiff_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tiff_io.cpp
)
target_link_libraries(io_lib PUBLIC TIFF::TIFF)
