# The platform code no one platform owns (see KIVOSys.h): device-free files compiled
# unchanged by every layer that uses them, and device/, code written against OpenGL,
# OpenAL and GLFW that the desktop and browser layers both compile. Read by the desktop
# build (CMakeLists.txt) and the browser build (KIVO_web/CMakeLists.txt); each layer picks
# the lists it needs, so no platform folder names another's files.
set(KIVO_PLATFORM_DIR ${CMAKE_CURRENT_LIST_DIR})
# Every layer: the log, files, folders, process and the bindings text.
set(KIVO_PLATFORM_SOURCES sys_log.cpp sys_files.cpp sys_folders.cpp sys_process.cpp
                          sys_bindings.cpp)
# The process clock (steady clock and sleep); the browser keeps its own (web_clock.cpp).
set(KIVO_PLATFORM_CLOCK_SOURCES sys_clock.cpp)
# Layers that face a player (desktop, browser): the key map and
# controller records, the image decoder, the host setting and reply text, the render-side
# queue and the record walk that turns it into triangle batches (draw_batches.h), the
# window's start-up tables and the canvas geometry.
set(KIVO_PLATFORM_PLAYER_SOURCES sys_controllers.cpp sys_image.cpp sys_nettext.cpp
                                 sys_render_queue.cpp draw_batches.cpp sys_canvas.cpp)
# OpenGL, OpenAL and GLFW code of the desktop and browser layers.
set(KIVO_PLATFORM_DEVICE_SOURCES device/sys_buffer.cpp device/sys_audio.cpp
                                 device/sys_music.cpp device/sys_stack.cpp
                                 device/sys_texture.cpp device/sys_draw.cpp
                                 device/sys_shader.cpp device/sys_context.cpp)
foreach(list KIVO_PLATFORM_SOURCES KIVO_PLATFORM_CLOCK_SOURCES KIVO_PLATFORM_PLAYER_SOURCES
        KIVO_PLATFORM_DEVICE_SOURCES)
  list(TRANSFORM ${list} PREPEND ${KIVO_PLATFORM_DIR}/)
endforeach()
