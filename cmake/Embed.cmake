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
set(UI_FILES "")
if(KORVATA_WITH_UI AND EXISTS ${UI_DIST}/index.html)
  file(GLOB_RECURSE UI_FILES CONFIGURE_DEPENDS ${UI_DIST}/*)
endif()
kv_embed_files(EMBED_ASSETS_CPP FUNCTION embedded_assets
  BASE ${UI_DIST} PACKING brotli FILES ${UI_FILES})
