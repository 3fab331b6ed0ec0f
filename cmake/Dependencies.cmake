# Every dependency comes from Debian 12 packages (see scripts/setup.sh).
find_package(Threads REQUIRED)
find_package(Poco REQUIRED COMPONENTS Foundation Net NetSSL Crypto Zip JSON Util)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS filesystem system)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(JUCE_SYSTEM_DEPS REQUIRED IMPORTED_TARGET freetype2 libpng libjpeg zlib)

# JUCE: a plain static library of the GUI modules, so that the executable is an ordinary
# CMake target placed in bin/.
set(VELORAN_JUCE_MODULES /usr/share/juce/modules)
set(_juce_modules juce_core juce_events juce_data_structures juce_graphics juce_gui_basics)
set(_juce_sources)
foreach(_m IN LISTS _juce_modules)
    list(APPEND _juce_sources ${VELORAN_JUCE_MODULES}/${_m}/${_m}.cpp)
endforeach()
add_library(juce_gui STATIC ${_juce_sources})
target_include_directories(juce_gui SYSTEM PUBLIC ${VELORAN_JUCE_MODULES})
target_compile_definitions(juce_gui PUBLIC
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_MODULE_AVAILABLE_juce_core=1
    JUCE_MODULE_AVAILABLE_juce_events=1
    JUCE_MODULE_AVAILABLE_juce_data_structures=1
    JUCE_MODULE_AVAILABLE_juce_graphics=1
    JUCE_MODULE_AVAILABLE_juce_gui_basics=1
    $<$<CONFIG:Debug>:DEBUG=1 _DEBUG=1>
    $<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>)
target_compile_options(juce_gui PRIVATE -w)
target_link_libraries(juce_gui PUBLIC PkgConfig::JUCE_SYSTEM_DEPS Threads::Threads ${CMAKE_DL_LIBS} rt)

# A library of our own: every .cpp below its folder (tests and benchmarks live elsewhere),
# built with warnings on. Platform files are picked by suffix: *_mac.cpp on Apple,
# *_linux.cpp elsewhere; everything else is shared.
function(veloran_library name)
    file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(APPLE)
        list(FILTER _srcs EXCLUDE REGEX "_linux\\.cpp$")
    else()
        list(FILTER _srcs EXCLUDE REGEX "_mac\\.cpp$")
    endif()
    add_library(${name} STATIC ${_srcs})
    target_compile_options(${name} PRIVATE ${VELORAN_WARNINGS})
endfunction()
