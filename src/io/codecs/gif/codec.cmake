# GIF: giflib reads; the writer and its LZW coder are our own.
find_package(GIF REQUIRED)
target_sources(io_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/gif_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gif_writer.cpp
)
target_link_libraries(io_lib PUBLIC GIF::GIF)
