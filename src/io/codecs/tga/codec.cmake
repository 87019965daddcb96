target_sources(io_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tga_reader.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/tga_writer.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/tga_date.cpp)
