# The Windows build, cross-compiled with cmake/mingw-w64-x86_64.cmake and tested under
# wine (scripts/test-windows). It has no web view: the Windows web view's SDK is not
# available to this build, so the program reports that it cannot create its window.
#
# The libraries Debian ships only for Linux come from BRELKO_WIN_DEPS, where
# scripts/deps-windows cross-builds them. The asset bundle's generator runs on the build
# machine: it is built from the same sources in a native tree under host/ (which needs
# the packages of scripts/deps), unless BRELKO_HOST_BUNDLE_GEN names one already built.
#
# Source files are the same as the Linux build's, less those that only Linux has:
# *_posix.cpp (their *_win32.cpp counterparts are compiled instead), the GTK layer, and the
# files listed in _linux_only below.

enable_language(RC)

# Wide-character Win32 calls, Windows 10 and later, no min/max macros.
add_compile_definitions(UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)

set(_src ${CMAKE_SOURCE_DIR}/src)
set(_gen ${CMAKE_BINARY_DIR}/src/generated)

# Linux implementations whose Windows counterparts live in src/platform/win32/ or are
# *_win32.cpp files: the PNG-decoding default icon, the environment read through the C
# library, and the single-instance channel over a Unix socket.
set(_linux_only
  ${_src}/context/default_icon.cpp
  ${_src}/platform/env.cpp
  ${_src}/platform/instance_channel.cpp)

# ---- cross-built libraries ------------------------------------------------------------------
function(brelko_win_dep name)
  find_library(BRELKO_WIN_${name}_LIB NAMES ${ARGN} PATHS ${BRELKO_WIN_DEPS}/lib NO_DEFAULT_PATH REQUIRED)
endfunction()
brelko_win_dep(SODIUM libsodium.a)
brelko_win_dep(BROTLIDEC libbrotlidec-static.a)
brelko_win_dep(BROTLIENC libbrotlienc-static.a)
brelko_win_dep(BROTLICOMMON libbrotlicommon-static.a)
brelko_win_dep(ICUUC libsicuuc.a)
brelko_win_dep(ICUDT libsicudt.a)

add_library(brelko_win_deps INTERFACE)
target_include_directories(brelko_win_deps INTERFACE ${BRELKO_WIN_DEPS}/include)
# Static ICU and libsodium: their headers must not ask for DLL imports.
target_compile_definitions(brelko_win_deps INTERFACE U_STATIC_IMPLEMENTATION SODIUM_STATIC)
target_link_libraries(brelko_win_deps INTERFACE
  ${BRELKO_WIN_ICUUC_LIB} ${BRELKO_WIN_ICUDT_LIB} ${BRELKO_WIN_SODIUM_LIB}
  ${BRELKO_WIN_BROTLIENC_LIB} ${BRELKO_WIN_BROTLIDEC_LIB} ${BRELKO_WIN_BROTLICOMMON_LIB} advapi32)

# ---- executable resources ---------------------------------------------------------------
# Version information from the project's version, the manifest and the icon group.
set(BRELKO_RC_PRODUCT "Brelko")
set(BRELKO_RC_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
set(BRELKO_RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(BRELKO_RC_MANIFEST "${_src}/platform/win32/app.manifest")
set(BRELKO_RC_ICON "${CMAKE_SOURCE_DIR}/icons/icon.ico")
configure_file(${_src}/platform/win32/resources.rc.in ${_gen}/resources.rc @ONLY)
add_library(brelko_win_resources OBJECT ${_gen}/resources.rc)
set_source_files_properties(${_gen}/resources.rc PROPERTIES
  OBJECT_DEPENDS "${BRELKO_RC_MANIFEST};${BRELKO_RC_ICON}")

# ---- the asset bundle's generator, built for the build machine -------------------------------
set(BRELKO_HOST_BUNDLE_GEN "" CACHE FILEPATH "brelko_bundle_gen built for the build machine")
if(BRELKO_HOST_BUNDLE_GEN)
  set(_bundle_gen ${BRELKO_HOST_BUNDLE_GEN})
  add_custom_target(brelko_host_bundle_gen)
else()
  set(_host ${CMAKE_BINARY_DIR}/host)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=CC --unset=CXX
            ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR} -B ${_host} -G Ninja -DCMAKE_BUILD_TYPE=Release
            -DBRELKO_TESTS=OFF -DBRELKO_E2E=OFF
    RESULT_VARIABLE _host_configured OUTPUT_QUIET)
  if(NOT _host_configured EQUAL 0)
    message(FATAL_ERROR "The native tree for the asset bundle's generator did not configure (scripts/deps installs what it needs)")
  endif()
  set(_bundle_gen ${_host}/tools/brelko_bundle_gen)
  add_custom_target(brelko_host_bundle_gen
    COMMAND ${CMAKE_COMMAND} --build ${_host} --target brelko_bundle_gen
    BYPRODUCTS ${_bundle_gen}
    COMMENT "Building the asset bundle's generator for the build machine"
    USES_TERMINAL)
endif()

# ---- libraries ----------------------------------------------------------------------------
# One static library a directory, as in the Linux build.
function(brelko_win_library name)
  set(_sources)
  foreach(_dir ${ARGN})
    file(GLOB _found CONFIGURE_DEPENDS ${_src}/${_dir}/*.cpp)
    list(APPEND _sources ${_found})
  endforeach()
  list(FILTER _sources EXCLUDE REGEX "_posix\\.cpp$")
  list(REMOVE_ITEM _sources ${_linux_only})
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${_src} ${_gen})
  target_link_libraries(${name} PUBLIC brelko_win_deps)
endfunction()

configure_file(${_src}/context/build_settings.h.in ${_gen}/context/build_settings.h @ONLY)

brelko_win_library(brelko_support support)

# The platform interfaces' portable parts and their Win32 implementations.
brelko_win_library(brelko_platform platform platform/win32)
target_link_libraries(brelko_platform PUBLIC brelko_support
  PRIVATE advapi32 ole32 shell32 uuid user32 winhttp)

brelko_win_library(brelko_context context)
target_link_libraries(brelko_context PUBLIC brelko_platform brelko_support PRIVATE gdi32 user32)
set(_asset_tables ${_gen}/context/asset_tables.cpp)
file(GLOB_RECURSE _dist_files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${CMAKE_SOURCE_DIR}/dist/*)
add_custom_command(
  OUTPUT ${_asset_tables}
  COMMAND ${_bundle_gen} ${CMAKE_SOURCE_DIR}/dist ${_asset_tables}
  DEPENDS brelko_host_bundle_gen ${_dist_files}
  COMMENT "Generating the asset bundle tables from dist/"
  VERBATIM)
target_sources(brelko_context PRIVATE ${_asset_tables})

brelko_win_library(brelko_update update)
target_link_libraries(brelko_update PUBLIC brelko_platform brelko_support)

brelko_win_library(brelko_shell shell)
target_link_libraries(brelko_shell PUBLIC brelko_update brelko_context brelko_platform brelko_support)

# ---- the program ----------------------------------------------------------------------------
# A windowed program: started from the desktop it has no console.
add_executable(brelko WIN32 ${_src}/main_win32.cpp $<TARGET_OBJECTS:brelko_win_resources>)
target_link_libraries(brelko PRIVATE brelko_shell brelko_platform)
set_target_properties(brelko PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# ---- tests ----------------------------------------------------------------------------------
if(BRELKO_TESTS)
  enable_testing()
  find_package(GTest CONFIG REQUIRED)
  include(GoogleTest)
  # Each test process runs under wine in the build's own prefix.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine-run)

  # Helper programs the tests start: reading the icon of a module that has no icon
  # resource, a later launch of the program, and an installer that records its arguments.
  add_executable(brelko_win_icon_probe ${CMAKE_SOURCE_DIR}/tests/win32/icon_probe_main.cpp)
  target_link_libraries(brelko_win_icon_probe PRIVATE brelko_context)
  add_executable(brelko_win_instance_probe ${CMAKE_SOURCE_DIR}/tests/win32/instance_probe_main.cpp)
  target_link_libraries(brelko_win_instance_probe PRIVATE brelko_platform)
  add_executable(brelko_win_arg_probe ${CMAKE_SOURCE_DIR}/tests/win32/arg_probe_main.cpp)
  target_link_libraries(brelko_win_arg_probe PRIVATE brelko_platform)

  # The WinHTTP client against a local HTTPS server that tests/win32/https_driver.sh runs.
  add_executable(brelko_win32_http_tests ${CMAKE_SOURCE_DIR}/tests/win32/http_main.cpp)
  target_include_directories(brelko_win32_http_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(brelko_win32_http_tests PRIVATE brelko_platform GTest::gtest_main ole32 windowscodecs crypt32)
  add_test(NAME win32_https_client
           COMMAND ${CMAKE_SOURCE_DIR}/tests/win32/https_driver.sh $<TARGET_FILE:brelko_win32_http_tests>)
  set_tests_properties(win32_https_client PROPERTIES LABELS unit TIMEOUT 300)

  file(GLOB _win_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/win32/*_test.cpp)
  # The test executable carries the program's resources, so that it reads them from itself.
  add_executable(brelko_win32_tests ${_win_tests} $<TARGET_OBJECTS:brelko_win_resources>)
  target_include_directories(brelko_win32_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(brelko_win32_tests PRIVATE brelko_shell brelko_context brelko_platform GTest::gtest_main GTest::gmock
    version ole32 windowscodecs uuid user32 gdi32)
  add_dependencies(brelko_win32_tests brelko brelko_win_icon_probe brelko_win_instance_probe brelko_win_arg_probe)
  target_compile_definitions(brelko_win32_tests PRIVATE
    BRELKO_ICONS_DIR="${CMAKE_SOURCE_DIR}/icons"
    BRELKO_EXE="$<TARGET_FILE:brelko>"
    BRELKO_ICON_PROBE="$<TARGET_FILE:brelko_win_icon_probe>"
    BRELKO_INSTANCE_PROBE="$<TARGET_FILE:brelko_win_instance_probe>"
    BRELKO_ARG_PROBE="$<TARGET_FILE:brelko_win_arg_probe>")
  gtest_discover_tests(brelko_win32_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)

  # The portable unit tests, built for Windows. Left out: tests of Linux implementations
  # (starting shell-script installers, the thread's name and stack as glibc reads them;
  # tests/win32 has their Windows forms).
  set(_linux_only_tests
    ${CMAKE_SOURCE_DIR}/tests/context/default_icon_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/platform/autostart_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/platform/instance_channel_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/platform/updater_facility_posix_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/shell/context_thread_posix_test.cpp)
  foreach(_dir support platform context update shell)
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${_dir}/*.cpp)
    list(REMOVE_ITEM _tests ${_linux_only_tests})
    if(_tests)
      # With the program's resources: the context reads its icon from the executable.
      add_executable(brelko_${_dir}_tests ${_tests} $<TARGET_OBJECTS:brelko_win_resources>)
      target_include_directories(brelko_${_dir}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
      target_link_libraries(brelko_${_dir}_tests PRIVATE brelko_shell GTest::gtest_main GTest::gmock)
      target_compile_definitions(brelko_${_dir}_tests PRIVATE
        BRELKO_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data"
        BRELKO_ICONS_DIR="${CMAKE_SOURCE_DIR}/icons"
        BRELKO_DIST_DIR="${CMAKE_SOURCE_DIR}/dist")
      gtest_discover_tests(brelko_${_dir}_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)
    endif()
  endforeach()
endif()
