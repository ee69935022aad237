# The string table: every user-visible text by id in English, French and
# French-Canadian. Plain C++; the language of the environment comes from qv_system.
add_library(qv_strings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/StringTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StringData.cpp)
target_include_directories(qv_strings PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qv_strings PUBLIC qv_system qv_diag)
quorvex_warnings(qv_strings)

add_executable(qv_strings_tests ${CMAKE_CURRENT_LIST_DIR}/tests/StringTableTest.cpp)
target_link_libraries(qv_strings_tests PRIVATE qv_strings GTest::gtest_main)
quorvex_warnings(qv_strings_tests)
gtest_discover_tests(qv_strings_tests TEST_PREFIX "strings." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 30)
