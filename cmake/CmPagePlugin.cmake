# The target that builds every page plug-in; it exists even before the first one.
if(NOT TARGET cm_page_plugins)
    add_custom_target(cm_page_plugins)
endif()

# add_page_plugin(<target> SOURCES <file>... [LIBS <lib>...] [OUTPUT_NAME <name>] [OUTPUT_DIRECTORY <dir>])
#
# A GUI page plug-in: one MODULE library lib<OUTPUT_NAME>.so (the name defaults to the target) linking
# SkinKit and CmCore plus LIBS. It has no SONAME and no versioned links, because the host skips
# symbolic links in its Plugin folder.
# Without OUTPUT_DIRECTORY it is written to the build's Plugin folder, where programs run from the build
# find it, joins the custom target cm_page_plugins and is installed beside the shipped skins.
# With OUTPUT_DIRECTORY (test fixtures) it goes to that folder only and is not installed.
# Device-service plug-ins are no page plug-ins: they go where DeviceHost loads them from.
function(add_page_plugin target)
    cmake_parse_arguments(P "" "OUTPUT_NAME;OUTPUT_DIRECTORY" "SOURCES;LIBS" ${ARGN})
    if(NOT P_SOURCES)
        message(FATAL_ERROR "add_page_plugin(${target}): SOURCES is required")
    endif()
    if(NOT P_OUTPUT_NAME)
        set(P_OUTPUT_NAME ${target})
    endif()
    add_library(${target} MODULE ${P_SOURCES})
    target_link_libraries(${target} PRIVATE SkinKit CmCore ${P_LIBS})
    set_target_properties(${target} PROPERTIES PREFIX "lib" SUFFIX ".so" OUTPUT_NAME ${P_OUTPUT_NAME}
                          NO_SONAME ON)
    if(P_OUTPUT_DIRECTORY)
        set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${P_OUTPUT_DIRECTORY}")
        return()
    endif()
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${CM_BUILD_RESOURCE_DIR}/Plugin")
    add_dependencies(cm_page_plugins ${target})
    install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_DATADIR}/zul-zadizo/Plugin)
endfunction()
