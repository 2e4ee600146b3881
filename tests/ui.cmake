# The desktop program, driven through its real windows offscreen.
find_package(Qt6 REQUIRED COMPONENTS Test)
if(TARGET velmar_ui)
  velmar_add_test(UiWindowTest
    SOURCES UiTestMain.cpp UiTestSupport.cpp UiWindowTest.cpp UiEndTest.cpp TarvoAboutTest.cpp
    LIBS velmar_ui Qt6::Test)
  target_compile_definitions(UiWindowTest PRIVATE VELMAR_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
endif()
