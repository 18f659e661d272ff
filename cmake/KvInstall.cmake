# Lets an application find_package(Quarlex) after `cmake --install`.
include(CMakePackageConfigHelpers)
install(TARGETS ${KV_ALL_LIBRARIES} EXPORT QuarlexTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quarlex)
foreach(dir platform foundation engine grid export bridges design)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quarlex/${dir}
        FILES_MATCHING PATTERN "*.h")
endforeach()
install(EXPORT QuarlexTargets NAMESPACE Quarlex:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Quarlex)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/QuarlexConfig.cmake.in [=[
@PACKAGE_INIT@
include(CMakeFindDependencyMacro)
find_dependency(SQLite3)
find_dependency(ICU COMPONENTS uc i18n)
find_dependency(Qt6 COMPONENTS Core Gui Widgets PrintSupport)
include("${CMAKE_CURRENT_LIST_DIR}/QuarlexTargets.cmake")
]=])
configure_package_config_file(${CMAKE_CURRENT_BINARY_DIR}/QuarlexConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/QuarlexConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Quarlex)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/QuarlexConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/QuarlexConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/QuarlexConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Quarlex)
