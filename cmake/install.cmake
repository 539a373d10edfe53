# Installing, with the GNU directory layout under CMAKE_INSTALL_PREFIX (DESTDIR is honoured): the
# program and, on Linux and the BSDs, a desktop entry, the icon in the hicolor theme and AppStream
# metainfo, all named by the application id. `cpack -G DEB` makes a Debian package of the same tree.
include(GNUInstallDirs)

set(AMBREL_HOMEPAGE_URL "https://github.com/ambrel/ambrel" CACHE STRING
  "The project's home page, for the metainfo and the package")
set(AMBREL_SCREENSHOT_URL "https://raw.githubusercontent.com/ambrel/ambrel/main/docs/screenshot.png"
  CACHE STRING "Where docs/screenshot.png is published, for the metainfo")

install(TARGETS ambrel ambrel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(WIN32)
  # Windows takes the window icon from icon.ico beside the program.
  install(FILES resources/icon.ico DESTINATION ${CMAKE_INSTALL_BINDIR})
elseif(UNIX AND NOT APPLE)
  # The image types the window reads (formats::all), for "Open With" and the Convert actions.
  set(AMBREL_IMAGE_MIME_TYPES "image/jpeg;image/png;image/webp;image/bmp;image/vnd.microsoft.icon;image/tiff;image/gif;image/heif;image/heic;image/avif;image/jxl")
  # There the icon comes from the theme, by the application id.
  configure_file(resources/linux/ambrel.desktop.in ${AMBREL_APP_ID}.desktop @ONLY)
  configure_file(resources/linux/ambrel.metainfo.xml.in ${AMBREL_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${AMBREL_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${AMBREL_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # The file managers' menus start `ambrel --rename` or `ambrel --convert` with the selection: the
  # desktop entry's actions (and its image types, for "Open With"), KDE's service menus (Convert
  # only on the images the window reads) and Nemo's actions.
  foreach(action rename convert)
    configure_file(resources/linux/ambrel-${action}.servicemenu.in ambrel-${action}.desktop @ONLY)
    configure_file(resources/linux/ambrel-${action}.nemo_action.in ambrel-${action}.nemo_action @ONLY)
    # KDE runs only service menus that may be executed.
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ambrel-${action}.desktop
      DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus
      PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ambrel-${action}.nemo_action
      DESTINATION ${CMAKE_INSTALL_DATADIR}/nemo/actions)
  endforeach()
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES resources/icons/ambrel-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${AMBREL_APP_ID}.png)
  endforeach()
  install(FILES resources/icons/ambrel.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${AMBREL_APP_ID}.svg)
  install(FILES docs/ambrel-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME ambrel)
  set(CPACK_PACKAGE_CONTACT "Ambrel developers")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rename many files at once and convert images")
  set(CPACK_PACKAGE_DESCRIPTION [[A small desktop utility, black and gold, with two tabs: one renames many
files at once by cutting, removing or numbering, the other converts JPEG,
PNG, WebP, BMP, ICO, TIFF and GIF images into PNG, JPEG, WebP, BMP, ICO or
TIFF. ambrel-cli does the same from a terminal or a script.]])
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${AMBREL_HOMEPAGE_URL})
  # dpkg-shlibdeps adds the libraries the program links. Qt loads the rest as plugins: the window
  # system's (xcb) and the WebP and TIFF codecs.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-image-formats-plugins")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
  include(CPack)

  if(AMBREL_BUILD_TESTS)
    add_test(NAME installed_tree
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/check_installed_tree.sh ${CMAKE_BINARY_DIR} ${AMBREL_APP_ID})
    set_tests_properties(installed_tree PROPERTIES TIMEOUT 120)
    # A sanitized build would make a package that needs the sanitizer runtimes.
    if(NOT AMBREL_SANITIZE)
      add_test(NAME debian_package
        COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/check_debian_package.sh ${CMAKE_BINARY_DIR} ${AMBREL_APP_ID})
      set_tests_properties(debian_package PROPERTIES TIMEOUT 300)
    endif()
  endif()
endif()
