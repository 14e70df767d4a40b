# The warnings every build shows, and -Werror when KESTREL_WERROR is on. A flag
# goes only to the compiler that knows it.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(KESTREL_WERROR)
  add_compile_options(-Werror)
endif()
if(KESTREL_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 reports false uninitialised uses inside std::function and std::regex
  # once the sanitizers instrument them.
  add_compile_options(-Wno-maybe-uninitialized)
endif()
