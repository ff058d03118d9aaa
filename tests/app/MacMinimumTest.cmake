# cmake -DZUZ_MODULE=<MacMinimum.cmake> -P MacMinimumTest.cmake: the oldest macOS for each Qt, and the
# refusal of a deployment target that Qt does not support (with -DZUZ_QT=... -DZUZ_TARGET=...).
include(${ZUZ_MODULE})
if(DEFINED ZUZ_QT)
    zuz_require_macos(${ZUZ_QT} ${ZUZ_TARGET})
    return()
endif()
foreach(case "6.4.2;11.0" "6.5.0;11.0" "6.7.3;11.0" "6.8.0;12.0" "6.9.1;12.0" "6.10.0;13.0"
             "6.10.2;13.0" "6.11.0;13.0")
    list(GET case 0 qt)
    list(GET case 1 expected)
    zuz_macos_minimum(${qt} minimum)
    if(NOT minimum STREQUAL expected)
        message(FATAL_ERROR "Qt ${qt}: macOS ${minimum}, expected ${expected}")
    endif()
endforeach()
# Targets at or above what Qt needs pass.
zuz_require_macos(6.8.2 12.0)
zuz_require_macos(6.8.2 14.0)
zuz_require_macos(6.5.3 11.0)
