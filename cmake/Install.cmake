# Install rules, in three components that packages split the same way:
#   runtime      the shared library (libkovex.so.1 and its versioned file)
#   development  the public headers, the libkovex.so link, the CMake package,
#                kovex.pc and the documentation
#   tool         kovexdump and its man page
# Everything installed is relocatable: the CMake package and kovex.pc find the
# prefix from their own place, and kovexdump finds the library relative to
# itself.
include(CMakePackageConfigHelpers)

set(KOVEX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/kovex CACHE STRING
  "Where the CMake package goes, relative to the prefix")
mark_as_advanced(KOVEX_INSTALL_CMAKEDIR)

install(TARGETS kovex EXPORT kovexTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
if(MINGW AND KOVEX_DEF_FILE)
  # Beside the DLL's import library: the .def it was made from and, where
  # cmake/Windows.cmake makes it, kovex.lib for Microsoft's linker.
  install(FILES ${KOVEX_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  if(KOVEX_LLVM_DLLTOOL AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    install(FILES $<TARGET_LINKER_FILE_DIR:kovex>/kovex.lib DESTINATION ${CMAKE_INSTALL_LIBDIR}
      COMPONENT development)
  endif()
endif()
# Every public header, whatever else joins kovex.h there.
install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
  FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")

install(EXPORT kovexTargets NAMESPACE kovex:: DESTINATION ${KOVEX_INSTALL_CMAKEDIR}
  COMPONENT development)
configure_package_config_file(cmake/kovexConfig.cmake.in
  ${PROJECT_BINARY_DIR}/kovexConfig.cmake INSTALL_DESTINATION ${KOVEX_INSTALL_CMAKEDIR})
# A 1.x caller works with every 1.y: the major number is the SONAME's.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kovexConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kovexConfig.cmake ${PROJECT_BINARY_DIR}/kovexConfigVersion.cmake
  DESTINATION ${KOVEX_INSTALL_CMAKEDIR} COMPONENT development)

# kovex.pc: the prefix is derived from ${pcfiledir}, unless the directories
# were given as absolute paths.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(KOVEX_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(KOVEX_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(KOVEX_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH KOVEX_PC_UP /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" KOVEX_PC_UP "${KOVEX_PC_UP}")
  set(KOVEX_PC_PREFIX "\${pcfiledir}/${KOVEX_PC_UP}")
  set(KOVEX_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(KOVEX_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(cmake/kovex.pc.in ${PROJECT_BINARY_DIR}/kovex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kovex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

install(FILES README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT development)
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT development
  FILES_MATCHING PATTERN "*.md")

if(TARGET kovexdump)
  install(TARGETS kovexdump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  if(NOT WIN32)
    # Runs from any prefix without LD_LIBRARY_PATH: the library is found
    # relative to the tool. Under /usr the system's search path does it, and
    # a Debian package carries no rpath.
    file(RELATIVE_PATH KOVEX_BIN_TO_LIB /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
    set_target_properties(kovexdump PROPERTIES INSTALL_RPATH "$ORIGIN/${KOVEX_BIN_TO_LIB}")
    install(CODE "
      if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
        file(RPATH_REMOVE FILE \"\$ENV{DESTDIR}/usr/${CMAKE_INSTALL_BINDIR}/kovexdump\")
      endif()" COMPONENT tool)
  endif()

  # The man page, compressed as Debian installs man pages where gzip exists.
  set(KOVEX_MANPAGE ${PROJECT_SOURCE_DIR}/docs/kovexdump.1)
  find_program(KOVEX_GZIP gzip)
  mark_as_advanced(KOVEX_GZIP)
  if(KOVEX_GZIP)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/kovexdump.1.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${KOVEX_MANPAGE} ${PROJECT_BINARY_DIR}/man/kovexdump.1
      COMMAND ${KOVEX_GZIP} -9nf ${PROJECT_BINARY_DIR}/man/kovexdump.1
      DEPENDS ${KOVEX_MANPAGE} VERBATIM)
    add_custom_target(kovexdump_manpage DEPENDS ${PROJECT_BINARY_DIR}/man/kovexdump.1.gz)
    add_dependencies(kovexdump kovexdump_manpage)
    set(KOVEX_MANPAGE ${PROJECT_BINARY_DIR}/man/kovexdump.1.gz)
  endif()
  install(FILES ${KOVEX_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
endif()
