include(${CMAKE_CURRENT_SOURCE_DIR}/reference/reference.cmake)

# Writes tests/data/*-301-999-399*.txt from the reference engine (run once,
# output committed); not a test itself.
add_executable(MakeTextFixtures ${CMAKE_CURRENT_SOURCE_DIR}/data/MakeTextFixtures.cpp)
target_link_libraries(MakeTextFixtures PRIVATE velmar_reference)
set_target_properties(MakeTextFixtures PROPERTIES AUTOMOC OFF)

velmar_add_test(ReportLinesTest SOURCES ReportLinesTest.cpp LIBS velmar_reports)
velmar_add_test(RunFrameTest SOURCES RunFrameTest.cpp LIBS velmar_reports)
# The fixtures' folder is compiled in: CTest does not pass the second variable
# of velmar_add_test's ENVIRONMENT list on to the tests.
target_compile_definitions(RunFrameTest PRIVATE VELMAR_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
velmar_add_test(RunFrameWorkersTest SOURCES RunFrameWorkersTest.cpp LIBS velmar_reports)
velmar_add_test(TextRunTest SOURCES TextRunTest.cpp SharedBlocksTest.cpp LIBS velmar_reports)
velmar_add_test(PrintedListTest OWN_MAIN SOURCES PrintedListTest.cpp LIBS velmar_reports)

# The initial fields' printed list through a private CUPS server; skips (77)
# where cupsd cannot start, except under CI=true.
add_executable(PrintedListCupsTest PrintedListCupsTest.cpp)
target_link_libraries(PrintedListCupsTest PRIVATE velmar_reports)
target_include_directories(PrintedListCupsTest PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
add_test(NAME PrintedListCups
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cups/with-private-cups.sh $<TARGET_FILE:PrintedListCupsTest>)
set_tests_properties(PrintedListCups PROPERTIES
  SKIP_RETURN_CODE 77 TIMEOUT 300
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
