target_sources(io_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/pnm_reader.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/pnm_writer.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/pnm_params.cpp)
