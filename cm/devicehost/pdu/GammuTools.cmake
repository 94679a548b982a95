# The outside SMS tools that check our PDUs and the simulated modem: the gammu program and a
# Python 3 interpreter that can import the gammu module (Debian installs it for the system
# interpreter, which need not be the first python3 on PATH). Sets GAMMU_PROGRAM and GAMMU_PYTHON,
# empty when missing; the tests then skip, except under CI.
# Looked for again at each configure while missing, so installing the packages later is enough.
if(NOT GAMMU_PYTHON)
    set(_gammu_python "")
    find_program(_gammu_py_path NAMES python3 NO_CACHE)
    foreach(_py IN ITEMS /usr/bin/python3 ${_gammu_py_path})
        if(_gammu_python STREQUAL "" AND EXISTS "${_py}")
            execute_process(COMMAND "${_py}" -c "import gammu" RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
            if(_rc EQUAL 0)
                set(_gammu_python "${_py}")
            endif()
        endif()
    endforeach()
    set(GAMMU_PYTHON "${_gammu_python}")
endif()
find_program(GAMMU_PROGRAM_PATH NAMES gammu)
if(GAMMU_PROGRAM_PATH)
    set(GAMMU_PROGRAM "${GAMMU_PROGRAM_PATH}")
else()
    set(GAMMU_PROGRAM "")
endif()
if(NOT GAMMU_PYTHON OR NOT GAMMU_PROGRAM)
    message(STATUS "gammu or python3-gammu missing: the gammu checks will skip (install gammu python3-gammu)")
endif()
