# qn_engine_layer(<name> SOURCES <files> DEPENDS <targets>): one layer of
# the engine, an object library compiled into the engine library. Its own
# folder is its include path, public to the layers above it; anything else
# it includes comes from DEPENDS, the layers below it. So a layer that
# includes a header of a layer above it does not compile.
function(qn_engine_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "SOURCES;DEPENDS")
  add_library(${name} OBJECT ${LAYER_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${LAYER_DEPENDS})
  target_compile_definitions(${name} PRIVATE QN_BUILDING_ENGINE)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  # Calls inside the engine (the lexer's token-table look-up, say) go
  # straight to their target instead of through the dynamic linker's
  # tables; hosts cannot replace engine functions by defining their own.
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT EMSCRIPTEN)
    target_compile_options(${name} PRIVATE -fno-semantic-interposition)
  endif()
  qn_set_warnings(${name})
endfunction()
