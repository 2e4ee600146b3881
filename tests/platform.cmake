# Conversions and the run's text file.
velmar_add_test(ConversionsTest SOURCES ConversionsTest.cpp LIBS velmar_platform)
velmar_add_test(ConversionsFuzzTest SOURCES ConversionsFuzzTest.cpp LIBS velmar_platform)
velmar_add_test(TextFileTest SOURCES TextFileTest.cpp LIBS velmar_platform)
