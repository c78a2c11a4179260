# Compiles files into the executable through the kv_embed tool.
# kv_embed_files(<out-var> FUNCTION <name> BASE <dir> PACKING <stored|zstd|brotli> FILES <files...>)
function(kv_embed_files out_var)
  cmake_parse_arguments(E "" "FUNCTION;BASE;PACKING" "FILES" ${ARGN})
  set(out ${CMAKE_BINARY_DIR}/generated/${E_FUNCTION}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND kv_embed ${out} ${E_FUNCTION} ${E_PACKING} ${E_BASE} ${E_FILES}
    DEPENDS kv_embed ${E_FILES}
    COMMENT "Embedding ${E_FUNCTION}"
    VERBATIM)
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()

file(GLOB MIGRATION_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/migrations/*.sql)
kv_embed_files(EMBED_MIGRATIONS_CPP FUNCTION embedded_migrations
  BASE ${CMAKE_SOURCE_DIR}/migrations PACKING stored FILES ${MIGRATION_FILES})

# The fonts of PDF reports, from Debian's fonts-noto-core: Noto Sans 2.004 and
# Noto Sans Arabic 2.005, regular and bold.
set(REPORT_FONT_DIR /usr/share/fonts/truetype/noto)
set(REPORT_FONTS "")
foreach(face NotoSans-Regular NotoSans-Bold NotoSansArabic-Regular NotoSansArabic-Bold)
  list(APPEND REPORT_FONTS ${REPORT_FONT_DIR}/${face}.ttf)
endforeach()
kv_embed_files(EMBED_FONTS_CPP FUNCTION embedded_fonts
  BASE ${REPORT_FONT_DIR} PACKING zstd FILES ${REPORT_FONTS})

# The front end, built by Vite into ui/dist, packed with brotli once here so
# that the loopback sends a client that accepts brotli the bytes as they stand.
# Without it the shell serves a short page that says the front end was not built.
set(UI_DIST ${CMAKE_SOURCE_DIR}/ui/dist)
find_program(NPM npm)
if(KORVATA_WITH_UI AND NPM AND EXISTS ${CMAKE_SOURCE_DIR}/ui/node_modules)
  # Built as a step of the build, once the command table is printed (its client
  # is generated from it), beside the compiles that do not need it; only the
  # embedding waits for it.
  set(UI_STAMP ${CMAKE_BINARY_DIR}/ui_dist.stamp)
  set(UI_ROOT ${CMAKE_SOURCE_DIR}/ui)
  file(GLOB UI_TOP_SOURCES LIST_DIRECTORIES false CONFIGURE_DEPENDS ${UI_ROOT}/src/* ${UI_ROOT}/src/api/*
       ${UI_ROOT}/scripts/*)
  set(UI_FOLDER_GLOBS "")
  file(GLOB UI_FOLDERS LIST_DIRECTORIES true ${UI_ROOT}/src/*)
  foreach(folder ${UI_FOLDERS})
    if(IS_DIRECTORY ${folder} AND NOT folder STREQUAL ${UI_ROOT}/src/api)
      list(APPEND UI_FOLDER_GLOBS ${folder}/*)
    endif()
  endforeach()
  file(GLOB_RECURSE UI_FOLDER_SOURCES CONFIGURE_DEPENDS ${UI_FOLDER_GLOBS})
  add_custom_command(
    OUTPUT ${UI_STAMP}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/build-ui $<TARGET_FILE:kv_command_list> ${UI_STAMP}
    DEPENDS kv_command_list ${UI_TOP_SOURCES} ${UI_FOLDER_SOURCES} ${UI_ROOT}/index.html ${UI_ROOT}/package.json
            ${UI_ROOT}/package-lock.json ${UI_ROOT}/vite.config.ts ${UI_ROOT}/tsconfig.json
    WORKING_DIRECTORY ${UI_ROOT}
    COMMENT "Building the front end"
    VERBATIM)
  set(EMBED_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
  add_custom_command(
    OUTPUT ${EMBED_ASSETS_CPP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND kv_embed ${EMBED_ASSETS_CPP} embedded_assets brotli ${UI_DIST} --tree
    DEPENDS kv_embed ${UI_STAMP}
    COMMENT "Embedding embedded_assets"
    VERBATIM)
else()
  set(UI_FILES "")
  if(KORVATA_WITH_UI AND EXISTS ${UI_DIST}/index.html)
    file(GLOB_RECURSE UI_FILES CONFIGURE_DEPENDS ${UI_DIST}/*)
  endif()
  kv_embed_files(EMBED_ASSETS_CPP FUNCTION embedded_assets
    BASE ${UI_DIST} PACKING brotli FILES ${UI_FILES})
endif()
