# The oldest macOS the program runs on follows the Qt it is built with: Qt 6.5 to 6.7 need macOS
# 11, Qt 6.8 and 6.9 need 12, Qt 6.10 needs 13. The program itself needs 11, so an older Qt does
# not lower it.

# Sets `out` to the oldest macOS (as "MAJOR.0") that `qt_version` and the program both run on.
function(zuz_macos_minimum qt_version out)
    if(qt_version VERSION_GREATER_EQUAL 6.10)
        set(minimum 13.0)
    elseif(qt_version VERSION_GREATER_EQUAL 6.8)
        set(minimum 12.0)
    else()
        set(minimum 11.0)
    endif()
    set(${out} ${minimum} PARENT_SCOPE)
endfunction()

# Fails the configuration when `target` (a deployment target someone chose) is older than what
# `qt_version` needs.
function(zuz_require_macos qt_version target)
    zuz_macos_minimum(${qt_version} minimum)
    if(target VERSION_LESS minimum AND minimum VERSION_EQUAL 11.0)
        message(FATAL_ERROR
            "The program needs macOS 11.0 or later, but the deployment target is ${target} "
            "(CMAKE_OSX_DEPLOYMENT_TARGET or MACOSX_DEPLOYMENT_TARGET).")
    elseif(target VERSION_LESS minimum)
        message(FATAL_ERROR
            "Qt ${qt_version} needs macOS ${minimum} or later, but the deployment target is "
            "${target} (CMAKE_OSX_DEPLOYMENT_TARGET or MACOSX_DEPLOYMENT_TARGET). Raise it to "
            "${minimum}, or build with a Qt that supports macOS ${target} (Qt 6.5 to 6.7 for "
            "macOS 11, Qt 6.8 or 6.9 for macOS 12).")
    endif()
endfunction()
