# Every outside package the build needs is found here, once, before any folder is
# added. A missing one stops the configure step with the Debian package to install
# (scripts/bootstrap installs them all); nothing is left out quietly.

# quorvex_require(<what> <debian-package> <found-variable>)
function(quorvex_require what package found)
  if(NOT ${found})
    message(FATAL_ERROR
      "${what} not found: install the Debian package '${package}' (scripts/bootstrap installs every dependency)")
  endif()
endfunction()

find_package(PkgConfig QUIET)
quorvex_require("pkg-config" "pkgconf" PKG_CONFIG_FOUND)

find_package(Threads QUIET)
quorvex_require("POSIX threads" "libc6-dev" Threads_FOUND)

find_package(GTest QUIET)
quorvex_require("GoogleTest" "libgtest-dev" GTest_FOUND)
if(NOT TARGET GTest::gmock)
  quorvex_require("GoogleMock" "libgmock-dev" FALSE)
endif()

find_package(Cups QUIET)
quorvex_require("CUPS development files" "libcups2-dev" Cups_FOUND)

pkg_check_modules(LIBSYSTEMD QUIET IMPORTED_TARGET libsystemd)
quorvex_require("sd-bus (libsystemd)" "libsystemd-dev" LIBSYSTEMD_FOUND)

if(QUORVEX_BUILD_GUI)
  # Each Qt module and the Debian package that carries it.
  set(qv_qt_modules
    Core qt6-base-dev  Gui qt6-base-dev  Widgets qt6-base-dev  Test qt6-base-dev
    Pdf qt6-pdf-dev  PdfWidgets qt6-pdf-dev  Svg qt6-svg-dev)
  list(LENGTH qv_qt_modules n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET qv_qt_modules ${i} module)
    list(GET qv_qt_modules ${j} package)
    find_package(Qt6 QUIET COMPONENTS ${module})
    quorvex_require("Qt 6 module ${module}" "${package}" Qt6${module}_FOUND)
  endforeach()
  # The previewer's second display engine.
  pkg_check_modules(POPPLER_QT6 QUIET IMPORTED_TARGET poppler-qt6)
  quorvex_require("Poppler for Qt 6" "libpoppler-qt6-dev" POPPLER_QT6_FOUND)
endif()

if(QUORVEX_FUZZ)
  find_program(QV_CLANGXX NAMES clang++ clang++-16 clang++-15 clang++-14)
  quorvex_require("clang++ (for the fuzz targets)" "clang" QV_CLANGXX)
  # libFuzzer and the sanitizer run-time of clang.
  execute_process(COMMAND ${QV_CLANGXX} -print-file-name=libclang_rt.fuzzer-x86_64.a
    OUTPUT_VARIABLE qv_fuzzer_rt OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${qv_fuzzer_rt}" OR NOT EXISTS "${qv_fuzzer_rt}")
    execute_process(COMMAND ${QV_CLANGXX} --version OUTPUT_VARIABLE qv_clang_version)
    string(REGEX MATCH "version ([0-9]+)" _ "${qv_clang_version}")
    quorvex_require("libFuzzer run-time of clang" "libclang-rt-${CMAKE_MATCH_1}-dev" FALSE)
  endif()
endif()
