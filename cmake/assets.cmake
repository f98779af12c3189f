# The embedded interface: every file of ui/dist, Brotli-compressed into the read-only
# table of the quorin_assets library. ui/dist is the output of `npm run build` in ui/
# (scripts/build runs it first); without it the table is empty.

pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
# The core serves the table (decoder); the generator and the tests compress (encoder).
target_link_libraries(quorin_core PUBLIC PkgConfig::BROTLI)

add_executable(quorin-embed-assets
    ${CMAKE_SOURCE_DIR}/tools/embed_assets/main.cpp
    ${CMAKE_SOURCE_DIR}/src/core/asset_index.cpp
    ${CMAKE_SOURCE_DIR}/src/sys/digest.cpp)
target_include_directories(quorin-embed-assets PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(quorin-embed-assets PRIVATE PkgConfig::BROTLI OpenSSL::Crypto Threads::Threads)

set(QUORIN_UI_DIST ${CMAKE_SOURCE_DIR}/ui/dist)
set(QUORIN_ASSETS_OUT ${CMAKE_BINARY_DIR}/generated/assets)
file(GLOB_RECURSE QUORIN_UI_DIST_FILES CONFIGURE_DEPENDS ${QUORIN_UI_DIST}/*)

add_custom_command(
    OUTPUT ${QUORIN_ASSETS_OUT}/assets_table.cpp ${QUORIN_ASSETS_OUT}/assets.bin
    COMMAND quorin-embed-assets ${QUORIN_UI_DIST} ${QUORIN_ASSETS_OUT}
    DEPENDS quorin-embed-assets ${QUORIN_UI_DIST_FILES}
    COMMENT "Embedding the interface from ui/dist"
    VERBATIM)

add_library(quorin_assets STATIC ${QUORIN_ASSETS_OUT}/assets_table.cpp)
set_source_files_properties(${QUORIN_ASSETS_OUT}/assets_table.cpp PROPERTIES OBJECT_DEPENDS ${QUORIN_ASSETS_OUT}/assets.bin)
target_link_libraries(quorin_assets PUBLIC quorin_core)
