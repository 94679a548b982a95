# Message-centre doubles: a scripted device server, recorded module services and recorded messages.
target_sources(CmCoreTesting PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/FakeDeviceHost.h ${CMAKE_CURRENT_LIST_DIR}/FakeDeviceHost.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServiceRecorder.h ${CMAKE_CURRENT_LIST_DIR}/ServiceRecorder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MessageRecorder.h ${CMAKE_CURRENT_LIST_DIR}/MessageRecorder.cpp)
