# Compiler and linker settings shared by the host and the service builds (included by both).
#
# BRENNAVOX_WARNINGS: the warnings this project's own code is held to, as errors, so that a fresh
# build prints nothing. Only our targets get them; the headers of the libraries we use (GTK, WebKit,
# Boost, GoogleTest) come in as system headers and stay quiet.
#
# BRENNAVOX_HARDENING (on by default) builds everything with Debian's hardening flags, the ones
# `DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags` prints: a strong stack protector,
# stack-clash protection, fortified libc calls, position-independent executables and full RELRO with
# immediate binding. The sanitizer build turns it off (the sanitizers replace the libc calls that
# _FORTIFY_SOURCE would check). The Windows build keeps its toolchain's defaults (a relocatable image
# with data execution prevention): mingw-w64's GCC stops with an internal error on stack-clash
# protection, and its fortified calls need a runtime library of their own.
option(BRENNAVOX_WERROR "Treat warnings in this project's own code as errors" ON)
option(BRENNAVOX_HARDENING "Build with the distribution's hardening flags" ON)

set(BRENNAVOX_WARNINGS -Wall -Wextra $<$<BOOL:${BRENNAVOX_WERROR}>:-Werror>)

if(BRENNAVOX_HARDENING AND NOT WIN32)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
  # Fortified calls need the optimiser (glibc warns without it); some toolchains predefine the level.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
    add_link_options(LINKER:-z,relro LINKER:-z,now)
  endif()
endif()
