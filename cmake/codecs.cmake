# SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
# SPDX-License-Identifier: MIT
# The compressed formats, one option each, so that a distribution can leave out a codec whose
# library it does not ship: a codec left out is simply not offered (not listed by the encoder
# and container controls, refused by the recorder like any unknown codec). WAV and raw need no
# library and are always there.
#
# For each codec NAME this defines the option AUDIOCAPTURE_NAME (ON by default: a missing
# library stops the configure with the package to install, rather than a quietly smaller
# plugin), the imported target AudioCapture::NAME with its libraries, and
# AUDIOCAPTURE_CODEC_DEFINITIONS, the compile definitions (AUDIOCAPTURE_WITH_NAME=0 or 1) that
# the session library hands on to everything that links it.
find_package(PkgConfig REQUIRED)

set(AUDIOCAPTURE_CODEC_DEFINITIONS "")
set(AUDIOCAPTURE_CODECS_ENABLED "")
set(_formats WAV raw)

# audiocapture_codec(NAME "what it records" "Debian packages" pkg-config modules...)
function(audiocapture_codec name what packages)
    option(AUDIOCAPTURE_${name} "Record ${what} (needs ${ARGN})" ON)
    if(AUDIOCAPTURE_${name})
        pkg_check_modules(AUDIOCAPTURE_${name}_LIBS QUIET IMPORTED_TARGET GLOBAL ${ARGN})
        if(NOT AUDIOCAPTURE_${name}_LIBS_FOUND)
            message(FATAL_ERROR
                "AUDIOCAPTURE_${name} records ${what} and needs the pkg-config modules ${ARGN} "
                "(Debian: ${packages}). Install them, or configure with "
                "-DAUDIOCAPTURE_${name}=OFF to build without ${what}.")
        endif()
        add_library(AudioCapture::${name} ALIAS PkgConfig::AUDIOCAPTURE_${name}_LIBS)
        set(enabled 1)
        set(AUDIOCAPTURE_CODECS_ENABLED ${AUDIOCAPTURE_CODECS_ENABLED} ${name} PARENT_SCOPE)
        set(_formats ${_formats} ${what} PARENT_SCOPE)
    else()
        set(enabled 0)
    endif()
    set(AUDIOCAPTURE_CODEC_DEFINITIONS ${AUDIOCAPTURE_CODEC_DEFINITIONS}
        AUDIOCAPTURE_WITH_${name}=${enabled} PARENT_SCOPE)
endfunction()

audiocapture_codec(FLAC "FLAC" "libflac-dev" flac)
# libopusenc writes the Ogg pages itself; libsoxr brings other rates to Opus's 48 kHz.
audiocapture_codec(OPUS "Ogg Opus" "libopusenc-dev libsoxr-dev" libopusenc soxr)
audiocapture_codec(VORBIS "Ogg Vorbis" "libvorbis-dev libogg-dev" vorbisenc vorbis ogg)
audiocapture_codec(MP3 "MP3" "libmp3lame-dev" lame)

string(REPLACE ";" ", " _formats "${_formats}")
message(STATUS "Recording formats: ${_formats}")
