# Tests of the previewer window on Qt's offscreen platform, and one real window
# under Xvfb with a screenshot.
if(NOT QUORVEX_BUILD_GUI)
  return()
endif()
find_package(Qt6 REQUIRED COMPONENTS Test)

add_library(qv_previewer_testsupport STATIC ${CMAKE_CURRENT_LIST_DIR}/PreviewFixture.cpp)
target_link_libraries(qv_previewer_testsupport PUBLIC qv_previewer qv_clock Qt6::Gui)
quorvex_warnings(qv_previewer_testsupport)

add_executable(qv_previewer_window_tests
  ${CMAKE_CURRENT_LIST_DIR}/ui_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DocumentRowsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CommandsWindowTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MailSaveWindowTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DisplayEngineTest.cpp
)
set_target_properties(qv_previewer_window_tests PROPERTIES AUTOMOC ON)
target_link_libraries(qv_previewer_window_tests PRIVATE qv_previewer_testsupport qv_testsupport_bus
  qv_testsupport_desktop Qt6::Test GTest::gtest)
target_compile_definitions(qv_previewer_window_tests PRIVATE
  QV_PREVIEW_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures" QV_ARTIFACTS_DIR="${CMAKE_BINARY_DIR}/artifacts")
quorvex_warnings(qv_previewer_window_tests)
gtest_discover_tests(qv_previewer_window_tests
  TEST_PREFIX "previewer.window."
  DISCOVERY_MODE PRE_TEST
  PROPERTIES TIMEOUT 60 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

add_executable(qv_previewer_screenshot_test ${CMAKE_CURRENT_LIST_DIR}/ScreenshotTest.cpp)
target_link_libraries(qv_previewer_screenshot_test PRIVATE qv_previewer_testsupport Qt6::Test GTest::gtest)
quorvex_warnings(qv_previewer_screenshot_test)
add_test(NAME previewer.screenshot COMMAND qv_previewer_screenshot_test
  ${CMAKE_BINARY_DIR}/artifacts/previewer.png)
# The X client libraries read fixed-length strings that AddressSanitizer's strict
# string checks take for overflows; the rest of the options are those of scripts/test.
set_tests_properties(previewer.screenshot PROPERTIES TIMEOUT 60
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=0:detect_stack_use_after_return=1")

# The Email command with a real mail client (Claws Mail) under Xvfb.
add_executable(qv_previewer_mail_client_test ${CMAKE_CURRENT_LIST_DIR}/MailClientTest.cpp)
target_link_libraries(qv_previewer_mail_client_test PRIVATE qv_previewer_testsupport qv_testsupport_bus
  qv_testsupport_desktop qv_desktop Qt6::Test GTest::gtest)
quorvex_warnings(qv_previewer_mail_client_test)
add_test(NAME previewer.mailclient COMMAND qv_previewer_mail_client_test
  ${CMAKE_BINARY_DIR}/artifacts/mail-client.png)
set_tests_properties(previewer.mailclient PROPERTIES TIMEOUT 60
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=0:detect_stack_use_after_return=1")
