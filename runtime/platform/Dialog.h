// Modal message boxes with buttons (SDL2), and an answer hook through which
// tests press the buttons in place of a user.
#pragma once

struct DialogButton {
    int id;
    const char* text;
};

// Answers a box in place of the user: the id of the button pressed.
using DialogAnswerHook = int (*)(const char* title, const char* text, const DialogButton* buttons, int count);
// Null shows real boxes again.
void Dialog_SetAnswerHook(DialogAnswerHook hook);

// Shows a modal box and returns the id of the button chosen; -1 when no box
// can be shown (no display, or the offscreen or dummy video driver).
int Dialog_MessageBox(const char* title, const char* text, const DialogButton* buttons, int count);
