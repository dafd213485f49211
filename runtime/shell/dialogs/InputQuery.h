// The dialogs behind the script functions: a line of text, a yes/no
// question, a message, a login and the open and save file choices.
//
// Modal dialogs block the caller until answered. Asynchronous ones are
// queued and shown one at a time, oldest first: the oldest opens at the next
// message pump, its answer completes its request, and the "Dialog" event
// (Other 63) carries the answer's map; the next one opens once that event has
// been dispatched. Messages and questions are the platform's message boxes,
// text, login and file choices its text forms. Without a display every
// dialog answers as cancelled. Main thread only.
#pragma once
#include <cstdint>
#include <string>

// The asynchronous "Dialog" event.
constexpr int32_t DIALOG_EVENT_SUBTYPE = 63;

// Dialog kinds of a request.
enum DialogKind : int32_t { DIALOG_INPUT = 0, DIALOG_QUESTION = 1, DIALOG_MESSAGE = 2, DIALOG_LOGIN = 3 };

// True with the answer (replacing *answer); false when cancelled (*answer untouched).
bool InputQuery_Show(const char* caption, const char* prompt, const char* defaultText, std::string* answer);
// True for "Yes".
bool InputQuery_Question(const char* caption, const char* prompt);

// Each queues a request and returns its id.
int32_t InputQuery_ShowAsync(const char* caption, const char* prompt, const char* defaultText);
int32_t InputQuery_QuestionAsync(const char* caption, const char* prompt);
int32_t InputQuery_MessageAsync(const char* caption, const char* prompt);
int32_t InputQuery_LoginAsync(const char* userName, const char* password);

// Opens the oldest queued dialog when it is due (the window's message pump
// calls it).
void InputQuery_Pump();
// Requests still queued (tests).
int InputQuery_QueuedCount();
// Forgets the queue (tests, shutdown); the requests themselves belong to the request list.
void InputQuery_Reset();

// Completes the request with the id: state complete, the status and the
// answer text. A login completes with the user name's byte length n and the
// text "user#password"; its status is n + 1, or 0 for an empty user name.
void InputQuery_Complete(int32_t id, int32_t status, const std::string& text);
void InputQuery_CompleteLogin(int32_t id, int32_t userNameLength, const std::string& text);

// The leading decimal number of a text (optional sign, digits, fraction); 0 when none.
double InputQuery_LeadingNumber(const char* text);

// The file choices: the chosen path, or false when cancelled. The filter is
// pairs of description and pattern separated by '|'; the save dialog takes
// its default extension from the first pattern and completes a typed name
// without extension with it. The directory and title may be null.
bool Dialog_GetOpenFileName(const char* filter, const char* defaultName, const char* directory, const char* title,
                            std::string* path);
bool Dialog_GetSaveFileName(const char* filter, const char* defaultName, const char* directory, const char* title,
                            std::string* path);
// The extension of the filter's first pattern ("" when none).
std::string Dialog_DefaultExtension(const char* filter);
