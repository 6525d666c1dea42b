# libltc, as quorel::ltc: through pkg-config where there is one (Linux), else by a plain search
# (a Windows build points CMAKE_PREFIX_PATH at its libltc).
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
    pkg_check_modules(LTC QUIET IMPORTED_TARGET GLOBAL ltc)
endif()

if(TARGET PkgConfig::LTC)
    add_library(quorel::ltc ALIAS PkgConfig::LTC)
else()
    find_path(LTC_INCLUDE_DIR ltc.h)
    find_library(LTC_LIBRARY NAMES ltc libltc)
    if(NOT LTC_INCLUDE_DIR OR NOT LTC_LIBRARY)
        message(FATAL_ERROR "libltc not found (on Debian: apt-get install libltc-dev)")
    endif()
    add_library(quorel_ltc UNKNOWN IMPORTED GLOBAL)
    set_target_properties(quorel_ltc PROPERTIES
        IMPORTED_LOCATION "${LTC_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${LTC_INCLUDE_DIR}")
    add_library(quorel::ltc ALIAS quorel_ltc)
endif()
