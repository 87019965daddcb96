target_sources(io_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/psd_reader.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/psd_writer.cpp)
