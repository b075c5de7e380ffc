# What `cmake --install` puts in place for a C or C++ user of the driver:
#   lib/      libQuarnPlatform and libQuarnUtil (with their SONAMEs and versions), the COM runtime
#             a program uses the object interface with (libQuarnCom) and the IVI-C session library
#             the driver loads (the platform's stand-ins, as nothing else provides them)
#   include/QuarnPlatform/  the public headers: the IVI-C functions and attribute ids
#             (QuarnPlatform.h), the IVI-C types, and the object interface (com_base.h, the COM
#             runtime's com_runtime.h and the headers generated from the type library)
#   lib/pkgconfig/QuarnPlatform.pc and lib/cmake/QuarnPlatform/ (QuarnPlatform::QuarnPlatform)
# Both package files find the tree relative to where they lie, so the tree may be moved.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS QuarnPlatform QuarnUtil QuarnCom IviCShared
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development)

file(GLOB quarn_header_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/QuarnPlatform/*.h)
install(FILES ${quarn_header_files}
              ${QUARN_GENERATED_DIR}/include/QuarnPlatform/IviDriverTypeLib.h
              ${QUARN_GENERATED_DIR}/include/QuarnPlatform/IviLxiSyncTypeLib.h
              ${QUARN_GENERATED_DIR}/include/QuarnPlatform/QuarnPlatformLib.h
              ${QUARN_GENERATED_DIR}/include/QuarnPlatform/QuarnPlatformLibEnums.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QuarnPlatform)

set(quarn_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH QUARN_PC_TO_PREFIX /prefix/${quarn_pkgconfig_dir} /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/QuarnPlatform.pc.in
               ${PROJECT_BINARY_DIR}/QuarnPlatform.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/QuarnPlatform.pc DESTINATION ${quarn_pkgconfig_dir})

set(quarn_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/QuarnPlatform)
get_target_property(QUARN_COM_VERSION QuarnCom VERSION)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuarnPlatformConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/QuarnPlatformConfig.cmake
                              INSTALL_DESTINATION ${quarn_cmake_dir}
                              PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuarnPlatformConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuarnPlatformConfig.cmake
              ${PROJECT_BINARY_DIR}/QuarnPlatformConfigVersion.cmake
        DESTINATION ${quarn_cmake_dir})
