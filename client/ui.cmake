# The QML module "Tovra": the shell (navigator, sheets, theme, window and tray layers), the
# screens' state classes with their views side by side, and the shared components. State
# classes carry no QML of their own, so tests drive them without a window.
tovra_glob(TOVRA_UI_SOURCES DIRS screens components shell EXCLUDE "_test\\.cpp$")
file(GLOB_RECURSE TOVRA_UI_HEADERS CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/screens/*.h ${CMAKE_CURRENT_SOURCE_DIR}/components/*.h
    ${CMAKE_CURRENT_SOURCE_DIR}/shell/*.h)
file(GLOB_RECURSE TOVRA_QML RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.qml)
list(FILTER TOVRA_QML EXCLUDE REGEX "^(tests|tools)/")
file(GLOB_RECURSE TOVRA_UI_RESOURCES RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/components/icons/*.svg)
if(TOVRA_WIN_BUILD)
    # No browser engine builds with mingw: the support chat opens in the user's browser, and
    # the web view (which the chat page loads by its address only) is not in the module.
    list(FILTER TOVRA_QML EXCLUDE REGEX "^screens/dash/settings/support/ChatWebView\\.qml$")
    # No Qt Svg source is served for this Qt: the icons ship as PNG files rendered here.
    tovra_raster_images(TOVRA_UI_RESOURCES BASE ${CMAKE_CURRENT_SOURCE_DIR} HEIGHT 128
        DIR ${CMAKE_CURRENT_BINARY_DIR}/raster FILES ${TOVRA_UI_RESOURCES})
    # The views' files, for the distribution's scan of the QML modules they import.
    list(TRANSFORM TOVRA_QML PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE TOVRA_QML_PATHS)
    list(JOIN TOVRA_QML_PATHS "\n" TOVRA_QML_PATHS)
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/tovra-qml-files.txt CONTENT "${TOVRA_QML_PATHS}\n" @ONLY)
    set(TOVRA_UI_QT Qt6::Widgets)
    set(TOVRA_UI_DEFINITIONS TOVRA_NO_WEB_ENGINE TOVRA_RASTER_IMAGES)
else()
    # The chat's web view is linted on its own (tests/CMakeLists.txt): its import reads
    # Debian's QtWebChannel type description, which warns of its own revision numbers, and
    # only a file linted before it that reaches the view hid that until now.
    set_source_files_properties(screens/dash/settings/support/ChatWebView.qml PROPERTIES QT_QML_SKIP_QMLLINT TRUE)
    # The support chat's web view is the only user of the browser engine, and nothing links
    # it: loading its library sets up OpenGL for the whole process (most of the start-up and
    # tens of MB), so the entry point loads it only for a build whose chat can be shown, and
    # the chat page loads its view by address, so its QML import comes in only when the chat
    # is opened.
    set(TOVRA_UI_QT Qt6::Svg Qt6::Widgets)
    set(TOVRA_UI_DEFINITIONS)
endif()
# A later Qt than the native build's gives each subfolder of views a qmldir that imports the
# module; the views import it by name anyway, so both behave alike.
if(QT_KNOWN_POLICY_QTP0004)
    qt_policy(SET QTP0004 NEW)
endif()
qt_add_library(tovra_ui STATIC)
qt_add_qml_module(tovra_ui
    URI Tovra
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/Tovra
    DEPENDENCIES QtQuick
    SOURCES ${TOVRA_UI_SOURCES} ${TOVRA_UI_HEADERS}
    QML_FILES ${TOVRA_QML}
    RESOURCES ${TOVRA_UI_RESOURCES})
target_include_directories(tovra_ui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
if(TOVRA_WIN_BUILD)
    # Qt 6.8's QML compiler turns a delegate's `parent as RouteStack` (a view's own type) into
    # C++ that never matches, so no route's view is made and the window stays empty. The
    # views ship as byte code there; the engine runs them as the native build's do.
    set_target_properties(tovra_ui PROPERTIES QT_QMLCACHEGEN_ARGUMENTS --only-bytecode)
endif()
# The QML compiler writes one C++ file per view, each in a namespace of its own, and each
# pays most of its cost parsing the same QtQml headers: they compile in batches of
# TOVRA_QML_BATCH, which parse them once a batch. What it writes redeclares its functions'
# parameters in nested scopes, which is not ours to mend. Our own sources compile one by one.
get_target_property(TOVRA_UI_ALL_SOURCES tovra_ui SOURCES)
list(FILTER TOVRA_UI_ALL_SOURCES INCLUDE REGEX "/\\.rcc/qmlcache/.*_qml\\.cpp$")
set(TOVRA_QML_BATCH 12)
set(index 0)
foreach(generated IN LISTS TOVRA_UI_ALL_SOURCES)
    math(EXPR batch "${index} / ${TOVRA_QML_BATCH}")
    set_source_files_properties(${generated} PROPERTIES UNITY_GROUP "views_${batch}")
    math(EXPR index "${index} + 1")
endforeach()
set_target_properties(tovra_ui PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP
    UNITY_BUILD_CODE_BEFORE_INCLUDE "#pragma GCC diagnostic ignored \"-Wshadow\"")
# The generated type registration names each header by its file name alone, so header names
# are unique across the module and their folders are on the include path.
set(TOVRA_UI_HEADER_DIRS)
foreach(header IN LISTS TOVRA_UI_HEADERS)
    get_filename_component(dir ${header} DIRECTORY)
    list(APPEND TOVRA_UI_HEADER_DIRS ${dir})
endforeach()
list(REMOVE_DUPLICATES TOVRA_UI_HEADER_DIRS)
target_include_directories(tovra_ui PRIVATE ${TOVRA_UI_HEADER_DIRS})
target_link_libraries(tovra_ui PUBLIC tovra_core Qt6::Qml Qt6::Quick Qt6::QuickControls2 ${TOVRA_UI_QT})
target_compile_definitions(tovra_ui PUBLIC ${TOVRA_UI_DEFINITIONS})
if(NOT TOVRA_WIN_BUILD)
    target_compile_definitions(tovra_ui PRIVATE
        TOVRA_WEBENGINE_LIBRARY="$<TARGET_SONAME_FILE_NAME:Qt6::WebEngineQuick>")
endif()

# The program: the entry point over the module and its plugin. On Windows a desktop program
# (no console window).
qt_add_executable(tovra main.cpp)
target_link_libraries(tovra PRIVATE tovra_ui tovra_uiplugin)
set_target_properties(tovra PROPERTIES WIN32_EXECUTABLE ON)
add_dependencies(tovra tovra_fonts)

# Renders each screen into build/native/screenshots (scripts/screenshots.sh). Every area adds
# its scenes as a file of its own under tools/screenshots/scenes/.
file(GLOB TOVRA_SCENES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tools/screenshots/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tools/screenshots/scenes/*.cpp)
if(TOVRA_WIN_BUILD)
    # The privileged service's stand-in needs Qt's HTTP server, which is not built for Windows.
    list(FILTER TOVRA_SCENES EXCLUDE REGEX "/proxy_settings_scenes\\.cpp$")
endif()
qt_add_executable(tovra_screenshots ${TOVRA_SCENES})
target_include_directories(tovra_screenshots PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tools/screenshots)
if(TOVRA_WIN_BUILD)
    target_link_libraries(tovra_screenshots PRIVATE tovra_ui tovra_uiplugin tovra_win_panel tovra_win_standin_core)
else()
    target_link_libraries(tovra_screenshots PRIVATE tovra_ui tovra_uiplugin tovra_testbed)
endif()
add_dependencies(tovra_screenshots tovra_fonts)


if(TOVRA_WIN_BUILD)
    # The distribution that scripts/package-win.sh lays out from this build: every DLL its
    # programs and DLLs import is in it or part of Windows, and the zip, unpacked into a fresh
    # Wine prefix, starts and reaches the login screen.
    set(TOVRA_DIST ${CMAKE_BINARY_DIR}/dist)
    add_test(NAME tovra_dist_dependencies
             COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/package-win.sh --check ${TOVRA_DIST}/tovra)
    add_test(NAME tovra_dist_fresh_start
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/win/dist/fresh_start.sh
                     ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${TOVRA_DIST}/tovra-${PROJECT_VERSION}-win64.zip
                     ${PROJECT_SOURCE_DIR}/build/native/bin/tovra-panel ${PROJECT_SOURCE_DIR}/build/native/panel-family)
    set_tests_properties(tovra_dist_fresh_start PROPERTIES TIMEOUT 600)

    # What the Windows screens do differently (pictures, the support chat), under Wine; the
    # program finds Qt's DLLs, plugins and QML modules in the dependency prefix. It lives in a
    # folder of its own: beside the engine tests' copy of Qt Core, Qt would take bin/ for its
    # prefix and find no platform plugin there.
    file(GLOB TOVRA_WIN_UI_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/win/ui/*.cpp)
    add_executable(tovra_win_ui_tests tests/support/main.cpp ${TOVRA_WIN_UI_TESTS})
    target_include_directories(tovra_win_ui_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_link_libraries(tovra_win_ui_tests PRIVATE tovra_ui tovra_uiplugin GTest::gtest)
    target_compile_definitions(tovra_win_ui_tests PRIVATE TOVRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    set_target_properties(tovra_win_ui_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/ui-tests)
    tovra_add_gtest(tovra_win_ui_tests)
    set(TOVRA_WIN_UI_PATH)
    foreach(dir ${TOVRA_WIN_DEPS}/qt/bin ${TOVRA_WIN_DEPS}/bin ${TOVRA_MINGW_RUNTIME_DIR} /usr/x86_64-w64-mingw32/lib)
        list(APPEND TOVRA_WIN_UI_PATH "Z:${dir}")
    endforeach()
    list(JOIN TOVRA_WIN_UI_PATH "\\;" TOVRA_WIN_UI_PATH)
    set_tests_properties(tovra_win_ui_tests PROPERTIES ENVIRONMENT "WINEPATH=${TOVRA_WIN_UI_PATH}")
endif()
