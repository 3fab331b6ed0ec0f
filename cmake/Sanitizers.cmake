# Sanitizer builds are whole-program: every target, JUCE included, gets the flags.
if(VELORAN_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(VELORAN_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(VELORAN_SANITIZE STREQUAL "fuzzer")
    # ASan + UBSan with libFuzzer's coverage instrumentation (clang only); the fuzz targets
    # add the fuzzer's own main (fuzz/CMakeLists.txt).
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
elseif(NOT VELORAN_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VELORAN_SANITIZE must be empty, 'address', 'thread' or 'fuzzer'")
endif()
