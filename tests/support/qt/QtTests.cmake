# Qt widget tests: the test main makes one offscreen QApplication with the app's theme;
# screenshot.h holds the picture helpers (and says how to add screenshots).
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
add_library(test_support_qt STATIC ${CMAKE_CURRENT_LIST_DIR}/screenshot.cpp)
target_link_libraries(test_support_qt PUBLIC test_support app_desktop_ui Qt6::Widgets Qt6::Test)
target_compile_definitions(test_support_qt PRIVATE VANTRIC_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")

# The Qt tests' main, compiled once for every Qt test binary.
add_library(test_main_qt OBJECT ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp)
target_link_libraries(test_main_qt PUBLIC test_support_qt)

function(vantric_qt_executable name folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE test_main_qt test_support_qt ${ARGN})
endfunction()

# Widget tests at scale 1.
function(vantric_qt_test_binary name folder)
  vantric_qt_executable(${name} ${folder} ${ARGN})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 EXTRA_ARGS --scale=1
                       PROPERTIES TIMEOUT ${VANTRIC_TEST_TIMEOUT} ENVIRONMENT "QUOREL_DATA_DIR=${CMAKE_BINARY_DIR}/test-data/${name}")
endfunction()

# Screenshot tests: every test runs at 100 % and at 150 %.
function(vantric_screenshot_test_binary name folder)
  vantric_qt_executable(${name} ${folder} ${ARGN})
  set(scales 1 1.5)
  set(percents 100 150)
  foreach(scale percent IN ZIP_LISTS scales percents)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_SUFFIX ".scale${percent}"
                         EXTRA_ARGS --scale=${scale} PROPERTIES TIMEOUT ${VANTRIC_TEST_TIMEOUT} ENVIRONMENT
                         "QUOREL_DATA_DIR=${CMAKE_BINARY_DIR}/test-data/${name}-${percent}")
  endforeach()
endfunction()
