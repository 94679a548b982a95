# A client of the local-socket frames written by hand, for tests of servers.
target_sources(CmCoreTesting PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/RawIpcClient.h ${CMAKE_CURRENT_LIST_DIR}/RawIpcClient.cpp)
target_link_libraries(CmCoreTesting PUBLIC Qt5::Network)
