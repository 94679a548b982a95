# Compiler flags and the third-party packages every group shares.
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Debug CACHE STRING "Build type" FORCE)
endif()

add_compile_options(-Wall -Wextra)

if(SANITIZE AND TSAN)
    message(FATAL_ERROR "SANITIZE and TSAN are separate trees")
endif()

if(SANITIZE)
    # vptr is left out: its type checks give false reports across plug-ins loaded with RTLD_LOCAL.
    set(_san -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined
             -fno-omit-frame-pointer)
    add_compile_options(${_san} -O1 -g)
    add_link_options(${_san})
endif()
if(TSAN)
    add_compile_options(-fsanitize=thread -O1 -g)
    add_link_options(-fsanitize=thread)
endif()
if(FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "FUZZ=ON needs clang: configure with CC=clang CXX=clang++")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr
                        -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1 -g)
    add_link_options(-fsanitize=address,undefined)
endif()

include(GNUInstallDirs)
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

# Environment every test runs with; Qt's own allocations are not ours to chase.
set(PROJECT_TEST_ENV
    "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1"
    "QT_QPA_PLATFORM=offscreen"
    "LC_ALL=C.UTF-8")

if("vrex" IN_LIST PARTS OR "cm" IN_LIST PARTS)
    find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Xml Network DBus Concurrent Test)
endif()
