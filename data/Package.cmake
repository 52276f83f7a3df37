# The Debian package: `cmake --build build --target package` writes tolvane_VERSION_ARCH.deb
# into the build directory with everything `cmake --install` installs, under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tolvane developers")
set(CPACK_PACKAGE_CONTACT "Tolvane developers <developers@tolvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor for a game's PAK data archives")
# The extended description, in lines of at most 80 characters as Debian asks.
set(CPACK_PACKAGE_DESCRIPTION
    "Tolvane opens the game's data archives (.pak files in the layouts DOCP,
NORK and LSDP), shows their folders as a tree and the files of a folder as
a list, and creates, renames, deletes, imports and exports folders and
files before saving the archive safely.

The package also holds pak, a command-line tool over the same engine that
lists, checks, extracts, creates, edits, compares and salvages archives
without a desktop session.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://tolvane.example/)
# The libraries' packages, found by dpkg-shlibdeps from the programs' own links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The platform plug-ins are loaded at run time, so no link names them: X11 and Wayland sessions.
# pak mount needs fusermount3 to mount and unmount as an ordinary user.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-wayland, fuse3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-image-formats-plugins)
include(CPack)
