# Release packages: a ZIP for Windows, a .deb (with its -dbgsym .ddeb) and a tarball
# for Linux. Everything versioned here comes from project().

# The one name a distributor changes: the Maintainer field of the .deb.
set(UPDATER_MAINTAINER "The Updater developers <updater@example.com>" CACHE STRING
    "Package maintainer, as \"Name <address>\"")
if(NOT UPDATER_MAINTAINER MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "UPDATER_MAINTAINER must read \"Name <address>\", not \"${UPDATER_MAINTAINER}\"")
endif()

# The licence's holder line ("Copyright (c) 2026 The Updater developers") and its text.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE upd_license)
if(NOT upd_license MATCHES "Copyright \\(c\\) ([0-9]+) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no \"Copyright (c) YEAR HOLDER\" line followed by the licence text")
endif()
set(UPDATER_COPYRIGHT_YEAR ${CMAKE_MATCH_1})
set(UPDATER_COPYRIGHT_HOLDER ${CMAKE_MATCH_2})
set(upd_license_text ${CMAKE_MATCH_3})

set(upd_pkg_dir ${PROJECT_BINARY_DIR}/packaging)

install(FILES docs/Updater.ini.example DESTINATION ${UPDATER_DOC_DIR} RENAME Updater.ini)
# The guide links the run record's description and schema beside it. The README is the
# user's (packaging/README.md), not the source tree's.
install(FILES docs/user-guide.md docs/run-record.md docs/run-record.schema.json packaging/README.md
        DESTINATION ${UPDATER_DOC_DIR})

if(WIN32)
  # Version resources: one template, one generated .rc per program.
  enable_language(RC)
  string(REPLACE "." "," upd_rc_version "${PROJECT_VERSION}")
  string(REGEX MATCHALL "," upd_commas "${upd_rc_version}")
  list(LENGTH upd_commas upd_comma_count)
  foreach(i RANGE ${upd_comma_count} 2)
    string(APPEND upd_rc_version ",0")
  endforeach()
  function(upd_version_resource target file_name description)
    set(UPD_RC_FILE_NAME ${file_name})
    set(UPD_RC_DESCRIPTION ${description})
    set(UPD_RC_VERSION ${upd_rc_version})
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in
                   ${upd_pkg_dir}/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${upd_pkg_dir}/${target}.rc)
  endfunction()
  upd_version_resource(updater Updater.exe "Firmware updater for video converter cards")
  upd_version_resource(updater-station updater-station.exe "Updates a bench of video converter cards at once")

  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  install(FILES packaging/windows/CP210xRuntime.txt DESTINATION .)
else()
  find_program(SCDOC scdoc REQUIRED)
  find_program(GZIP gzip REQUIRED)

  # Manual pages, from scdoc sources, without hyphenation so that option names stay
  # whole (and searchable) on screen.
  function(upd_manual_page name)
    set(src ${upd_pkg_dir}/man/${name}.1.scd)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/man/${name}.1.scd ${src} @ONLY)
    set(out ${upd_pkg_dir}/man/${name}.1.gz)
    add_custom_command(
      OUTPUT ${out}
      COMMAND sh -c "'${SCDOC}' < '${src}' | sed '/^\\.TH /a .nh' | '${GZIP}' -9n > '${out}'"
      DEPENDS ${src} ${PROJECT_SOURCE_DIR}/packaging/man/${name}.1.scd
      COMMENT "Manual page ${name}(1)"
      VERBATIM)
    add_custom_target(man_${name} ALL DEPENDS ${out})
    install(FILES ${out} DESTINATION share/man/man1)
  endfunction()
  upd_manual_page(updater)
  upd_manual_page(cardsim)
  upd_manual_page(updater-station)

  # Debian's machine-readable copyright, with the text of LICENSE: paragraphs become
  # lines indented by one space, empty lines " .".
  string(REGEX REPLACE "\n\n" "\n.\n" upd_dep5 "${upd_license_text}")
  string(REGEX REPLACE "\n" "\n " upd_dep5 "${upd_dep5}")
  file(WRITE ${upd_pkg_dir}/copyright.new
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: updater\n"
       "\n"
       "Files: *\n"
       "Copyright: ${UPDATER_COPYRIGHT_YEAR} ${UPDATER_COPYRIGHT_HOLDER}\n"
       "License: Expat\n"
       "Comment: The MIT licence, as in the source tree's LICENSE.\n"
       "\n"
       "License: Expat\n"
       " ${upd_dep5}\n")
  configure_file(${upd_pkg_dir}/copyright.new ${upd_pkg_dir}/copyright COPYONLY)
  install(FILES ${upd_pkg_dir}/copyright DESTINATION ${UPDATER_DOC_DIR})

  add_custom_command(
    OUTPUT ${upd_pkg_dir}/changelog.gz
    COMMAND sh -c "'${GZIP}' -9n < '${PROJECT_SOURCE_DIR}/packaging/changelog' > '${upd_pkg_dir}/changelog.gz'"
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
    VERBATIM)
  add_custom_target(package_changelog ALL DEPENDS ${upd_pkg_dir}/changelog.gz)
  install(FILES ${upd_pkg_dir}/changelog.gz DESTINATION ${UPDATER_DOC_DIR})

  if(EXISTS ${PROJECT_SOURCE_DIR}/packaging/udev/60-cp210x-updater.rules)
    install(FILES packaging/udev/60-cp210x-updater.rules DESTINATION lib/udev/rules.d)
  endif()
endif()

set(CPACK_PACKAGE_NAME "updater")
set(CPACK_PACKAGE_VENDOR "${UPDATER_COPYRIGHT_HOLDER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware updater for video converter cards behind a CP210x bridge")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${UPDATER_MAINTAINER}")
if(WIN32)
  set(CPACK_GENERATOR "ZIP")
  set(CPACK_PACKAGE_FILE_NAME "Updater-${PROJECT_VERSION}-win64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_PACKAGE_FILE_NAME "updater-${PROJECT_VERSION}-linux-amd64")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${UPDATER_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[
updater checks and updates the firmware of HDMI, DVI, SDI and 3G-SDI converter
cards attached through a Silicon Labs CP210x USB-to-UART bridge: the
microcontroller's flash (from its boot ROM when the flash is blank), the FPGA
bitstream, the EDID and the flash of two VXP video processors, each when the
package's Updater.ini brings a newer version. Service commands verify a VXP
flash, show a VXP status report, load a gamma table and play a script of card
commands.

The package also holds cardsim, a simulated card for rehearsing updates without
hardware, and a udev rule that lets the dialout group drive the bridge's GPIO
lines. A user who is not root must be in the group dialout (sudo usermod -aG
dialout USER, then log in again) and plug the card in again after installing,
so that the rule applies to it.]=])  # CPack puts the summary above it
  # The .deb's binaries are stripped by CPack, their debug symbols going to the
  # -dbgsym .ddeb; the tarball (and the ZIP) has no such place and ships them stripped.
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/fix-ddeb.cmake)
endif()
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack-per-generator.cmake)
include(CPack)
