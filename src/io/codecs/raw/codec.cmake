# Camera RAW reading through LibRaw.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBRAW REQUIRED IMPORTED_TARGET libraw)
target_sources(io_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/raw_reader.cpp
)
target_link_libraries(io_lib PUBLIC PkgConfig::LIBRAW)
