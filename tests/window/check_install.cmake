# Installs the build into a fresh prefix and checks what the desktop needs of it: the
# program, the desktop entry that makes it the handler of quorin: links, and its icons.
#   cmake -DBUILD=<build folder> -DPREFIX=<scratch prefix> -DAPP_ID=<app id> -P check_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "install failed: ${status}")
endif()

set(entry ${PREFIX}/share/applications/${APP_ID}.desktop)
foreach(path bin/quorin-desktop share/applications/${APP_ID}.desktop
        share/icons/hicolor/32x32/apps/${APP_ID}.png
        share/icons/hicolor/128x128/apps/${APP_ID}.png
        share/icons/hicolor/256x256/apps/${APP_ID}.png)
    if(NOT EXISTS ${PREFIX}/${path})
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()

file(READ ${entry} text)
foreach(line "Exec=quorin-desktop %u" "MimeType=x-scheme-handler/quorin;" "Icon=${APP_ID}" "Name=Quorin")
    string(FIND "${text}" "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the desktop entry lacks \"${line}\"")
    endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
