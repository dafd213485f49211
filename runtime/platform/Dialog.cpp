#include "platform/Dialog.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
DialogAnswerHook g_answer = nullptr;

bool NoDisplay() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) return true;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x == nullptr || x[0] == '\0') && (wayland == nullptr || wayland[0] == '\0');
}
}  // namespace

void Dialog_SetAnswerHook(DialogAnswerHook hook) { g_answer = hook; }

int Dialog_MessageBox(const char* title, const char* text, const DialogButton* buttons, int count) {
    if (g_answer != nullptr) return g_answer(title, text, buttons, count);
    if (NoDisplay() || count <= 0) return -1;
    std::vector<SDL_MessageBoxButtonData> data(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        data[static_cast<size_t>(i)].flags = 0;
        data[static_cast<size_t>(i)].buttonid = buttons[i].id;
        data[static_cast<size_t>(i)].text = buttons[i].text;
    }
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_ERROR;
    box.window = nullptr;
    box.title = title;
    box.message = text;
    box.numbuttons = count;
    box.buttons = data.data();
    int chosen = -1;
    if (SDL_ShowMessageBox(&box, &chosen) != 0) return -1;
    return chosen;
}
