# kv_library(NAME [DIRS dir...] [GLOBS pattern...] DEPS target...)
# One shared library from every .cpp in the given folders (or matching the given patterns). A folder with no sources yet gives an
# interface library, so later work only adds files and never edits this list.
set(KV_ALL_LIBRARIES "" CACHE INTERNAL "")

# Sources that use Qt widgets parse tens of thousands of lines of Qt headers each; the targets that
# link the widgets, directly or through one of our Qt libraries, compile against a precompiled
# header of them instead (a few seconds less per source). The header is built once and reused by
# every such target: once for the libraries and once for the test programs, since the compiler
# takes a precompiled header only with the same code-model flags (-fPIC for libraries, the
# default for programs) and with every macro it was built with still defined. So each holder is
# an object library that links nothing but the widgets (and GoogleTest), whose macros every user
# has too. The global property KV_QT_TARGETS collects our libraries that link the widgets, so a
# library built on them is recognised without being named here.
option(KV_PRECOMPILE_HEADERS "Precompile the common Qt headers for the targets that use Qt" ON)
# The test programs' own sources are compiled unoptimised in the sanitized build: optimising them
# took most of the build's time (three fifths of it went to the tests' sources), while a test's run
# time is spent in the libraries it calls, which keep the build's level. The precompiled header
# the test programs share is built the same way, or the compiler would refuse it.
set(KV_TEST_SOURCE_OPTIONS $<$<CONFIG:Debug>:-O0>)
set(KV_QT_PCH ${CMAKE_CURRENT_LIST_DIR}/KvQtPch.h)
set_property(GLOBAL PROPERTY KV_QT_TARGETS "")

# Sets out to TRUE when one of the dependencies brings the Qt widgets.
function(kv_links_qt out)
    get_property(qtTargets GLOBAL PROPERTY KV_QT_TARGETS)
    set(result FALSE)
    foreach(dep ${ARGN})
        if(dep STREQUAL "Qt6::Widgets" OR dep IN_LIST qtTargets)
            set(result TRUE)
        endif()
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# kv_precompile_qt(TARGET LIBRARY|TEST|PROGRAM): a library or a test program reuses the shared
# header of its kind; a program (the demo) gets one of its own.
function(kv_precompile_qt target kind)
    if(NOT KV_PRECOMPILE_HEADERS)
        return()
    endif()
    if(kind STREQUAL "PROGRAM")
        target_precompile_headers(${target} PRIVATE ${KV_QT_PCH})
        return()
    endif()
    if(kind STREQUAL "LIBRARY")
        set(holder kvQtPchLibrary)
        set(pic ON)
        set(headers ${KV_QT_PCH})
        set(deps Qt6::Widgets)
    else()
        set(holder kvQtPchTest)
        set(pic OFF)
        set(headers ${KV_QT_PCH} <gtest/gtest.h>)
        set(deps Qt6::Widgets GTest::gtest)
    endif()
    if(NOT TARGET ${holder})
        set(source ${CMAKE_BINARY_DIR}/${holder}.cpp)
        file(CONFIGURE OUTPUT ${source} CONTENT "// Built only for the precompiled header it carries.\n")
        add_library(${holder} OBJECT EXCLUDE_FROM_ALL ${source})
        set_target_properties(${holder} PROPERTIES POSITION_INDEPENDENT_CODE ${pic})
        target_link_libraries(${holder} PRIVATE ${deps})
        target_precompile_headers(${holder} PRIVATE ${headers})
        if(kind STREQUAL "TEST")
            target_compile_options(${holder} PRIVATE ${KV_TEST_SOURCE_OPTIONS})
        endif()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${holder})
    # Says so when the shared header no longer fits a target, rather than silently parsing it all.
    target_compile_options(${target} PRIVATE -Winvalid-pch)
endfunction()

function(kv_library name)
    cmake_parse_arguments(KV "" "" "DIRS;GLOBS;DEPS" ${ARGN})
    set(sources "")
    foreach(dir ${KV_DIRS})
        file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
        list(APPEND sources ${found})
        # Pictures and cursors compiled in with Qt's resource system (AUTORCC is on with the UI).
        file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.qrc)
        list(APPEND sources ${found})
    endforeach()
    foreach(pattern ${KV_GLOBS})
        file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${pattern})
        list(APPEND sources ${found})
    endforeach()
    kv_links_qt(usesQt ${KV_DEPS})
    if(sources)
        add_library(${name} SHARED ${sources})
        target_include_directories(${name} PUBLIC
            $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
            $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/quarlex>)
        target_link_libraries(${name} PUBLIC ${KV_DEPS})
        # Installed, the libraries lie side by side and find each other there, wherever the prefix
        # is and without a library path.
        set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
            INSTALL_RPATH "$ORIGIN")
        if(usesQt)
            kv_precompile_qt(${name} LIBRARY)
        endif()
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE
            $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
            $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/quarlex>)
        target_link_libraries(${name} INTERFACE ${KV_DEPS})
    endif()
    if(usesQt)
        set_property(GLOBAL APPEND PROPERTY KV_QT_TARGETS ${name})
    endif()
    set(KV_ALL_LIBRARIES ${KV_ALL_LIBRARIES} ${name} CACHE INTERNAL "")
endfunction()
