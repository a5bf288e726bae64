# SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
# SPDX-License-Identifier: MIT
# Part of the install script, run after its last rule. Qt searches its own plugin directory
# (AUDIOCAPTURE_QT_OWN_PLUGIN_DIR) and the directories in QT_PLUGIN_PATH: where the plugins went
# elsewhere, say how applications find them.
set(_dir "${AUDIOCAPTURE_QT_PLUGIN_DIR}")
if(NOT IS_ABSOLUTE "${_dir}")
    set(_dir "${CMAKE_INSTALL_PREFIX}/${_dir}")
endif()
cmake_path(NORMAL_PATH _dir)
string(REGEX REPLACE "/+$" "" _dir "${_dir}")
if(NOT _dir STREQUAL AUDIOCAPTURE_QT_OWN_PLUGIN_DIR)
    message(STATUS "The plugins are in ${_dir}, outside Qt's own ${AUDIOCAPTURE_QT_OWN_PLUGIN_DIR}. "
                   "Qt applications find them with:\n"
                   "  export QT_PLUGIN_PATH=${_dir}\${QT_PLUGIN_PATH:+:\$QT_PLUGIN_PATH}")
endif()
