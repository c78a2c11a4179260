# One static library per layer of src/.
#
#   kv_layer(<name> [DEPS <lower layers>...] [SOURCES <files>...] [NO_GLOB])
#
# builds korvata_<name> from src/<name>/*.cpp (plus SOURCES; only SOURCES with
# NO_GLOB), linked PUBLIC to the layers below it. The layer compiles against
# ${CMAKE_BINARY_DIR}/layers/<name>/, a folder of links to src/<name> and to the
# folders of every layer below it, and to nothing else: an include of a higher
# layer's header ("commands/…" from src/repo) is not found and the build stops.

function(kv_layer_view target layer)
  get_property(folders GLOBAL PROPERTY KV_LAYER_VIEW_${layer})
  set(view ${CMAKE_BINARY_DIR}/layers/${layer})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(folder ${folders})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${view}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PRIVATE ${view})
endfunction()

function(kv_layer name)
  cmake_parse_arguments(L "NO_GLOB" "" "DEPS;SOURCES" ${ARGN})
  set(sources ${L_SOURCES})
  if(NOT L_NO_GLOB)
    file(GLOB_RECURSE own CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
    list(APPEND sources ${own})
  endif()
  add_library(korvata_${name} STATIC ${sources})
  set_property(GLOBAL APPEND PROPERTY KV_LAYERS korvata_${name})

  set(folders ${name})
  foreach(dep ${L_DEPS})
    get_property(below GLOBAL PROPERTY KV_LAYER_VIEW_${dep})
    if(NOT below)
      message(FATAL_ERROR "layer ${name}: layer ${dep} must be declared before it")
    endif()
    list(APPEND folders ${below})
    target_link_libraries(korvata_${name} PUBLIC korvata_${dep})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set_property(GLOBAL PROPERTY KV_LAYER_VIEW_${name} ${folders})
  kv_layer_view(korvata_${name} ${name})

  # The layer's files compile in batches: most of a file's time is spent
  # instantiating and optimising the same JSON, format and record templates
  # again, which a batch does once. Generated files (the embedded migrations,
  # fonts and front end) stay alone, so a new front end rebuilds only itself.
  set_target_properties(korvata_${name} PROPERTIES UNITY_BUILD ${KORVATA_UNITY}
    UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE ${KORVATA_UNITY_BATCH})
  foreach(src ${L_SOURCES})
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${src} generated)
    if(generated)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()

  if(name STREQUAL "base")
    target_precompile_headers(korvata_base PRIVATE ${CMAKE_SOURCE_DIR}/src/pch.hpp)
  else()
    target_precompile_headers(korvata_${name} REUSE_FROM korvata_base)
  endif()
endfunction()
