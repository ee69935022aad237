# Warnings for our own code; targets call quorvex_warnings(target). They are turned
# into errors only where the compiler is fixed (CI and scripts/test turn
# QUORVEX_WERROR on), so a newer compiler on a user's machine still builds.
option(QUORVEX_WERROR "Treat warnings in our own code as errors" OFF)

function(quorvex_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic
    -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
    -Wno-missing-field-initializers)
  if(QUORVEX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
