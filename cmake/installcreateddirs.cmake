# SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
# SPDX-License-Identifier: MIT
# Part of the install script, run before its first rule (AUDIOCAPTURE_BINARY_DIR names the build
# tree). Notes in <build>/install_created_dirs.txt every directory that the install rules are
# about to create, so that the uninstall target removes exactly those again and never one that
# was there before (/usr/local/bin, say). The rules' destinations are read from the generated
# install scripts themselves, so rules added anywhere in the tree are covered.
set(_record ${AUDIOCAPTURE_BINARY_DIR}/install_created_dirs.txt)
set(_created)
if(EXISTS ${_record})
    # Earlier installs' directories that still exist were created by those installs.
    file(STRINGS ${_record} _earlier)
    foreach(_dir IN LISTS _earlier)
        if(IS_DIRECTORY "${_dir}")
            list(APPEND _created "${_dir}")
        endif()
    endforeach()
endif()

file(GLOB_RECURSE _scripts ${AUDIOCAPTURE_BINARY_DIR}/cmake_install.cmake)
foreach(_script IN LISTS _scripts)
    file(STRINGS ${_script} _lines REGEX "file\\(INSTALL DESTINATION \"")
    foreach(_line IN LISTS _lines)
        string(REGEX REPLACE ".*file\\(INSTALL DESTINATION \"([^\"]*)\".*" "\\1" _dest "${_line}")
        # The destination is written with ${CMAKE_INSTALL_PREFIX} in it; staged, DESTDIR comes
        # in front, as the install rules themselves put it.
        string(CONFIGURE "${_dest}" _dest)
        if(DEFINED ENV{DESTDIR} AND NOT "$ENV{DESTDIR}" STREQUAL "")
            set(_dest "$ENV{DESTDIR}${_dest}")
        endif()
        cmake_path(NORMAL_PATH _dest)
        string(REGEX REPLACE "/+$" "" _dest "${_dest}")
        while(NOT _dest STREQUAL "" AND NOT EXISTS "${_dest}")
            list(APPEND _created "${_dest}")
            cmake_path(GET _dest PARENT_PATH _dest)
        endwhile()
    endforeach()
endforeach()

list(REMOVE_DUPLICATES _created)
list(JOIN _created "\n" _text)
file(WRITE ${_record} "${_text}\n")
