# Install rules and the exported package: a project that installs korlix can
#   find_package(korlix REQUIRED)
#   target_link_libraries(app PRIVATE korlix::korlix)
include(CMakePackageConfigHelpers)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(TARGETS korlix korlix_edition_a korlix_vcl korlix_system kxpack_a kxpack_b kxpack_c kxpack_d
        EXPORT korlixTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(KORLIX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/korlix)
install(EXPORT korlixTargets NAMESPACE korlix:: DESTINATION ${KORLIX_CMAKE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/korlixConfig.cmake.in
  ${PROJECT_BINARY_DIR}/korlixConfig.cmake INSTALL_DESTINATION ${KORLIX_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/korlixConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/korlixConfig.cmake ${PROJECT_BINARY_DIR}/korlixConfigVersion.cmake
        DESTINATION ${KORLIX_CMAKE_DIR})

if(TARGET korlix_cli)
  install(TARGETS korlix_cli korlix_cli_a RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
