// Modal message boxes with buttons (SDL2), and an answer hook through which
// tests press the buttons in place of a user.
#pragma once
#include <string>

struct DialogButton {
    int id;
    const char* text;
};

// Answers a box in place of the user: the id of the button pressed.
using DialogAnswerHook = int (*)(const char* title, const char* text, const DialogButton* buttons, int count);
// Null shows real boxes again.
void Dialog_SetAnswerHook(DialogAnswerHook hook);

// Shows a modal box and returns the id of the button chosen; -1 when no box
// can be shown (no display, or the offscreen or dummy video driver). An
// information box carries no error icon.
int Dialog_MessageBox(const char* title, const char* text, const DialogButton* buttons, int count,
                      bool information = false);

// ---- text forms ----

// A form of one or two text fields in a small window of its own: a line of
// text, a login (user name, then a hidden password) or a file path. The
// window's title shows the prompt and the text typed so far; Tab moves to the
// next field, Enter answers, Escape or closing the window cancels.
enum class DialogFormKind { Text, Login, OpenFile, SaveFile };
struct DialogForm {
    DialogFormKind kind = DialogFormKind::Text;
    const char* title = "";
    const char* prompt = "";
    const char* field[2] = {"", ""};  // initial texts
};
// 1 answered (the fields' texts in answer), 0 cancelled, -1 when no form can
// be shown (no display).
int Dialog_TextForm(const DialogForm& form, std::string answer[2]);
// Answers forms in place of the user (tests): the same results.
using DialogFormHook = int (*)(const DialogForm& form, std::string answer[2]);
void Dialog_SetFormHook(DialogFormHook hook);
