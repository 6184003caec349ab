# Installing and packaging.
#
# `cmake --install <build> --prefix <folder>` lays out a portable program folder: the program,
# its login helper (ordalo-login) beside it, and the sandbox for trying it out. The program writes into its
# own folder at run time (the skin engine and skin, trace.log, ordalo.bak after an update) and
# reads ordalo.ini there, so the folder must belong to the user who runs it.
#
# CPack builds from the same rules:
# - a .tar.gz (a .zip on Windows) of that folder (program and sandbox);
# - ordalo_<version>_<arch>.deb: the program under /opt/ordalo, a launcher /usr/bin/ordalo, the
#   menu entry and the icons. The launcher copies the program folder into the user's own
#   ${XDG_DATA_HOME:-~/.local/share}/Ordalo/program and starts it from there;
# - ordalo-sandbox_<version>_<arch>.deb: the sandbox, /opt/ordalo/ordalo-sandbox, for trials and
#   training. Sellers who work with the real marketplace do not need it.
#
# Components: "program" and "sandbox" make up the portable folder; "desktop" (launcher, menu
# entry, icons, at absolute places) is left out of a plain `cmake --install` and goes only into
# the program's .deb.

include(GNUInstallDirs)

# Installing and packaging take what is built and build nothing themselves: build first
# (`cmake --build`), then `cmake --install` or `cpack`. The install test runs cpack while the
# tests run, where a build of everything must not start.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(ORDALO_PACKAGE_DIR /opt/ordalo)
set(ORDALO_DEB_MAINTAINER "Ordalo <support@ordalo.example>" CACHE STRING
    "Maintainer field of the .deb packages")

# The program folder. Everything lies flat in it: the program finds its login helper, skin
# engine and settings beside itself.
set(ordalo_program_files "")
if(TARGET ordalo)
    install(TARGETS ordalo
        RUNTIME DESTINATION . COMPONENT program)
    list(APPEND ordalo_program_files "$<TARGET_FILE_NAME:ordalo>")
endif()
if(TARGET ordalo-login)
    # The login helper: the program starts it from its own folder.
    install(TARGETS ordalo-login
        RUNTIME DESTINATION . COMPONENT program)
    list(APPEND ordalo_program_files "$<TARGET_FILE_NAME:ordalo-login>")
endif()
if(TARGET ordalo-sandbox)
    install(TARGETS ordalo-sandbox
        RUNTIME DESTINATION . COMPONENT sandbox)
endif()

# The .deb's launcher, menu entry and icons.
if(UNIX AND NOT APPLE)
    set(launcher_dir /usr/bin)
    file(RELATIVE_PATH ORDALO_LAUNCHER_TO_PACKAGE ${launcher_dir} ${ORDALO_PACKAGE_DIR})
    file(RELATIVE_PATH ORDALO_LAUNCHER_TO_SETTINGS ${launcher_dir} /etc/ordalo)
    set(ORDALO_PROGRAM_FILES "${ordalo_program_files}")
    list(JOIN ORDALO_PROGRAM_FILES " " ORDALO_PROGRAM_FILES)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/ordalo-launcher.sh.in
        ${PROJECT_BINARY_DIR}/packaging/ordalo-launcher.sh.genex @ONLY)
    # The program files' names are known only when the build is generated.
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/packaging/ordalo
        INPUT ${PROJECT_BINARY_DIR}/packaging/ordalo-launcher.sh.genex
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
            WORLD_READ WORLD_EXECUTE)
    install(PROGRAMS ${PROJECT_BINARY_DIR}/packaging/ordalo
        DESTINATION ${launcher_dir} COMPONENT desktop EXCLUDE_FROM_ALL)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/ordalo.desktop
        DESTINATION /usr/share/applications COMPONENT desktop EXCLUDE_FROM_ALL)
    foreach(size 16 32 48)
        install(FILES ${PROJECT_SOURCE_DIR}/resources/icon/ordalo-${size}.png
            DESTINATION /usr/share/icons/hicolor/${size}x${size}/apps
            RENAME ordalo.png
            COMPONENT desktop EXCLUDE_FROM_ALL)
    endforeach()
endif()

# CPack.
set(CPACK_PACKAGE_NAME ordalo)
set(CPACK_PACKAGE_VENDOR "Ordalo")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Decorates a Taobao shop with a template in one click")
set(CPACK_PACKAGE_DESCRIPTION
    "Ordalo logs the seller in to Taobao inside its own browser window, lets them pick a\n\
template from the maker's template service and writes layout, colours, shop sign, custom\n\
content and seller categories into the shop, then publishes it.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ORDALO_DEB_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR TGZ)
if(WIN32)
    set(CPACK_GENERATOR ZIP)
elseif(UNIX AND NOT APPLE)
    find_program(DPKG_DEB dpkg-deb)
    if(DPKG_DEB)
        list(APPEND CPACK_GENERATOR DEB)
    endif()
endif()
set(CPACK_SOURCE_GENERATOR "")

# The archive: one folder, ordalo-<version>-<system>-<processor>, holding the program folder.
string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" ordalo_platform)
set(CPACK_PACKAGE_FILE_NAME ordalo-${PROJECT_VERSION}-${ordalo_platform})
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)

# The .deb packages: one per component group.
set(CPACK_COMPONENTS_ALL program desktop sandbox)
set(CPACK_COMPONENT_PROGRAM_GROUP ordalo)
set(CPACK_COMPONENT_DESKTOP_GROUP ordalo)
set(CPACK_COMPONENT_SANDBOX_GROUP sandbox)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORDALO_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ORDALO_PACKAGE_NAME ordalo)
# Beyond the libraries it links: the browser engine's helper process (the login window), the
# CJK fonts every caption needs, and the menu's icon theme.
set(CPACK_DEBIAN_ORDALO_PACKAGE_DEPENDS "libqt6webenginecore6-bin, fonts-noto-cjk, hicolor-icon-theme")
# The first line of each is the package's summary (see CPackProjectConfig.cmake.in).
set(CPACK_DEBIAN_ORDALO_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n\
${CPACK_PACKAGE_DESCRIPTION}\n\
Start it from the menu or with the command ordalo: each user runs a copy of\n\
the program in ~/.local/share/Ordalo/program.")
set(CPACK_DEBIAN_SANDBOX_PACKAGE_NAME ordalo-sandbox)
set(CPACK_DEBIAN_SANDBOX_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_SANDBOX_DESCRIPTION "Local stand-in for every remote peer of Ordalo\n\
ordalo-sandbox plays the template service, the update feed and the marketplace's login,\n\
store, shop-administration and open-API peers on loopback, so Ordalo can be tried and\n\
taught without a real shop.")

# Settings of one generator only: the archive is the portable folder itself, the .deb installs
# it under /opt/ordalo.
configure_file(${PROJECT_SOURCE_DIR}/packaging/CPackProjectConfig.cmake.in
    ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)

include(CPack)
