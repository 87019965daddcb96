# PNG through libpng and zlib.
find_package(PNG REQUIRED)
target_sources(io_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/png_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_writer.cpp
)
target_link_libraries(io_lib PUBLIC PNG::PNG)
