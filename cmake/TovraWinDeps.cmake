# The Windows client's dependencies from scripts/win-deps.sh's "screens" set: Qt 6.8.2 with
# Qt Quick, QCoro and OpenSSL cross-built for Windows, and the host tools of the same Qt.
# Found at the top of the tree, so the engine's folder and the screens' folder share them.
# Qt's DLLs use the shared MinGW runtime; a program linking them must use the same one, so
# the toolchain's static runtime is not taken for them (the DLLs are copied beside them).
set(CMAKE_EXE_LINKER_FLAGS "")
# Qt is compiled with GCC's stack protector, whose checks live in libssp; its static parts
# (the Windows entry point of a desktop program) need it on every link, as its DLLs import it.
string(APPEND CMAKE_C_STANDARD_LIBRARIES " -lssp")
string(APPEND CMAKE_CXX_STANDARD_LIBRARIES " -lssp")

set(TOVRA_WIN_DEPS ${TOVRA_WIN_DEPS_PREFIX})
list(PREPEND CMAKE_FIND_ROOT_PATH ${TOVRA_WIN_DEPS} ${TOVRA_WIN_DEPS}/qt)
list(PREPEND CMAKE_PREFIX_PATH ${TOVRA_WIN_DEPS}/qt ${TOVRA_WIN_DEPS})
set(Qt6_DIR ${TOVRA_WIN_DEPS}/qt/lib/cmake/Qt6)
set(QCoro6_DIR ${TOVRA_WIN_DEPS}/qt/lib/cmake/QCoro6)
set(QT_HOST_PATH ${TOVRA_WIN_DEPS}/host)
set(QT_HOST_PATH_CMAKE_DIR ${TOVRA_WIN_DEPS}/host/lib/cmake)
find_package(Qt6 6.8 REQUIRED COMPONENTS Core Gui Network Concurrent Widgets Qml Quick QuickControls2)
find_package(QCoro6 REQUIRED COMPONENTS Core Network)
set(OPENSSL_ROOT_DIR ${TOVRA_WIN_DEPS})
set(OPENSSL_USE_STATIC_LIBS OFF)
find_package(OpenSSL 3 REQUIRED)
qt_standard_project_setup()
# The MinGW runtime DLLs that the programs linked with Qt load.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
    OUTPUT_VARIABLE TOVRA_LIBSTDCXX OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
    OUTPUT_VARIABLE TOVRA_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(TOVRA_MINGW_RUNTIME_DIR ${TOVRA_LIBSTDCXX} DIRECTORY)
# zlib: the copy bundled in Qt Core, which exports it with a z_ prefix.
add_library(tovra_win_zlib INTERFACE)
target_link_libraries(tovra_win_zlib INTERFACE Qt6::Core Qt6::ZlibPrivate)
add_library(ZLIB::ZLIB ALIAS tovra_win_zlib)
# nlohmann_json: its headers alone. Debian's target adds /usr/include, which would hand the
# host's C library headers to mingw.
set(TOVRA_NLOHMANN_INCLUDE ${CMAKE_BINARY_DIR}/nlohmann-include)
file(COPY /usr/include/nlohmann DESTINATION ${TOVRA_NLOHMANN_INCLUDE})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${TOVRA_NLOHMANN_INCLUDE})

# SVG pictures as PNG files rendered on this machine at build time (rsvg-convert), for a
# build without Qt Svg: `height` pixels high, the width following the picture. Each output
# keeps the source's path below `base` with .png, as its resource alias, in `out`.
function(tovra_raster_images out)
    cmake_parse_arguments(R "" "BASE;HEIGHT;DIR" "FILES" ${ARGN})
    find_program(TOVRA_RSVG_CONVERT rsvg-convert REQUIRED)
    set(result)
    foreach(svg IN LISTS R_FILES)
        get_filename_component(abs ${svg} ABSOLUTE BASE_DIR ${R_BASE})
        file(RELATIVE_PATH rel ${R_BASE} ${abs})
        string(REGEX REPLACE "\\.svg$" ".png" rel ${rel})
        set(png ${R_DIR}/${rel})
        get_filename_component(png_dir ${png} DIRECTORY)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${png_dir}
            COMMAND ${TOVRA_RSVG_CONVERT} --height ${R_HEIGHT} --keep-aspect-ratio --format png
                    --output ${png} ${abs}
            DEPENDS ${abs}
            VERBATIM)
        set_source_files_properties(${png} PROPERTIES QT_RESOURCE_ALIAS ${rel} GENERATED TRUE)
        list(APPEND result ${png})
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()
