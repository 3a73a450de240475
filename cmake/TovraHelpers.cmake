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

# Precompiled headers for the heavy native targets: the Qt, QCoro, JSON and standard headers
# nearly every file of them includes, parsed once per target instead of once per file.
# Nothing changes in what a file may use: each still includes what it needs.
option(TOVRA_PCH "Precompile the common headers of the heavy targets" ON)
function(tovra_precompile target)
    if(NOT TOVRA_PCH)
        return()
    endif()
    # QML: the target uses Qt Quick; TESTS: GoogleTest; TESTBED: a stand-in without QCoro.
    cmake_parse_arguments(P "QML;TESTS;TESTBED" "" "" ${ARGN})
    set(headers <QByteArray> <QDateTime> <QDir> <QFile> <QHash> <QList> <QObject> <QPointer> <QString>
        <QStringList> <QTimer> <QUrl> <QVariant> <QNetworkAccessManager> <QNetworkReply> <QNetworkRequest>
        <nlohmann/json.hpp>
        <algorithm> <chrono> <functional> <map> <memory> <optional> <set> <stdexcept> <string> <vector>)
    if(NOT P_TESTBED)
        list(APPEND headers <QCoro/QCoroTask>)
    endif()
    if(P_QML)
        list(APPEND headers <QQmlEngine> <QQuickItem> <QtQml/qqmlregistration.h>)
    endif()
    if(P_TESTS)
        list(APPEND headers <gtest/gtest.h>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# A compiler cache when one is installed (ccache, its folder outside the clone): used, never
# needed. The cached results of files built with a precompiled header stay valid only with
# the sloppiness below.
option(TOVRA_CCACHE "Use ccache when it is installed" ON)
macro(tovra_use_ccache)
    if(TOVRA_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
        find_program(TOVRA_CCACHE_PROGRAM ccache)
        if(TOVRA_CCACHE_PROGRAM)
            set(launcher ${CMAKE_COMMAND} -E env
                "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
                ${TOVRA_CCACHE_PROGRAM})
            set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
            set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
        endif()
    endif()
endmacro()
