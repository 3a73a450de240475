# The UI fonts that ship beside the client in assets/fonts/: the CJK sans family in its
# regular and bold faces (semi-bold text takes the bold face, the family has no 600 weight).
# They come from Debian's fonts-noto-cjk, since a Windows machine has no such fonts of its
# own; the client registers every file of that folder at start.
set(TOVRA_FONT_FILES
    /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
    /usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc
    CACHE STRING "Font files shipped in assets/fonts/ beside the client")
# Where the build lays them out: assets/fonts/ beside the programs, as in the shipped folder.
set(TOVRA_FONTS_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/assets/fonts)

set(_tovra_font_outputs)
foreach(font IN LISTS TOVRA_FONT_FILES)
    if(NOT EXISTS ${font})
        message(FATAL_ERROR "UI font ${font} is missing (scripts/install-deps.sh installs fonts-noto-cjk)")
    endif()
    get_filename_component(name ${font} NAME)
    add_custom_command(OUTPUT ${TOVRA_FONTS_DIR}/${name}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVRA_FONTS_DIR}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${font} ${TOVRA_FONTS_DIR}/${name}
        DEPENDS ${font}
        COMMENT "Shipping UI font ${name}"
        VERBATIM)
    list(APPEND _tovra_font_outputs ${TOVRA_FONTS_DIR}/${name})
endforeach()
add_custom_target(tovra_fonts ALL DEPENDS ${_tovra_font_outputs})
