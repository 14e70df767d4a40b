# kestrel_module(NAME [DEPS ...] [PRIVATE_DEPS ...])
# A static library from every .cpp in the calling folder (not its subfolders),
# with src/ as the include root so headers are included as "folder/file.h".
function(kestrel_module name)
  cmake_parse_arguments(M "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
    add_dependencies(${name} kestrel_layers)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()
endfunction()

# kestrel_test(NAME [NEEDS_DISPLAY] [NEEDS_SESSION] DEPS ...): one GoogleTest
# binary from every .cpp in the calling folder. Its tests carry the label
# "unit" (what a package build runs) unless they need a display server, or a
# session's services (a bus and a PipeWire, which a package build's
# environment does not let start: label "session").
function(kestrel_test name)
  cmake_parse_arguments(T "NEEDS_DISPLAY;NEEDS_SESSION" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  include(GoogleTest)
  # One variable only: a second, after a ';', would not reach the tests.
  if(T_NEEDS_DISPLAY)
    set(labels display)
  elseif(T_NEEDS_SESSION)
    set(labels session)
  else()
    set(labels unit)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "KESTREL_BUILD_DIR=${PROJECT_BINARY_DIR}"
                       LABELS ${labels})
endfunction()
