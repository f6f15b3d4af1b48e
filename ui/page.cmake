# The page, built for real on every build of the program and compiled into vorn_app as a Brotli-compressed table.
#
# npm works on a copy of the package files in the build tree (src/ there is a link to ui/src), with its own
# node_modules and npm cache, so that several build trees of one checkout never race on ui/node_modules.

find_program(NPM_PROGRAM npm REQUIRED)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

set(VORN_UI_SOURCE_DIR ${CMAKE_SOURCE_DIR}/ui)
set(VORN_UI_BUILD_DIR ${CMAKE_BINARY_DIR}/ui)
set(VORN_UI_DIST_DIR ${VORN_UI_BUILD_DIR}/dist)
file(MAKE_DIRECTORY ${VORN_UI_BUILD_DIR})
foreach(name package.json package-lock.json tsconfig.json tsconfig.tests.json build.mjs vitest.config.mjs)
  configure_file(${VORN_UI_SOURCE_DIR}/${name} ${VORN_UI_BUILD_DIR}/${name} COPYONLY)
endforeach()
file(CREATE_LINK ${VORN_UI_SOURCE_DIR}/src ${VORN_UI_BUILD_DIR}/src SYMBOLIC)
# The page's own tests (tests/CMakeLists.txt registers them) run from the build tree too.
file(CREATE_LINK ${VORN_UI_SOURCE_DIR}/tests ${VORN_UI_BUILD_DIR}/tests SYMBOLIC)

add_custom_command(
  OUTPUT ${VORN_UI_BUILD_DIR}/npm-ci.stamp
  COMMAND ${NPM_PROGRAM} ci --cache ${VORN_UI_BUILD_DIR}/npm-cache --no-audit --no-fund --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E touch ${VORN_UI_BUILD_DIR}/npm-ci.stamp
  DEPENDS ${VORN_UI_BUILD_DIR}/package.json ${VORN_UI_BUILD_DIR}/package-lock.json
  WORKING_DIRECTORY ${VORN_UI_BUILD_DIR}
  COMMENT "Installing the page's packages (npm ci)"
  VERBATIM)

file(GLOB_RECURSE VORN_UI_SOURCES CONFIGURE_DEPENDS ${VORN_UI_SOURCE_DIR}/src/*)
add_custom_command(
  OUTPUT ${VORN_UI_BUILD_DIR}/dist.stamp
  COMMAND ${NPM_PROGRAM} run --silent typecheck
  COMMAND ${NPM_PROGRAM} run --silent build -- --outdir ${VORN_UI_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${VORN_UI_BUILD_DIR}/dist.stamp
  DEPENDS ${VORN_UI_BUILD_DIR}/npm-ci.stamp ${VORN_UI_BUILD_DIR}/tsconfig.json ${VORN_UI_BUILD_DIR}/build.mjs
          ${VORN_UI_SOURCES}
  WORKING_DIRECTORY ${VORN_UI_BUILD_DIR}
  COMMENT "Type-checking and bundling the page"
  VERBATIM)

# Runs on the build machine only.
add_executable(vorn_embed_page ${CMAKE_SOURCE_DIR}/tools/embed_page.cpp)
target_compile_options(vorn_embed_page PRIVATE ${VORN_WARNINGS})
target_link_libraries(vorn_embed_page PRIVATE PkgConfig::BROTLI)

set(VORN_PAGE_TABLE_SOURCE ${CMAKE_BINARY_DIR}/generated/page_files.cpp)
add_custom_command(
  OUTPUT ${VORN_PAGE_TABLE_SOURCE}
  COMMAND vorn_embed_page ${VORN_UI_DIST_DIR} ${VORN_PAGE_TABLE_SOURCE}
  DEPENDS vorn_embed_page ${VORN_UI_BUILD_DIR}/dist.stamp
  COMMENT "Compressing the page into the page table"
  VERBATIM)

target_sources(vorn_app PRIVATE ${VORN_PAGE_TABLE_SOURCE})
target_link_libraries(vorn_app PRIVATE PkgConfig::BROTLI)
