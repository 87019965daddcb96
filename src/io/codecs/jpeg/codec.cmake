# JPEG/JFIF through libjpeg(-turbo).
find_package(JPEG REQUIRED)
target_sources(io_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_writer.cpp
)
target_link_libraries(io_lib PUBLIC JPEG::JPEG)
