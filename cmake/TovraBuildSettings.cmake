# The client's build settings, shared by the native and the Windows builds.
set(TOVRA_WHITELABEL "${PROJECT_SOURCE_DIR}/client/whitelabel/default.json" CACHE FILEPATH
    "White-label settings file compiled into the client")
set(TOVRA_OBFUSCATION_TABLE "" CACHE STRING "16-byte table (32 hex digits) of the settings obfuscation")
set(TOVRA_API_SECRET "" CACHE STRING "Envelope password for panel bodies and candidate lists")
set(TOVRA_RULESET_BASE_URL "https://raw.githubusercontent.com/SagerNet" CACHE STRING
    "HTTPS folder below which the core's rule sets are downloaded (sing-geoip/..., sing-geosite/...)")
option(TOVRA_DEVELOPMENT_BUILD "Also run a core found below the current folder (development trees)" OFF)
if(NOT TOVRA_OBFUSCATION_TABLE MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "TOVRA_OBFUSCATION_TABLE must be 32 hex digits")
endif()

