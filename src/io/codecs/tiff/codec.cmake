find_package(TIFF REQUIRED)
target_sources(io_lib PRIVATE codecs/tiff/tiff_memory.cpp codecs/tiff/tiff_reader.cpp
                              codecs/tiff/tiff_writer.cpp codecs/tiff/tiff_io.cpp
                              codecs/two_color.cpp)
target_link_libraries(io_lib PUBLIC TIFF::TIFF)
