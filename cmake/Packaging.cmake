# What `cmake --install` puts where, and the Debian package CPack makes of it
# (scripts/package.sh configures with the prefix /usr and runs it).
#   bin/tarnwick, bin/tarnwick-sim           the program and the simulator
#   lib/<arch>/tarnwick/tarnwick-window.so   the windows (see src/app/window_module.h)
#   lib/<arch>/tarnwick/tarnwick-qr          the QR code reader (see src/app/qr_helper_run.h)
#   share/applications, share/icons          the menu entry and its icon
#   share/doc/tarnwick                       README, copyright, changelog, examples
#   share/man/man1                           the manual pages of both

install(TARGETS tarnwick tarnwick-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tarnwick_qr RUNTIME DESTINATION ${TARNWICK_INSTALL_MODULE_DIR})
if(TARNWICK_WITH_QT)
  install(TARGETS tarnwick_window LIBRARY DESTINATION ${TARNWICK_INSTALL_MODULE_DIR})
  install(FILES packaging/tarnwick.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES packaging/tarnwick.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

set(TARNWICK_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tarnwick)
# Debian keeps changelogs compressed, reproducibly (no name or time in the header).
set(TARNWICK_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(
  OUTPUT ${TARNWICK_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${TARNWICK_CHANGELOG_GZ}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
# The manual pages, compressed the same way.
set(TARNWICK_MAN_PAGES)
foreach(page tarnwick.1 tarnwick-sim.1)
  set(page_gz ${CMAKE_BINARY_DIR}/packaging/${page}.gz)
  add_custom_command(
    OUTPUT ${page_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/man/${page} > ${page_gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/man/${page})
  list(APPEND TARNWICK_MAN_PAGES ${page_gz})
endforeach()
add_custom_target(tarnwick_changelog ALL DEPENDS ${TARNWICK_CHANGELOG_GZ} ${TARNWICK_MAN_PAGES})
install(FILES ${TARNWICK_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md packaging/copyright ${TARNWICK_CHANGELOG_GZ}
        DESTINATION ${TARNWICK_DOC_DIR})
install(FILES packaging/tarnwick.service demo/word.ini DESTINATION ${TARNWICK_DOC_DIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarnwick developers")
set(CPACK_PACKAGE_CONTACT "Tarnwick developers <tarnwick@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "auto-reply bot for the QQ chat service")
# The long description; CPack puts the summary above it and indents it as Debian wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tarnwick signs a bot account in to the QQ chat service by QR code, waits for
its friends' messages and answers each by keyword from the rule file word.ini.
It shows the account's friends and the events in a window, where the rules
can be edited too.

Without a display it runs as a service (tarnwick --headless): the QR code is
drawn in the terminal or journal, and every event is one line of output.

The package also holds tarnwick-sim, a simulator of the service's servers,
for trying the bot without an account.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies from the binaries; libcurl, Duktape and PCRE2's 16-bit library are opened at
# run time (src/http/curl_api.cpp, src/script/duktape_library.cpp,
# src/regex/pcre2_library.cpp), so the binaries do not show them: they are named here, with the CA bundle every https request needs,
# a font with Chinese characters for the window's labels (the two it looks for, see
# src/app/window_font.cpp; without one every label shows as empty boxes) and a colour emoji
# font, without which friends' emoji show as empty boxes in the lists.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libcurl4 (>= 7.88), libduktape207 (>= 2.7), libpcre2-16-0 (>= 10.42), ca-certificates, fonts-wqy-microhei | fonts-noto-cjk, fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
