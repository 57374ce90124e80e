# Common settings of the native Linux build (texture codec).
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-Wall -Wextra)
option(KELM_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(KELM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# libFuzzer targets need clang.
set(KELM_FUZZ OFF)
if(KELM_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(KELM_FUZZ ON)
endif()

find_package(GTest REQUIRED)
include(GoogleTest)

# kelm_linux_test(<name> SOURCES ... [LIBS ...])
function(kelm_linux_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest_main ${T_LIBS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
