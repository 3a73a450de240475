# Shared build helpers.

# GoogleTest from Debian's source package, so the native and the mingw-w64 builds use the
# same version and the cross build needs no prebuilt Windows libraries.
macro(tovra_setup_gtest)
    if(NOT TARGET gtest)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
        add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
    endif()
    include(GoogleTest)
endmacro()

# Collects sources under a folder, following the file naming of the tree:
# tests end in _test.cpp, Win32 code lives under windows/ or win/.
function(tovra_glob out)
    cmake_parse_arguments(G "" "" "DIRS;EXCLUDE" ${ARGN})
    set(result)
    foreach(dir IN LISTS G_DIRS)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
        list(APPEND result ${found})
    endforeach()
    foreach(pattern IN LISTS G_EXCLUDE)
        list(FILTER result EXCLUDE REGEX "${pattern}")
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# Registers a GoogleTest executable. Native runs list their cases one by one; the cross
# build registers the whole executable once, since each Wine start costs about a second.
function(tovra_add_gtest target)
    if(CMAKE_CROSSCOMPILING)
        add_test(NAME ${target} COMMAND ${target})
        set_tests_properties(${target} PROPERTIES TIMEOUT 300)
    else()
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
            PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
    endif()
endfunction()
