# Installing the game like a Debian desktop game, and the .deb made from that:
#   <prefix>/lib/cobalt-lantern/CobaltLantern     the executable, with Data/571 beside it
#   <prefix>/bin/cobalt-lantern                   the launcher on the PATH
#   <prefix>/bin/cobalt-replay                    verifies and describes recorded games
#   <prefix>/share/applications/cobalt-lantern.desktop
#   <prefix>/share/icons/hicolor/{64x64,256x256}/apps/cobalt-lantern.png
# and, in a package of its own, the score server:
#   <prefix>/bin/cobalt-scores, <prefix>/lib/systemd/system/cobalt-scores.service and
#   cobalt-scores@.service (one of several servers behind nginx: docs/deploy.md)
# cmake --install build [--prefix DIR]; cd build && cpack -G DEB (one .deb each)
set(KIVO_PKG_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KIVO_ICON_DIR ${CMAKE_BINARY_DIR}/icons)

# The icon, drawn by the asset generator.
add_custom_command(
  OUTPUT ${KIVO_ICON_DIR}/64/cobalt-lantern.png ${KIVO_ICON_DIR}/256/cobalt-lantern.png
  COMMAND kivo_assetgen --icons ${KIVO_ICON_DIR}
  DEPENDS kivo_assetgen
  COMMENT "Drawing the desktop icon"
  VERBATIM)
add_custom_target(kivo_icons ALL
  DEPENDS ${KIVO_ICON_DIR}/64/cobalt-lantern.png ${KIVO_ICON_DIR}/256/cobalt-lantern.png)

install(TARGETS CobaltLantern RUNTIME DESTINATION lib/cobalt-lantern COMPONENT game)
install(TARGETS cobalt-replay RUNTIME DESTINATION bin COMPONENT game)
install(DIRECTORY ${KIVO_DATA_DIR} DESTINATION lib/cobalt-lantern/Data COMPONENT game)
install(PROGRAMS ${KIVO_PKG_DIR}/cobalt-lantern.sh DESTINATION bin RENAME cobalt-lantern
        COMPONENT game)
install(FILES ${KIVO_PKG_DIR}/cobalt-lantern.desktop DESTINATION share/applications
        COMPONENT game)
foreach(size 64 256)
  install(FILES ${KIVO_ICON_DIR}/${size}/cobalt-lantern.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps COMPONENT game)
endforeach()
install(TARGETS cobalt-scores RUNTIME DESTINATION bin COMPONENT server)
install(FILES ${KIVO_PKG_DIR}/cobalt-scores.service ${KIVO_PKG_DIR}/cobalt-scores@.service
        DESTINATION lib/systemd/system COMPONENT server)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cobalt-lantern)
set(CPACK_COMPONENTS_ALL game server)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_GAME_PACKAGE_NAME cobalt-lantern)
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME cobalt-scores)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_COMPONENT_SERVER_DESCRIPTION
    "Score server for Cobalt Lantern: takes the game's score messages over HTTP and answers with the best five of each board; SQLite or PostgreSQL store, with a systemd unit.")
set(CPACK_COMPONENT_GAME_DESCRIPTION
    "Your ship slides around the rim of a circular arena and fires inward at segmented enemy chains. The run is endless and the score is what counts: local scoreboards per difficulty and an online score board.")
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_VENDOR "Cobalt Lantern team")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Arcade shooter on the rim of a circular arena")
set(CPACK_PACKAGE_DESCRIPTION
    "Your ship slides around the rim of a circular arena and fires inward at segmented enemy chains. The run is endless and the score is what counts: local scoreboards per difficulty and an online score board.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Cobalt Lantern team <team@cobalt-lantern.invalid>")
# The libraries the executable links (GLFW, OpenAL, GL, LodePNG, stb) become Depends.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ca-certificates: an https score server's certificate is checked against them.
set(CPACK_DEBIAN_GAME_PACKAGE_RECOMMENDS "libgl1-mesa-dri, xdg-utils, ca-certificates")
set(CPACK_STRIP_FILES ON)
include(CPack)
