# ReportPrinter: the recording canvas, PDF, and the end-to-end run through a
# private CUPS server.
add_library(velmar_known_page STATIC ${CMAKE_CURRENT_LIST_DIR}/cups/KnownPage.cpp)
target_include_directories(velmar_known_page PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(velmar_known_page PUBLIC velmar_printer)

velmar_add_test(ReportPrinterTest SOURCES ReportPrinterTest.cpp LIBS velmar_printer)
velmar_add_test(ReportPrinterPdfTest SOURCES ReportPrinterPdfTest.cpp LIBS velmar_known_page)
