include(${CMAKE_CURRENT_SOURCE_DIR}/reference/reference.cmake)

# Writes tests/data/*-301-999-399*.txt from the reference engine (run once,
# output committed); not a test itself.
add_executable(MakeTextFixtures ${CMAKE_CURRENT_SOURCE_DIR}/data/MakeTextFixtures.cpp)
target_link_libraries(MakeTextFixtures PRIVATE velmar_reference)
set_target_properties(MakeTextFixtures PROPERTIES AUTOMOC OFF AUTORCC OFF)

velmar_add_test(ReportLinesTest SOURCES ReportLinesTest.cpp LIBS velmar_reports)
velmar_add_test(RunFrameTest SOURCES RunFrameTest.cpp LIBS velmar_reports)
velmar_add_test(PrintedListTest SOURCES PrintedListTest.cpp LIBS velmar_reports)
