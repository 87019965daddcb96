target_sources(io_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/dicom_reader.cpp)
