# One switch puts the whole tree (libraries, programs, driver and tests) under
# AddressSanitizer and UndefinedBehaviorSanitizer.
if(QUORVEX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
