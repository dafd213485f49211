/*
 * Shows message boxes and small text forms, or lets a test hook answer them. Both entry points ask
 * their hook first, then give -1 when there is no display, and only then turn to SDL, so hooks
 * work on a machine without a screen. A message box is one blocking SDL call. A text form runs its
 * own event loop on its own window until a key, a close or a quit request decides the result.
 */
#include "platform/Dialog.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
DialogAnswerHook g_answer = nullptr;
DialogFormHook g_form = nullptr;

bool NoDisplay() {
    // The two headless drivers win even when a display is set. Otherwise one non-empty variable of
    // DISPLAY and WAYLAND_DISPLAY is enough, such as DISPLAY=":0".
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) return true;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x == nullptr || x[0] == '\0') && (wayland == nullptr || wayland[0] == '\0');
}
}  // namespace

void Dialog_SetAnswerHook(DialogAnswerHook hook) { g_answer = hook; }

int Dialog_MessageBox(const char* title, const char* text, const DialogButton* buttons, int count, bool information) {
    if (g_answer != nullptr) return g_answer(title, text, buttons, count);
    if (NoDisplay() || count <= 0) return -1;
    // SDL gets pointers to the caller's texts and to this array, so both must live until
    // SDL_ShowMessageBox returns.
    std::vector<SDL_MessageBoxButtonData> data(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        data[static_cast<size_t>(i)].flags = 0;
        data[static_cast<size_t>(i)].buttonid = buttons[i].id;
        data[static_cast<size_t>(i)].text = buttons[i].text;
    }
    SDL_MessageBoxData box{};
    box.flags = information ? SDL_MESSAGEBOX_INFORMATION : SDL_MESSAGEBOX_ERROR;
    box.window = nullptr;
    box.title = title;
    box.message = text;
    box.numbuttons = count;
    box.buttons = data.data();
    int chosen = -1;
    if (SDL_ShowMessageBox(&box, &chosen) != 0) return -1;
    return chosen;
}

void Dialog_SetFormHook(DialogFormHook hook) { g_form = hook; }

namespace {

// The window title: the prompt, then each field (a password as stars), the
// field being typed marked.
std::string FormTitle(const DialogForm& form, const std::string answer[2], int fields, int current) {
    // An empty or null prompt falls back to the form's title. A login with prompt "Sign in", user
    // "ann" and password "abc" being typed gives "Sign in: ann / [***]".
    std::string title = form.prompt != nullptr && *form.prompt ? form.prompt : (form.title ? form.title : "");
    for (int i = 0; i < fields; ++i) {
        title += i == 0 ? ": " : " / ";
        const bool hidden = form.kind == DialogFormKind::Login && i == 1;
        const std::string shown = hidden ? std::string(answer[i].size(), '*') : answer[i];
        title += i == current ? "[" + shown + "]" : shown;
    }
    return title;
}

// Removes the last UTF-8 character of the text.
void PopCharacter(std::string& text) {
    while (!text.empty()) {
        const unsigned char c = static_cast<unsigned char>(text.back());
        text.pop_back();
        // Continuation bytes have the form 10xxxxxx; the loop drops them until it has dropped the
        // byte that leads them. For C3 A9 it removes A9, goes on, removes C3 and stops.
        if ((c & 0xC0) != 0x80) break;
    }
}

}  // namespace

int Dialog_TextForm(const DialogForm& form, std::string answer[2]) {
    const int fields = form.kind == DialogFormKind::Login ? 2 : 1;
    // Both slots are set even for a one-field form, so the hook and the caller find no old text in
    // the second.
    for (int i = 0; i < 2; ++i) answer[i] = form.field[i] != nullptr ? form.field[i] : "";
    if (g_form != nullptr) return g_form(form, answer);
    if (NoDisplay()) return -1;
    SDL_Window* window = SDL_CreateWindow(form.title ? form.title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          480, 96, SDL_WINDOW_SHOWN);
    if (window == nullptr) return -1;
    const Uint32 id = SDL_GetWindowID(window);
    int current = 0;
    // -2 means undecided and never leaves this function: the loop ends only once the result is 0
    // or 1.
    int result = -2;
    bool quit = false;
    SDL_StartTextInput();
    while (result == -2) {
        // The title is the only place the typed text appears, so it is rebuilt before each wait.
        SDL_SetWindowTitle(window, FormTitle(form, answer, fields, current).c_str());
        SDL_Event e;
        if (SDL_WaitEvent(&e) == 0) {
            result = 0;
            break;
        }
        switch (e.type) {
            case SDL_QUIT:
                quit = true;
                result = 0;
                break;
            case SDL_WINDOWEVENT:
                if (e.window.windowID == id && e.window.event == SDL_WINDOWEVENT_CLOSE) result = 0;
                break;
            case SDL_TEXTINPUT:
                // The loop takes every event off SDL's queue; input meant for another window is
                // dropped while the form is open.
                if (e.text.windowID == id) answer[current] += e.text.text;
                break;
            case SDL_KEYDOWN:
                if (e.key.windowID != id) break;
                // Tab wraps with the field count: on a login 0 goes to 1 and 1 to 0, and with one
                // field it stays at 0.
                if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) result = 1;
                else if (e.key.keysym.sym == SDLK_ESCAPE) result = 0;
                else if (e.key.keysym.sym == SDLK_TAB) current = (current + 1) % fields;
                else if (e.key.keysym.sym == SDLK_BACKSPACE) PopCharacter(answer[current]);
                break;
            default: break;
        }
    }
    SDL_StopTextInput();
    SDL_DestroyWindow(window);
    if (quit) {
        // The request to quit belongs to the game: it sees it at its next pump.
        SDL_Event again{};
        again.type = SDL_QUIT;
        SDL_PushEvent(&again);
    }
    return result;
}
