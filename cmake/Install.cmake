# cmake --install: the engine, the standard blocks (with the C++ façade),
# the utility library, libqnmath.so beside the engine, every public header
# under include/qnscript, QNScriptConfig.cmake with the QNScript:: targets
# (the same names add_subdirectory gives) and qnscript.pc for pkg-config.
# An installed prefix keeps the build tree's layout: the libraries together
# in lib, so that the engine finds plug-ins beside itself (the qn command
# installs itself into bin).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QN_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/qnscript)
set(QN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/QNScript)

set(QN_INSTALL_TARGETS qn_util qn_script)
if(TARGET qn_std)
  list(APPEND QN_INSTALL_TARGETS qn_std)
  # The standard library finds the engine beside itself, wherever installed.
  set_target_properties(qn_std PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()
foreach(target IN LISTS QN_INSTALL_TARGETS)
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${QN_INSTALL_INCLUDEDIR}>)
endforeach()

install(TARGETS ${QN_INSTALL_TARGETS} EXPORT QNScriptTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Beside the engine library, where a "#plugin" named without a path is
# looked for first.
if(TARGET qnmath)
  install(TARGETS qnmath LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# Every public header: the exported classes with the utility headers that
# qnscript.h includes, QN_StdBlocks.h, and the façade in qn/.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ ${PROJECT_SOURCE_DIR}/util/include/
  DESTINATION ${QN_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
# What differs by platform in the exported headers: the built platform's own.
install(FILES ${PROJECT_SOURCE_DIR}/platform/${QN_PLATFORM}/QN_PlatformDefs.h
  DESTINATION ${QN_INSTALL_INCLUDEDIR})
if(TARGET qn_std)
  install(FILES ${PROJECT_SOURCE_DIR}/blocks/std/include/QN_StdBlocks.h
    DESTINATION ${QN_INSTALL_INCLUDEDIR})
endif()

install(EXPORT QNScriptTargets NAMESPACE QNScript:: DESTINATION ${QN_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QNScriptConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/QNScriptConfig.cmake INSTALL_DESTINATION ${QN_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/QNScriptConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/QNScriptConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/QNScriptConfigVersion.cmake DESTINATION ${QN_INSTALL_CMAKEDIR})

# qnscript.pc names its prefix relative to its own folder, so the prefix
# given to cmake --install (not only the configured one) is the one it uses.
file(RELATIVE_PATH QN_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" QN_PC_TO_PREFIX "${QN_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/qnscript.pc.in ${CMAKE_CURRENT_BINARY_DIR}/qnscript.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qnscript.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
