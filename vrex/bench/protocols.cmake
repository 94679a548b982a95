# Benchmark of the device protocols against the simulator (VrexProto).
add_bench(bench_streaming SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_streaming.cpp LIBS VrexProto diagsim PLAIN
          SMOKE_ARGS --amss-kib 64 --boot-kib 8 --dsp-kib 4 --cd-kib 32 --nv-records 30 --drop-every 10)
target_include_directories(bench_streaming PRIVATE ${PROJECT_SOURCE_DIR}/vrex/proto/testing)
