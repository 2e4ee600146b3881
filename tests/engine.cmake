include(${CMAKE_CURRENT_SOURCE_DIR}/reference/reference.cmake)

velmar_add_test(PrimesTest SOURCES PrimesTest.cpp LIBS velmar_engine)
velmar_add_test(KernelPathTest SOURCES KernelPathTest.cpp LIBS velmar_engine)
velmar_add_test(EngineKnownValuesTest SOURCES EngineKnownValuesTest.cpp LIBS velmar_reference)
velmar_add_test(EngineDifferentialTest SOURCES EngineDifferentialTest.cpp LIBS velmar_reference)
velmar_add_test(FormEngineTest SOURCES FormEngineTest.cpp LIBS velmar_reference)
velmar_add_test(NashWeightTest SOURCES NashWeightTest.cpp LIBS velmar_reference)
velmar_add_test(DiscreteLogTest SOURCES DiscreteLogTest.cpp LIBS velmar_engine)
