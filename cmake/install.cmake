# Installing on Linux (`cmake --install`) and the Debian package (`cpack`).
#
# The window programs of every variant (FLASH_VARIANTS), their console twins
# and radio-sim go to bin/, each window program with a desktop entry (its name
# is the window's title, from the profile: cmake/profile.cmake) and an icon
# drawn by tools/icon. An installed program cannot write beside itself, so it
# keeps its settings file in the user's configuration folder
# (platform/posix_settingsfile.cpp).
include(GNUInstallDirs)

set(_programs radio-sim)
set(_windows)
set(_consoles)
foreach(v ${FLASH_VARIANTS})
  list(APPEND _programs flash-run-${v})
  list(APPEND _consoles flash-run-${v})
  if(TARGET flash-${v})
    list(APPEND _programs flash-${v})
    list(APPEND _windows flash-${v})
  endif()
endforeach()
install(TARGETS ${_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

find_package(Python3 COMPONENTS Interpreter)
foreach(v ${FLASH_VARIANTS})
  if(NOT TARGET flash-${v})
    continue()
  endif()
  # The menu shows the program's own title, the one its window shows.
  flash_configure_from_profile(${v} ${CMAKE_SOURCE_DIR}/cmake/flash.desktop.in ${CMAKE_BINARY_DIR}/flash-${v}.desktop)
  add_custom_target(flash-${v}-desktop ALL DEPENDS ${CMAKE_BINARY_DIR}/flash-${v}.desktop)
  install(FILES ${CMAKE_BINARY_DIR}/flash-${v}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  if(Python3_FOUND)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/icons/flash-${v}.png
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons
                       COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/icon/make_icon.py
                               ${CMAKE_BINARY_DIR}/icons/flash-${v}.png ${v}
                       DEPENDS ${CMAKE_SOURCE_DIR}/tools/icon/make_icon.py)
    add_custom_target(flash-${v}-icon ALL DEPENDS ${CMAKE_BINARY_DIR}/icons/flash-${v}.png)
    install(FILES ${CMAKE_BINARY_DIR}/icons/flash-${v}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)
  endif()
endforeach()
# The udev rule that keeps ModemManager away from the common USB serial
# adapters (cmake/udev/). udev reads it from /usr/lib/udev/rules.d, where the
# package (prefix /usr) puts it; a `cmake --install` elsewhere leaves it unread.
install(FILES ${CMAKE_SOURCE_DIR}/cmake/udev/70-flash-serial.rules DESTINATION lib/udev/rules.d)
# The README and what it links to keep their places relative to each other,
# so that every link of the installed README leads somewhere.
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/tools/radio-sim/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/tools/radio-sim)
install(FILES ${CMAKE_SOURCE_DIR}/docs/benchmarks.md ${CMAKE_SOURCE_DIR}/docs/hardening.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/img/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs/img)
include(${CMAKE_SOURCE_DIR}/cmake/manpages.cmake)

# The Debian package: `cpack` in the build folder makes flash_<version>_<arch>.deb.
# Its library dependencies come from dpkg-shlibdeps (packages dpkg-dev and file).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME flash)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "flash developers")
set(CPACK_PACKAGE_CONTACT "flash developers <flash@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "writes firmware into two-way radio transceivers over a serial port")
string(REPLACE ";" ", " _windows "${_windows}")
string(REPLACE ";" ", " _consoles "${_consoles}")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "The window programs (${_windows}) and their console twins\n"
       "(${_consoles}) each carry the firmware of one variant and\n"
       "write it into one transceiver after another over a serial port, a USB\n"
       "programming cable or a network serial port. radio-sim, a simulated\n"
       "transceiver on a pseudo-terminal, lets the tool be tried without a radio.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
