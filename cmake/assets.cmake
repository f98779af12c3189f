# The embedded interface: every file of ui/dist, Brotli-compressed into the read-only
# table of the quorin_assets library, and the test pages of ui/dist-test into that of
# quorin_test_assets. Both are the output of `npm run build` in ui/ (scripts/build runs
# it first); without it a table is empty.

pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
# The core serves the table (decoder); the generator and the tests compress (encoder).
target_link_libraries(quorin_core PUBLIC PkgConfig::BROTLI)

add_executable(quorin-embed-assets
    ${CMAKE_SOURCE_DIR}/tools/embed_assets/main.cpp
    ${CMAKE_SOURCE_DIR}/src/core/asset_index.cpp
    ${CMAKE_SOURCE_DIR}/src/sys/digest.cpp)
target_include_directories(quorin-embed-assets PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(quorin-embed-assets PRIVATE PkgConfig::BROTLI OpenSSL::Crypto Threads::Threads)

set(QUORIN_ASSETS_OUT ${CMAKE_BINARY_DIR}/generated/assets)

# quorin_embed_table(<library> <dist folder> <table>): the files of <dist folder> as the
# table `quorin::assets::<table>()` of <library>.
function(quorin_embed_table library dist table)
    set(out ${QUORIN_ASSETS_OUT}/${table})
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dist}/*)
    add_custom_command(
        OUTPUT ${out}/assets_table.cpp ${out}/assets.bin
        COMMAND quorin-embed-assets ${dist} ${out} ${table}
        DEPENDS quorin-embed-assets ${files}
        COMMENT "Embedding ${table} from ${dist}"
        VERBATIM)
    add_library(${library} STATIC ${out}/assets_table.cpp)
    set_source_files_properties(${out}/assets_table.cpp PROPERTIES OBJECT_DEPENDS ${out}/assets.bin)
    target_link_libraries(${library} PUBLIC quorin_core)
endfunction()

# The app's interface, and apart from it the pages only tests and benchmarks load (the
# bridge probe), which the app never links.
quorin_embed_table(quorin_assets ${CMAKE_SOURCE_DIR}/ui/dist embedded)
quorin_embed_table(quorin_test_assets ${CMAKE_SOURCE_DIR}/ui/dist-test test_table)
