# Installing and packaging. The player and its engine go into one private folder, since the
# engine is loaded from the folder of the executable's resolved path; bin/ holds a relative
# link to the player. Then the desktop entry, the icon and the metainfo under share/.
# `cpack -G DEB` in the build folder makes the Debian package.
set(PELORIN_PRIVATE_DIR lib/pelorin-player)
install(TARGETS pelorin-player RUNTIME DESTINATION ${PELORIN_PRIVATE_DIR})
install(TARGETS pelorin-engine LIBRARY DESTINATION ${PELORIN_PRIVATE_DIR})
# The engine's own libVLC decoder module, in the folder the engine names to libVLC.
if(TARGET pelorin_decoder_plugin)
  install(TARGETS pelorin_decoder_plugin LIBRARY DESTINATION ${PELORIN_PRIVATE_DIR}/vlc-plugins)
endif()

# The link is made in the build folder and installed as a link (relative: it works under
# any prefix and in an unpacked package).
set(PELORIN_LINK_DIR ${CMAKE_BINARY_DIR}/install-link)
file(MAKE_DIRECTORY ${PELORIN_LINK_DIR})
file(CREATE_LINK ../${PELORIN_PRIVATE_DIR}/pelorin-player ${PELORIN_LINK_DIR}/pelorin-player
  SYMBOLIC)
install(FILES ${PELORIN_LINK_DIR}/pelorin-player DESTINATION bin)

set(PELORIN_DESKTOP_DIR ${CMAKE_SOURCE_DIR}/resources/desktop)
install(FILES ${PELORIN_DESKTOP_DIR}/${PELORIN_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${PELORIN_DESKTOP_DIR}/${PELORIN_APP_ID}.svg
  DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${PELORIN_DESKTOP_DIR}/${PELORIN_APP_ID}.metainfo.xml DESTINATION share/metainfo)

# Debian wants the licence as copyright and a compressed changelog beside it.
set(PELORIN_DOC_DIR ${CMAKE_BINARY_DIR}/install-doc)
file(MAKE_DIRECTORY ${PELORIN_DOC_DIR})
configure_file(${PELORIN_DESKTOP_DIR}/copyright.in ${PELORIN_DOC_DIR}/copyright @ONLY)
configure_file(${PELORIN_DESKTOP_DIR}/changelog.in ${PELORIN_DOC_DIR}/changelog @ONLY)
find_program(GZIP gzip)
add_custom_command(OUTPUT ${PELORIN_DOC_DIR}/changelog.gz
  COMMAND ${GZIP} -9nc ${PELORIN_DOC_DIR}/changelog > ${PELORIN_DOC_DIR}/changelog.gz
  DEPENDS ${PELORIN_DOC_DIR}/changelog)
add_custom_target(pelorin-doc ALL DEPENDS ${PELORIN_DOC_DIR}/changelog.gz)
install(FILES ${PELORIN_DOC_DIR}/copyright ${PELORIN_DOC_DIR}/changelog.gz
  DESTINATION share/doc/pelorin-player)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelorin-player)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Pelorin Player developers <developers@pelorin.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "video player that plays many videos at once")
set(CPACK_PACKAGE_DESCRIPTION
  "Pelorin Player plays several local videos at the same time, each in its own\n\
tile of a near-square grid inside one frameless window, with its own playback\n\
controls and one master slider that sends every tile to the same share of its\n\
video.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://pelorin.example)
# Library dependencies come from what the binaries link; libVLC's own plugins (demuxers,
# decoders, the memory video output, PulseAudio output) are loaded at run time. CPack adds
# ldconfig calls for any library under usr/lib/ (lintian warns; they do no harm).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "vlc-plugin-base, vlc-plugin-video-output")
include(CPack)
