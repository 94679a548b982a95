# Fuzz targets of VrexCore; each corpus holds the seeds that also run as a replay test.
add_fuzz_target(fuzz_package SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_package.cpp
                LIBS VrexCore CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/package)
add_fuzz_target(fuzz_string_table SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_string_table.cpp
                LIBS VrexCore CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/string_table)
add_fuzz_target(fuzz_config_xml SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_config_xml.cpp
                LIBS VrexCore CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/config_xml)
