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
    # A test program's own sources cost a third more to compile at -O2 than at -O1 and run
    # no faster in a way anyone waits for; the code under test comes from the libraries,
    # built as the product is.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -O1)
    endif()
    if(CMAKE_CROSSCOMPILING)
        add_test(NAME ${target} COMMAND ${target})
        set_tests_properties(${target} PROPERTIES TIMEOUT 300)
    else()
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
            PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
    endif()
endfunction()

# A compiler cache when one is installed (ccache, its folder outside the clone): used, never
# needed.
option(TOVRA_CCACHE "Use ccache when it is installed" ON)
macro(tovra_use_ccache)
    if(TOVRA_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
        find_program(TOVRA_CCACHE_PROGRAM ccache)
        if(TOVRA_CCACHE_PROGRAM)
            set(launcher ${CMAKE_COMMAND} -E env
                "CCACHE_SLOPPINESS=include_file_mtime,include_file_ctime"
                ${TOVRA_CCACHE_PROGRAM})
            set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
            set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
        endif()
    endif()
endmacro()
