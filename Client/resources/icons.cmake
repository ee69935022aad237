# The icon set: SVG files in the library's Qt resources, addressed by resource id.
if(NOT QUORVEX_BUILD_GUI)
  return()
endif()
find_package(Qt6 REQUIRED COMPONENTS Gui Svg)

add_library(qv_icons STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Icons.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SvgIconEngine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qvicons.qrc)
set_target_properties(qv_icons PROPERTIES AUTORCC ON)
target_include_directories(qv_icons PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qv_icons PUBLIC Qt6::Gui Qt6::Svg PRIVATE qv_diag)
quorvex_warnings(qv_icons)

add_executable(qv_icons_tests ${CMAKE_CURRENT_LIST_DIR}/tests/IconsTest.cpp)
target_link_libraries(qv_icons_tests PRIVATE qv_icons GTest::gtest)
quorvex_warnings(qv_icons_tests)
gtest_discover_tests(qv_icons_tests TEST_PREFIX "icons." DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 60 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
