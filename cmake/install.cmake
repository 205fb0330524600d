# `cmake --install` and `cpack -G DEB`: the builder in bin/, the stubs in libexec/tavro/ (where the
# installed builder looks first), the README and the licence in share/doc/tavro/.
include(GNUInstallDirs)

install(TARGETS tavro-mksfx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tavro-sfx RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tavro)
if(TARGET tavro-sfx-static)
  install(TARGETS tavro-sfx-static RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tavro)
endif()
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME tavro)
set(CPACK_PACKAGE_VENDOR "TAVRO developers")
set(CPACK_PACKAGE_CONTACT "TAVRO developers <tavro@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Self-extracting ZIP files for Linux: the builder tavro-mksfx and its stubs")
set(CPACK_PACKAGE_INSTALL_DIRECTORY tavro)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
# Depends: what the builder (and the small stub) need at run time, read from the programs themselves
# where dpkg-shlibdeps is at hand; the portable stub needs nothing. Without it, the C library the
# builder is linked against here (its newest symbol version: arc4random, glibc 2.36).
find_program(TAVRO_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TAVRO_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.36)")
endif()
include(CPack)
