# Debian packages, one per install component, split as Debian splits a C
# library: libkovex1 (the shared library, named after its SONAME),
# libkovex-dev (headers, the .so link, CMake package, kovex.pc, docs) and
# kovexdump (the tool and its man page). Build them with
# `cmake --workflow --preset package`, which configures for /usr.
# dpkg-shlibdeps computes the dependencies on the system's libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kovex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "kovex maintainers <maintainers@users.noreply.c-seed-4bc6aca3.example>")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
if(TARGET kovexdump)
  list(APPEND CPACK_COMPONENTS_ALL tool)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# kovexdump's libkovex.so.1 is not installed yet: dpkg-shlibdeps finds it in
# the build tree, and the dependency on its package is written out below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})

set(KOVEX_DEB_LIBRARY libkovex${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${KOVEX_DEB_LIBRARY})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The shlibs file lets packages built against libkovex1 depend on it
# (only libkovex1 holds a shared object).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The loader's cache is refreshed through dpkg's ldconfig trigger, as
# Debian's own library packages do (CPack's scripts call ldconfig as well).
file(WRITE ${PROJECT_BINARY_DIR}/debian/runtime/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/runtime/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "MPEG-2 transport stream demultiplexer (shared library)
kovex finds the packets of an MPEG-2 transport stream fed in chunks of any
size, learns its program tables and hands every reassembled video (H.264,
MPEG-4 Visual), audio (MPEG-1) and private-data frame to a callback, with its
presentation time and the parameters read from the stream.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkovex-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The headers and the .so link belong to exactly this library version.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${KOVEX_DEB_LIBRARY} (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "MPEG-2 transport stream demultiplexer (development files)
The public headers, the libkovex.so link, the CMake package
(find_package(kovex) gives kovex::kovex) and the pkg-config file kovex.pc
for building programs against kovex.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME kovexdump)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION video)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${KOVEX_DEB_LIBRARY} (>= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_TOOL_DESCRIPTION
  "list, summarise and extract the frames of MPEG-2 transport streams
kovexdump feeds a transport stream file to the kovex library and lists,
summarises (as text or JSON Lines) or extracts the frames it delivers.")

include(CPack)
