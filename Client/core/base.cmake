# qv_clientcore_base: the settings store, the progress log, the registry snapshot
# classes and restore-defaults, shared by the client program and the set-up program.
add_library(qv_clientcore_base STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AppState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DumpSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModuleIni.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProgressLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RegistryKey.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RegistryValue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RestoreDefaults.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SystemInformation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserMessages.cpp
)
target_include_directories(qv_clientcore_base PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qv_clientcore_base PUBLIC qv_registry qv_ini qv_clock qv_system qv_strings qv_diag)
quorvex_warnings(qv_clientcore_base)

add_executable(qv_clientcore_base_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/CoreTestSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/SettingsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/ModuleIniTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/RegistryKeyTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/ProgressLogTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/RestoreDefaultsTest.cpp
)
target_link_libraries(qv_clientcore_base_tests PRIVATE qv_clientcore_base GTest::gtest_main)
quorvex_warnings(qv_clientcore_base_tests)
gtest_discover_tests(qv_clientcore_base_tests
  TEST_PREFIX "clientcore."
  DISCOVERY_MODE PRE_TEST
  PROPERTIES TIMEOUT 60)
