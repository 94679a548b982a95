# Fuzz targets of the device protocols (VrexProto); their seeds are under corpus/<target>/.
foreach(_target fuzz_hdlc_receive fuzz_streaming_reply fuzz_efs_dirtree)
    add_fuzz_target(${_target} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_target}.cpp LIBS VrexProto
                    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/${_target})
    target_include_directories(${_target} PRIVATE ${PROJECT_SOURCE_DIR}/vrex/proto/testing)
endforeach()
