# What each fuzz target is made of: its fuzz body and the module sources it reads outside input
# with. Shared by the libFuzzer build (fuzz/CMakeLists.txt) and the corpus replay of the test
# suite (tests/fuzz/CMakeLists.txt), so that both run the same code.
set(QUARZEL_FUZZ_TARGETS
    dicvol91_import treor90_import ito15_import stream_buf selection_grids peak_grid cell_text
    trj_reader live_messages report_links quellan_files host_documents trj_records)

set(_fuzz ${CMAKE_SOURCE_DIR}/fuzz)
set(_programs ${CMAKE_SOURCE_DIR}/indexing/programs)
set(_fields ${_programs}/numeric_fields.cpp ${_programs}/scan_format.cpp)
set(_grid_readers ${_programs}/results_grid.cpp ${_programs}/results_grid_readers.cpp ${_fields})
set(_import
    ${_fuzz}/import_fuzz.cpp ${_fuzz}/results_grid_check.cpp ${_fuzz}/grid_from_bytes.cpp
    ${_programs}/indexing_import.cpp ${_programs}/hf_stream_buf.cpp
    ${_programs}/document_update_guard.cpp ${_programs}/indexing_results.cpp
    ${_programs}/dicvol91_output.cpp
    ${_programs}/treor90_output.cpp ${_programs}/ito15_output.cpp ${_programs}/ito15_lattices.cpp
    ${_programs}/ito15_reflections.cpp ${_programs}/ito15_summary.cpp
    ${_programs}/output_line_reader.cpp ${_grid_readers})

set(QUARZEL_FUZZ_SOURCES_dicvol91_import ${_fuzz}/dicvol91_import_fuzzer.cpp ${_import})
set(QUARZEL_FUZZ_SOURCES_treor90_import ${_fuzz}/treor90_import_fuzzer.cpp ${_import})
set(QUARZEL_FUZZ_SOURCES_ito15_import ${_fuzz}/ito15_import_fuzzer.cpp ${_import})
set(QUARZEL_FUZZ_SOURCES_stream_buf ${_fuzz}/stream_buf_fuzzer.cpp ${_programs}/hf_stream_buf.cpp)
set(QUARZEL_FUZZ_SOURCES_selection_grids
    ${_fuzz}/selection_grids_fuzzer.cpp ${_fuzz}/grid_from_bytes.cpp ${_grid_readers})
set(QUARZEL_FUZZ_SOURCES_peak_grid
    ${_fuzz}/peak_grid_fuzzer.cpp ${_fuzz}/grid_from_bytes.cpp ${_programs}/observed_peaks.cpp
    ${CMAKE_SOURCE_DIR}/frame/chart_helpers.cpp ${CMAKE_SOURCE_DIR}/frame/text_helpers.cpp)
set(QUARZEL_FUZZ_SOURCES_cell_text
    ${_fuzz}/cell_text_fuzzer.cpp ${CMAKE_SOURCE_DIR}/frame/text_helpers.cpp ${_fields})

# The trajectory reader under the capped operator new.
include(${CMAKE_SOURCE_DIR}/trajectory/trj_sources.cmake)
set(QUARZEL_FUZZ_SOURCES_trj_reader
    ${_fuzz}/trj_reader_fuzzer.cpp ${CMAKE_SOURCE_DIR}/tests/support/allocation_cap.cpp
    ${QUARZEL_TRAJECTORY_LIBRARY_SOURCES})
set(QUARZEL_FUZZ_SOURCES_trj_records
    ${_fuzz}/trj_records_fuzzer.cpp ${CMAKE_SOURCE_DIR}/tests/support/allocation_cap.cpp
    ${QUARZEL_TRAJECTORY_LIBRARY_SOURCES})

set(QUARZEL_FUZZ_SOURCES_live_messages
    ${_fuzz}/live_messages_fuzzer.cpp ${CMAKE_SOURCE_DIR}/solve/live_messages.cpp)

set(QUARZEL_FUZZ_SOURCES_report_links
    ${_fuzz}/report_links_fuzzer.cpp ${CMAKE_SOURCE_DIR}/refinement/report_links.cpp)

# Both files of a structure search, under the capped operator new; the readers and the document
# text they are made of are compiled in, so that the fuzzer sees their coverage.
set(QUARZEL_FUZZ_SOURCES_quellan_files
    ${_fuzz}/quellan_files_fuzzer.cpp ${CMAKE_SOURCE_DIR}/tests/support/allocation_cap.cpp
    ${CMAKE_SOURCE_DIR}/platform/server/quellan_input.cpp
    ${CMAKE_SOURCE_DIR}/platform/host/document_text.cpp)

# The stand-in host's document text formats, read by the platform library (instrumented for
# coverage in the fuzz build).
set(QUARZEL_FUZZ_SOURCES_host_documents ${_fuzz}/host_documents_fuzzer.cpp)
