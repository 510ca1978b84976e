# Hardening for builds whose flags bring none: checked string and memory calls, a guard on each
# stack frame that holds an array, and every symbol bound at start so that the relocation table
# can be read-only. A distribution's own flags (dpkg-buildflags, Fedora's %build_flags) come in
# CXXFLAGS and LDFLAGS and stand as they are: none of these is added where they set it already,
# so that Fedora's _FORTIFY_SOURCE=3 is never lowered, nor redefined with a warning.
include(CheckCXXSourceCompiles)

# _FORTIFY_SOURCE: set by the flags or by the compiler itself (some define it when optimising).
set(CMAKE_REQUIRED_FLAGS -O2)
set(CMAKE_REQUIRED_QUIET ON)
check_cxx_source_compiles("
#ifndef _FORTIFY_SOURCE
#error not set
#endif
int main() { return 0; }" MARZA_FORTIFY_SET)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_QUIET)
if(NOT MARZA_FORTIFY_SET)
  # Only where the build optimises: without it glibc's checks do nothing, and say so.
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()

if(NOT CMAKE_CXX_FLAGS MATCHES "-f(no-)?stack-protector")
  add_compile_options(-fstack-protector-strong)
endif()
if(NOT CMAKE_EXE_LINKER_FLAGS MATCHES "relro")
  add_link_options(-Wl,-z,relro)
endif()
if(NOT CMAKE_EXE_LINKER_FLAGS MATCHES "-z,now|-z now|bindnow")
  add_link_options(-Wl,-z,now)
endif()
