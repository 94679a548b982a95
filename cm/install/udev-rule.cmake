# Writes the udev rule for the modems named in IDS (a list of "vvvv:pppp", hexadecimal USB vendor and
# product ids) from TEMPLATE into OUT. Included by the build, and run with -P by the rule's test.
set(_lines "")
foreach(_id IN LISTS IDS)
    if(NOT _id MATCHES "^([0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F]):([0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F])$")
        message(FATAL_ERROR "'${_id}' is not a USB id (vendor:product, hexadecimal)")
    endif()
    string(TOLOWER "${CMAKE_MATCH_1}" _vendor)
    string(TOLOWER "${CMAKE_MATCH_2}" _product)
    string(APPEND _lines
        "ATTRS{idVendor}==\"${_vendor}\", ATTRS{idProduct}==\"${_product}\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"\n"
        "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"${_vendor}\", ATTRS{idProduct}==\"${_product}\", GROUP=\"dialout\", MODE=\"0660\"\n")
endforeach()
if(_lines STREQUAL "")
    set(_lines "# (no device named: the build's CM_MODEM_USB_IDS was empty)\n")
endif()
set(CM_UDEV_DEVICE_LINES "${_lines}")
configure_file(${TEMPLATE} ${OUT} @ONLY)
