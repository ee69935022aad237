# qv_previewer: the previewer window (Qt Widgets; Qt PDF and Poppler for the two
# display engines) over qv_previewer_core.
find_package(Qt6 REQUIRED COMPONENTS Widgets Pdf PdfWidgets)

add_library(qv_previewer STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DocListWidget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DisplayMessage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QtPdfDisplay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PopplerDisplay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PopplerView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SplitBar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ToolBars.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPreview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPreviewWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPreviewMail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MailSave.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DocListWidget.h
  ${CMAKE_CURRENT_LIST_DIR}/SplitBar.h
  ${CMAKE_CURRENT_LIST_DIR}/ToolBars.h
  ${CMAKE_CURRENT_LIST_DIR}/frmPreview.h
  ${CMAKE_CURRENT_LIST_DIR}/PopplerView.h
)
set_target_properties(qv_previewer PROPERTIES AUTOMOC ON)
target_include_directories(qv_previewer PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qv_previewer PUBLIC qv_previewer_core qv_icons qv_qt qv_desktop Qt6::Widgets Qt6::Pdf Qt6::PdfWidgets
  PkgConfig::POPPLER_QT6)
quorvex_warnings(qv_previewer)
