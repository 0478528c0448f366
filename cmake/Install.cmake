# What `cmake --install` puts where, the manual pages, and the Debian package.
#
# The programs, their manual pages (made by help2man from each program's
# --help, so they never drift from it), the desktop entry and icon of the
# wizard (app/CMakeLists.txt), and the user's documents. `installable` builds
# just what is installed, so that making the package does not build the tests:
#   cmake --build build --target installable && (cd build && cpack -G DEB)
include(GNUInstallDirs)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(QOR_PROGRAMS qorxfer qorlinesim stellix-receiver-sim)
if(TARGET qorterm)
  list(APPEND QOR_PROGRAMS qorterm)
endif()
if(TARGET stellixup)
  list(APPEND QOR_PROGRAMS stellixup)
endif()
install(TARGETS ${QOR_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
add_custom_target(installable DEPENDS ${QOR_PROGRAMS})

# The NAME line of each manual page.
set(QOR_MANUAL_NAME_stellixup "restore the firmware of a Stellix M9 receiver over RS-232")
set(QOR_MANUAL_NAME_qorxfer "send or receive files over a serial port")
set(QOR_MANUAL_NAME_qorterm "a terminal on a serial port")
set(QOR_MANUAL_NAME_qorlinesim "a simulated serial line between two programs")
set(QOR_MANUAL_NAME_stellix-receiver-sim "a simulated Stellix M9 boot loader on a serial line")

# A sanitizer build would only run its programs once more to make pages no
# one installs.
find_program(HELP2MAN help2man)
if(HELP2MAN AND QOR_SANITIZE STREQUAL "" AND NOT QOR_FUZZ)
  set(manual_dir ${PROJECT_BINARY_DIR}/man)
  set(manuals)
  foreach(program ${QOR_PROGRAMS})
    set(help_option --help)
    if(program STREQUAL "qorxfer")
      set(help_option --help-all)  # every command's options on one page
    endif()
    set(manual ${manual_dir}/${program}.1)
    add_custom_command(OUTPUT ${manual}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${manual_dir}
      COMMAND ${HELP2MAN} --no-info --section=1 --help-option=${help_option}
              "--name=${QOR_MANUAL_NAME_${program}}" --source=StellixUp
              --output=${manual} $<TARGET_FILE:${program}>
      COMMAND gzip -9nf ${manual}
      DEPENDS ${program}
      COMMENT "Making the manual page of ${program}"
      VERBATIM)
    list(APPEND manuals ${manual}.gz)
  endforeach()
  add_custom_target(manuals ALL DEPENDS ${manuals})
  add_dependencies(installable manuals)
  install(FILES ${manuals} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
elseif(NOT HELP2MAN)
  message(STATUS "help2man not found: no manual pages (scripts/setup.sh installs it)")
endif()

# The user's documents, laid out as in the tree so that the README's links hold,
# where Debian keeps a package's documents.
set(QOR_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/stellixup)
install(FILES README.md DESTINATION ${QOR_DOC_DIR})
install(FILES docs/USER-GUIDE.md docs/USER-GUIDE.en.md docs/BUILDING.md docs/ARCHITECTURE.md
              docs/PERFORMANCE.md
        DESTINATION ${QOR_DOC_DIR}/docs)
# The pictures they show: the README's four and the guides' (not the 2x sets).
install(DIRECTORY docs/screenshots DESTINATION ${QOR_DOC_DIR}/docs
        FILES_MATCHING PATTERN "wizard_page*.png" PATTERN "*-1x/*.png"
        PATTERN "*-2x" EXCLUDE)

set(CPACK_PACKAGE_NAME stellixup)
set(CPACK_PACKAGE_VENDOR StellixUp)
set(CPACK_PACKAGE_CONTACT "StellixUp developers <stellixup@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "firmware recovery for the Stellix M9 satellite receiver over RS-232")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "StellixUp brings a Stellix M9 satellite receiver with broken firmware back to\n"
  "life over an RS-232 line: a wizard window (or a console run) that wakes the\n"
  "receiver's boot loader, uploads the kernel or root file system image with\n"
  "Kermit and follows the flash. With qorxfer (Kermit, Xmodem, Ymodem, Zmodem and\n"
  "ASCII transfers), qorterm (a serial terminal), qorlinesim and\n"
  "stellix-receiver-sim (a simulated line and receiver). Serial ports need\n"
  "membership of their group, usually dialout.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# Qt 6, libjpeg and the C++ runtime from the programs' own links; Qt's
# platform plugins come with libqt6gui6. The window draws with Liberation
# Sans, and with Tahoma where Wine's fonts are there; Qt's own buttons speak
# Russian with Qt's translations.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine, qt6-translations-l10n")
set(CPACK_GENERATOR DEB)
include(CPack)
