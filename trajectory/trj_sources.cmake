# The trajectory-file library's sources: built into the module, and compiled into the tests, the
# benchmark and the fuzz target, which reach its hidden functions directly.
set(QUARZEL_TRAJECTORY_LIBRARY_SOURCES
    ${CMAKE_SOURCE_DIR}/trajectory/trj_by_ref.cpp
    ${CMAKE_SOURCE_DIR}/trajectory/trj_file.cpp
    ${CMAKE_SOURCE_DIR}/trajectory/trj_getters.cpp
    ${CMAKE_SOURCE_DIR}/trajectory/trj_handles.cpp
    ${CMAKE_SOURCE_DIR}/trajectory/trj_layout.cpp
    ${CMAKE_SOURCE_DIR}/trajectory/trj_read.cpp
    ${CMAKE_SOURCE_DIR}/trajectory/trj_records.cpp
    ${CMAKE_SOURCE_DIR}/trajectory/trj_setters.cpp
    ${CMAKE_SOURCE_DIR}/trajectory/trj_write.cpp)
