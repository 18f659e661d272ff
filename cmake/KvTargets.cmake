# kv_library(NAME [DIRS dir...] [GLOBS pattern...] DEPS target...)
# One shared library from every .cpp in the given folders (or matching the given patterns). A folder with no sources yet gives an
# interface library, so later work only adds files and never edits this list.
set(KV_ALL_LIBRARIES "" CACHE INTERNAL "")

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
    if(sources)
        add_library(${name} SHARED ${sources})
        target_include_directories(${name} PUBLIC
            $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
            $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/quarlex>)
        target_link_libraries(${name} PUBLIC ${KV_DEPS})
        set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE
            $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
            $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/quarlex>)
        target_link_libraries(${name} INTERFACE ${KV_DEPS})
    endif()
    set(KV_ALL_LIBRARIES ${KV_ALL_LIBRARIES} ${name} CACHE INTERNAL "")
endfunction()
