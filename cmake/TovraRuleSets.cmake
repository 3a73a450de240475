# The two rule sets the client ships beside the core, in the core's compiled format, made at
# build time by the maker of client/tools/rule_sets: "geoip-cn" from the country ranges of
# Debian's IP-to-country database (geoip-database), "geosite-cn" from the domain list the
# project keeps. The native build and the Windows build make them alike, so every test of
# either reads the files an install ships.
set(TOVRA_GEOIP_DATABASE /usr/share/GeoIP/GeoIP.dat CACHE FILEPATH "IPv4 country database (geoip-database)")
set(TOVRA_GEOIP6_DATABASE /usr/share/GeoIP/GeoIPv6.dat CACHE FILEPATH "IPv6 country database (geoip-database)")
set(TOVRA_GEOSITE_LIST ${PROJECT_SOURCE_DIR}/assets/singbox/geosite-cn.txt)

# maker: a target of this build or a program built for this machine. Sets
# TOVRA_RULE_SET_DIR and TOVRA_RULE_SET_FILES; target tovra_rule_sets makes the files.
function(tovra_make_rule_sets maker)
    set(dir ${CMAKE_BINARY_DIR}/assets/singbox)
    set(files ${dir}/geoip-cn.srs ${dir}/geosite-cn.srs)
    set(TOVRA_RULE_SET_DIR ${dir} CACHE INTERNAL "Folder of the built rule sets")
    set(TOVRA_RULE_SET_FILES ${files} CACHE INTERNAL "The built rule sets")
    add_custom_command(OUTPUT ${files}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${maker} --geoip ${TOVRA_GEOIP_DATABASE} --geoip6 ${TOVRA_GEOIP6_DATABASE} --country CN
                --domains ${TOVRA_GEOSITE_LIST} --geoip-out ${dir}/geoip-cn.srs --geosite-out ${dir}/geosite-cn.srs
        DEPENDS ${maker} ${TOVRA_GEOIP_DATABASE} ${TOVRA_GEOIP6_DATABASE} ${TOVRA_GEOSITE_LIST}
        COMMENT "Making the shipped rule sets"
        VERBATIM)
    add_custom_target(tovra_rule_sets ALL DEPENDS ${files})
endfunction()
