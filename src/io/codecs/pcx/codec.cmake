target_sources(io_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/pcx_reader.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/pcx_writer.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/dcx_codec.cpp)
