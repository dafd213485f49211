// A preload library for the start-up benchmark: ends the process right after
// the first buffer swap of a shown window, so that a program's run from exec
// to its first presented frame can be timed (and its peak memory read) without
// any change to the program. Swaps of a hidden window (a device probe before
// the window appears) do not count. Used the same way for our program and for
// LÖVE: LD_PRELOAD=libbench_exit_after_present.so <program> ...
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <unistd.h>

extern "C" void SDL_GL_SwapWindow(SDL_Window* window) {
    using Swap = void (*)(SDL_Window*);
    static Swap real = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    if (real) real(window);
    if (window && (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0) {
        // The frame's GPU work is inside the measurement.
        if (auto finish = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFinish"))) finish();
        _exit(0);
    }
}
