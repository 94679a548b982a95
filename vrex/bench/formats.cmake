# Package load: reading the executable into memory against a read-only mapping.
add_bench(bench_package_load PLAIN SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_package_load.cpp
          LIBS VrexCore vrexpackwriter SMOKE_ARGS smoke)
