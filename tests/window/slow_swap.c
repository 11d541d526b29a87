// Test helper, loaded with LD_PRELOAD into the real game: every buffer swap first sleeps
// KIVO_SLOW_FRAME_MS milliseconds (default 150), so each frame is as slow as on a loaded
// machine under software OpenGL. When KIVO_SLOW_FRAME_FLAG names a file, frames are slow
// only while that file exists, so a test can load at full speed first. Nothing of it is
// part of the game.
#define _GNU_SOURCE
#include <dlfcn.h>  // Required for: dlsym(), RTLD_NEXT
#include <stdio.h>  // Required for: fprintf()
#include <stdlib.h> // Required for: getenv(), atol()
#include <time.h>   // Required for: nanosleep()
#include <unistd.h> // Required for: access()

typedef struct GLFWwindow GLFWwindow;

void glfwSwapBuffers(GLFWwindow* window) {
    static void (*real)(GLFWwindow*) = 0;
    if (!real) real = (void (*)(GLFWwindow*))dlsym(RTLD_NEXT, "glfwSwapBuffers");
    const char* flag = getenv("KIVO_SLOW_FRAME_FLAG");
    const char* text = getenv("KIVO_SLOW_FRAME_MS");
    if (flag && access(flag, F_OK) != 0) text = "0";
    long ms = text ? atol(text) : 150;
    static int told = 0;
    if (ms > 0 && !told) {
        told = 1;
        fprintf(stderr, "slow_swap: %ld ms per frame\n", ms);
    }
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, 0);
    if (real) real(window);
}
