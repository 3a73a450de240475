# The node record and what turns it into and out of text: the share-link protocols, the
# subscription parser and the core configuration builder, with the logger they write to.
# One library, built the same way for the client (native and Windows), the benchmarks and
# the fuzz targets, so none of them lists these sources by hand. Included from the client's
# CMakeLists, the Windows engine's and the fuzz build's; each brings Qt Core, zlib, OpenSSL
# and nlohmann_json under their usual target names.
set(TOVRA_CLIENT_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(tovra_log STATIC ${TOVRA_CLIENT_DIR}/platform/app_logger.cpp)
target_include_directories(tovra_log PUBLIC ${TOVRA_CLIENT_DIR})
target_link_libraries(tovra_log PUBLIC Qt6::Core ZLIB::ZLIB)
set_target_properties(tovra_log PROPERTIES CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON)

# JSON text in and out, instantiated once (models/json_text.h); the stand-ins link it too.
add_library(tovra_json STATIC ${TOVRA_CLIENT_DIR}/models/json_text.cpp)
target_include_directories(tovra_json PUBLIC ${TOVRA_CLIENT_DIR})
target_link_libraries(tovra_json PUBLIC nlohmann_json::nlohmann_json)
set_target_properties(tovra_json PROPERTIES CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON)

file(GLOB TOVRA_NODES_SOURCES CONFIGURE_DEPENDS ${TOVRA_CLIENT_DIR}/services/singbox/protocols/*.cpp)
list(APPEND TOVRA_NODES_SOURCES
    ${TOVRA_CLIENT_DIR}/models/node_record.cpp
    ${TOVRA_CLIENT_DIR}/models/node_text.cpp
    ${TOVRA_CLIENT_DIR}/models/json_readers.cpp
    ${TOVRA_CLIENT_DIR}/services/singbox/subscription_parser.cpp
    ${TOVRA_CLIENT_DIR}/services/singbox/singbox_config_builder.cpp
    ${TOVRA_CLIENT_DIR}/services/singbox/clash_secret.cpp)
add_library(tovra_nodes STATIC ${TOVRA_NODES_SOURCES})
target_include_directories(tovra_nodes PUBLIC ${TOVRA_CLIENT_DIR})
target_link_libraries(tovra_nodes PUBLIC tovra_log tovra_json Qt6::Core OpenSSL::Crypto nlohmann_json::nlohmann_json)
set_target_properties(tovra_nodes PROPERTIES CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON)
# The client's own library leaves these to the two above.
list(APPEND TOVRA_NODES_SOURCES ${TOVRA_CLIENT_DIR}/platform/app_logger.cpp
    ${TOVRA_CLIENT_DIR}/models/json_text.cpp)
