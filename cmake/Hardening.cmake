# Hardening for everything built here, the driver first: it runs inside the
# remote-display client's process. Stack protector, stack-clash and control-flow
# protection, full RELRO with immediate binding, and position-independent programs.
# _FORTIFY_SOURCE needs the optimizer, and AddressSanitizer already checks the same
# calls, so it is added to optimized builds without the sanitizers.
add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection)
if(NOT QUORVEX_SANITIZE)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)

include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# quorvex_check_hardening(<target>): a test that reads the built file's ELF
# headers and fails when a protection is missing.
function(quorvex_check_hardening target)
  set(fortify 0)
  if(NOT QUORVEX_SANITIZE AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(fortify 1)
  endif()
  add_test(NAME hardening.${target}
    COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:${target}> -DFORTIFY=${fortify}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckHardening.cmake)
  set_tests_properties(hardening.${target} PROPERTIES TIMEOUT 30)
endfunction()
