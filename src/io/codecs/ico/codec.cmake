target_sources(io_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ico_reader.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/ico_writer.cpp)
