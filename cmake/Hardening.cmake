# Hardening for every build, as a distribution would build it. A packager's
# flags (dpkg-buildflags through CFLAGS, CXXFLAGS and LDFLAGS) come first: a
# flag is added only where the given ones leave it out, so a distribution's
# own choice (a stronger _FORTIFY_SOURCE, say) is never overridden.
option(KESTREL_HARDENING "Add the hardening flags the given CXXFLAGS and LDFLAGS leave out" ON)
if(NOT KESTREL_HARDENING)
  return()
endif()
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

set(given_compile "${CMAKE_CXX_FLAGS} ${CMAKE_C_FLAGS}")
set(given_link "${CMAKE_EXE_LINKER_FLAGS}")

check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

if(NOT given_compile MATCHES "-fstack-protector")
  add_compile_options(-fstack-protector-strong)
endif()
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "kestrel_has${flag}" has_flag)
  if(NOT given_compile MATCHES "${flag}")
    check_cxx_compiler_flag(${flag} ${has_flag})
    if(${has_flag})
      add_compile_options(${flag})
    endif()
  endif()
endforeach()

# Fortified calls need the optimiser (glibc warns without it), and the
# sanitizers check those calls better unfortified.
if(NOT given_compile MATCHES "_FORTIFY_SOURCE" AND NOT KESTREL_SANITIZE)
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()

foreach(option relro now)
  if(NOT given_link MATCHES "-z,${option}")
    add_link_options(LINKER:-z,${option})
  endif()
endforeach()
