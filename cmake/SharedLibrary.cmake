# The one shared library: every internal area linked whole, hidden visibility, a version
# script generated from the public headers, and -Bsymbolic so that generic exported names
# (Run, Stop, Search) bind inside the library and never to a host's symbols.

set(OXV_GEN_DIR ${CMAKE_BINARY_DIR}/generated)
set(OXV_EXPORT_MAP ${OXV_GEN_DIR}/OXV_API.map)
set(OXV_EXPORT_LIST ${OXV_GEN_DIR}/OXV_API.exports)
set(OXV_CXX_EXPORTS ${CMAKE_SOURCE_DIR}/src/api/exports_cxx.txt)
file(GLOB_RECURSE OXV_PUBLIC_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/include/*.h)

add_custom_command(
  OUTPUT ${OXV_EXPORT_MAP} ${OXV_EXPORT_LIST}
  COMMAND ${CMAKE_COMMAND} -DHEADER_DIR=${CMAKE_SOURCE_DIR}/include -DCXX_LIST=${OXV_CXX_EXPORTS}
          -DOUT_MAP=${OXV_EXPORT_MAP} -DOUT_LIST=${OXV_EXPORT_LIST} -DNODE=OXV_API_${PROJECT_VERSION_MAJOR}
          -P ${CMAKE_SOURCE_DIR}/cmake/GenerateExports.cmake
  DEPENDS ${OXV_PUBLIC_HEADERS} ${OXV_CXX_EXPORTS} ${CMAKE_SOURCE_DIR}/cmake/GenerateExports.cmake
  COMMENT "Generating the export list from the public headers")
add_custom_target(oxv_exports DEPENDS ${OXV_EXPORT_MAP} ${OXV_EXPORT_LIST})

file(WRITE ${OXV_GEN_DIR}/oxv_shared_stub.c "/* The shared library's objects come from the area archives. */\n")
add_library(OXV_API SHARED ${OXV_GEN_DIR}/oxv_shared_stub.c)
add_library(OXV::OXV_API ALIAS OXV_API)
add_dependencies(OXV_API oxv_exports)

oxv_split_areas(whole external)
list(JOIN whole "," whole_joined)
target_link_libraries(OXV_API PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${whole_joined}>" ${external}
                      PkgConfig::LIBUSB PkgConfig::FFTW3 PkgConfig::LIBZIP ZLIB::ZLIB Threads::Threads)
target_link_options(OXV_API PRIVATE -Wl,--version-script=${OXV_EXPORT_MAP} -Wl,-Bsymbolic -Wl,--no-undefined)
set_target_properties(OXV_API PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  LINK_DEPENDS ${OXV_EXPORT_MAP}
  PUBLIC_HEADER "")
target_include_directories(OXV_API INTERFACE
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

# Installation: library, public headers, pkg-config file, CMake package.
include(CMakePackageConfigHelpers)
install(TARGETS OXV_API EXPORT OXV_APITargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(EXPORT OXV_APITargets NAMESPACE OXV:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OXV_API)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/templates/OXV_APIConfig.cmake.in
  ${OXV_GEN_DIR}/OXV_APIConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OXV_API)
write_basic_package_version_file(${OXV_GEN_DIR}/OXV_APIConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${OXV_GEN_DIR}/OXV_APIConfig.cmake ${OXV_GEN_DIR}/OXV_APIConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OXV_API)
file(RELATIVE_PATH OXV_PC_TO_PREFIX "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/templates/OXV_API.pc.in ${OXV_GEN_DIR}/OXV_API.pc @ONLY)
install(FILES ${OXV_GEN_DIR}/OXV_API.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
