# velmar-batch: the units in process, and the real binary against the window's
# own runs (byte comparison, shards, threads, Ctrl-C, argument errors, PDF).
velmar_add_test(velmar-batch-unit-tests
  SOURCES BatchOptionsTest.cpp FieldNumberTest.cpp WeightDescriptionTest.cpp
  LIBS velmar_batch Qt6::Core)

velmar_add_test(velmar-batch-command-tests
  SOURCES BatchCommandTest.cpp BatchOutputTest.cpp BatchProgressTest.cpp BatchListTest.cpp BatchWeightTest.cpp
    BatchPlotTest.cpp BatchSurvivorsTest.cpp BatchResumeTest.cpp
  LIBS velmar_batch Qt6::Gui)
add_dependencies(velmar-batch-command-tests velmar-batch)
target_compile_definitions(velmar-batch-command-tests PRIVATE
  VELMAR_BATCH_EXE="$<TARGET_FILE:velmar-batch>")
velmar_add_test(velmar-termfile-tests SOURCES TermFileTest.cpp LIBS velmar_batch Qt6::Core)

# velmar-batch test: in process against PARI's residues, and the real binary.
velmar_add_test(velmar-batch-tester-tests SOURCES BatchTesterTest.cpp LIBS velmar_batch)
add_dependencies(velmar-batch-tester-tests velmar-batch)
target_compile_definitions(velmar-batch-tester-tests PRIVATE
  VELMAR_BATCH_EXE="$<TARGET_FILE:velmar-batch>" VELMAR_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
velmar_add_test(velmar-batch-sieve-tests SOURCES BatchSieveTest.cpp LIBS velmar_batch Qt6::Gui)
add_dependencies(velmar-batch-sieve-tests velmar-batch)
target_compile_definitions(velmar-batch-sieve-tests PRIVATE VELMAR_BATCH_EXE="$<TARGET_FILE:velmar-batch>")
