# JPEG 2000 (JP2 file format and raw code stream) through OpenJPEG.
find_package(OpenJPEG REQUIRED)
target_sources(io_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/jpeg2000_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg2000_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg2000_writer.cpp
)
target_link_libraries(io_lib PUBLIC openjp2)
