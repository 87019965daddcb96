# PDF writing (own code; LZW and fax coding through libtiff, JPEG through the JPEG writer).
target_sources(io_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/pdf_writer.cpp
)
