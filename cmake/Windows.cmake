# Windows builds. DLLs and executables are both "runtime" files there and
# land in bin/, so a host finds the engine beside itself; plug-ins (MODULE
# libraries) stay in lib/ unless their target says otherwise.
#
# Cross-built from Linux (the mingw preset), the programs run under Wine:
# ctest and GoogleTest's test discovery start them through cmake/wine-run.sh,
# headless and quiet, in a Wine prefix of this build tree's own.
if(CMAKE_CROSSCOMPILING)
  # Debian's wine64 lives outside PATH.
  find_program(QN_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  find_program(QN_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(QN_WINE AND QN_WINESERVER)
    set(CMAKE_CROSSCOMPILING_EMULATOR sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh
        ${QN_WINE} ${QN_WINESERVER} ${CMAKE_BINARY_DIR}/wineprefix)
  else()
    message(STATUS "No Wine found: the Windows programs build but cannot run here")
  endif()
endif()
