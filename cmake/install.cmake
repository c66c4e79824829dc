# The installed tree names no absolute path, so it can be moved.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ZEB)

set_target_properties(zeb_rt PROPERTIES EXPORT_NAME rt)
install(TARGETS zeb_rt EXPORT ZEB INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${ZEB_INCLUDE_DIR}/ TYPE INCLUDE)
# What lies beside the library: the link for -lzeb_rt and, if it was built, the stand-in back end.
install(DIRECTORY ${ZEB_LIBRARY_DIR}/ TYPE LIB USE_SOURCE_PERMISSIONS PATTERN libzeb_rt.dylib EXCLUDE)

install(EXPORT ZEB NAMESPACE ZEB:: FILE ZEBConfig.cmake DESTINATION ${package_dir})
write_basic_package_version_file(ZEBConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZEBConfigVersion.cmake DESTINATION ${package_dir})

cmake_path(RELATIVE_PATH CMAKE_INSTALL_FULL_INCLUDEDIR
    BASE_DIRECTORY ${CMAKE_INSTALL_FULL_LIBDIR} OUTPUT_VARIABLE include_from_lib)
configure_file(cmake/zeb.pc.in zeb.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zeb.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
