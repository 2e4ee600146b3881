velmar_add_test(SieveTest SOURCES SieveTest.cpp LIBS velmar_sieve)
