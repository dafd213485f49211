/*
 * Shows dialogs in two ways: at once, blocking the caller, or through a queue of requests. A
 * queued request is created by Queue, opened by InputQuery_Pump, and marked complete with its
 * answer stored in the request's buffer. Process then turns that buffer into the event map, drops
 * the id from the queue and lets the next dialog open. The queue holds ids rather than pointers,
 * because the request list owns the contexts and may free them first. The file choices stay
 * outside the queue and add path handling to the same text form.
 */
#include "shell/dialogs/InputQuery.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "data/DsMap.h"
#include "network/Async_Events.h"
#include "platform/Dialog.h"
#include "shell/Window.h"

namespace {

constexpr size_t kTextLimit = 8193;  // bytes of an answer
constexpr size_t kPathLimit = 259;   // characters of a chosen path

// Button ids of the question and message boxes.
constexpr int kYes = 1066, kNo = 1067, kOk = 1;

// An asynchronous dialog request in the request list.
struct DIALOG_REQ_CONTEXT : HTTP_REQ_CONTEXT {
    // The texts are copied, because the dialog opens after the queuing call has returned. Null
    // becomes an empty string, and hasDefault keeps the difference for the default text.
    DIALOG_REQ_CONTEXT(HttpProcessFn process, int32_t kind_, const char* caption_, const char* prompt_,
                       const char* defaultText_)
        : HTTP_REQ_CONTEXT(nullptr, 0, process, nullptr, nullptr, true),
          caption(caption_ ? caption_ : ""),
          prompt(prompt_ ? prompt_ : ""),
          defaultText(defaultText_ ? defaultText_ : ""),
          hasDefault(defaultText_ != nullptr),
          kind(kind_) {}
    std::string caption, prompt, defaultText;  // a login keeps its user name and password here
    bool hasDefault;
    int32_t kind;
};

// Queued request ids, oldest first; whether the oldest is due to open.
std::vector<int32_t> g_queue;
// True only while the queue holds something. It goes false while a dialog is open and stays so
// until Process has run for it, which keeps a second dialog from opening.
bool g_openPending = false;

// The limit counts bytes, and a text within it comes back unchanged.
std::string Cut(std::string text, size_t limit) {
    if (text.size() > limit) text.resize(limit);
    return text;
}

HTTP_REQ_CONTEXT* FindRequest(int32_t id);

// The event map of a completed request.
int32_t Process(HTTP_REQ_CONTEXT* context, void*, int32_t* mapOut) {
    // The cast holds because Queue hands this callback to DIALOG_REQ_CONTEXT objects only.
    auto* d = static_cast<DIALOG_REQ_CONTEXT*>(context);
    const std::string text = d->buffer != nullptr ? reinterpret_cast<const char*>(d->buffer) : "";
    const double id = d->id, status = d->status;
    switch (d->kind) {
        case DIALOG_MESSAGE:
            *mapOut = DsMap_CreateFromPairs({{"id", id, nullptr}, {"status", status, nullptr}});
            break;
        case DIALOG_LOGIN: {
            // The user name is the first n bytes; the password follows its separator.
            const size_t n = static_cast<size_t>(d->received > 0 ? d->received : 0);
            std::string user, password;
            if (d->buffer != nullptr && d->bufferSize > 0) {
                const char* raw = reinterpret_cast<const char*>(d->buffer);
                const size_t size = static_cast<size_t>(d->bufferSize);
                user.assign(raw, n < size ? n : size);
                // A cancelled login has a buffer of one zero byte, so 0 + 1 < 1 fails and the
                // password stays empty.
                if (n + 1 < size) password = raw + n + 1;
            }
            *mapOut = DsMap_CreateFromPairs({{"id", id, nullptr},
                                             {"username", 0.0, user.c_str()},
                                             {"password", 0.0, password.c_str()},
                                             {"status", status, nullptr}});
            break;
        }
        // Text inputs and questions land here. An answer "12.5kg" gives that text as result and
        // 12.5 as value; a Yes gives "1" and 1, a No gives "" and 0.
        default:
            *mapOut = DsMap_CreateFromPairs({{"id", id, nullptr},
                                             {"result", 0.0, text.c_str()},
                                             {"value", InputQuery_LeadingNumber(text.c_str()), nullptr},
                                             {"status", status, nullptr}});
            break;
    }
    // This request leaves the queue; the next one opens at the next pump.
    for (size_t i = 0; i < g_queue.size(); ++i) {
        // Searched by id rather than taken from the front, so a queue emptied by InputQuery_Reset
        // in the meantime is harmless.
        if (g_queue[i] != d->id) continue;
        g_queue.erase(g_queue.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    g_openPending = !g_queue.empty();
    return DIALOG_EVENT_SUBTYPE;
}

// The callers hold the HttpMutex around this lookup.
HTTP_REQ_CONTEXT* FindRequest(int32_t id) { return Async_FindRequest(id); }

int32_t Queue(int32_t kind, const char* caption, const char* prompt, const char* defaultText) {
    HttpMutex_Lock();
    auto* d = new DIALOG_REQ_CONTEXT(Process, kind, caption, prompt, defaultText);
    // The id is read under the lock; after the unlock only the id is used, since the request list
    // owns the object.
    const int32_t id = d->id;
    HttpMutex_Unlock();
    const bool wasEmpty = g_queue.empty();
    g_queue.push_back(id);
    // With older requests waiting, the flag is left alone: Process raises it when the one before
    // has been dealt with.
    if (wasEmpty) g_openPending = true;
    return id;
}

// Sets the result text of a request (its buffer, size = length + 1).
void SetResult(HTTP_REQ_CONTEXT* c, const std::string& text) {
    // The old buffer is released first, as the request owns it. "abc" gives bufferSize 4, with the
    // end zero, and received 3.
    MemFree(c->buffer);
    c->buffer = static_cast<uint8_t*>(MemAlloc(text.size() + 1));
    std::memcpy(c->buffer, text.c_str(), text.size() + 1);
    c->bufferSize = static_cast<int32_t>(text.size() + 1);
    c->received = static_cast<int32_t>(text.size());
}

int MessageBox(const char* caption, const char* prompt, bool question) {
    static const DialogButton kYesNo[] = {{kYes, "Yes"}, {kNo, "No"}};
    static const DialogButton kOkButton[] = {{kOk, "OK"}};
    // The button count must match the chosen array, whose length is lost when it is passed as a
    // pointer. The result is the id of the button.
    return Dialog_MessageBox(caption, prompt, question ? kYesNo : kOkButton, question ? 2 : 1, true);
}

// Shows one queued request and completes it with the answer.
void Open(DIALOG_REQ_CONTEXT* d) {
    // Completion goes by id, so a request that vanished while its dialog was open is simply not
    // found.
    const int32_t id = d->id;
    switch (d->kind) {
        case DIALOG_INPUT: {
            std::string answer;
            if (InputQuery_Show(d->caption.c_str(), d->prompt.c_str(), d->defaultText.c_str(), &answer))
                InputQuery_Complete(id, 1, answer);
            else
                InputQuery_Complete(id, 0, "");
            break;
        }
        case DIALOG_QUESTION:
            // The window's own pending messages first.
            Window_ProcessMessages();
            if (InputQuery_Question(d->caption.c_str(), d->prompt.c_str()))
                InputQuery_Complete(id, 1, "1");
            else
                InputQuery_Complete(id, 0, "");
            break;
        case DIALOG_MESSAGE:
            // The button result is dropped: however the box ends, the request completes with
            // status 1.
            MessageBox(d->caption.c_str(), d->prompt.c_str(), false);
            InputQuery_Complete(id, 1, "OK");
            break;
        case DIALOG_LOGIN: {
            DialogForm form;
            form.kind = DialogFormKind::Login;
            form.title = "Login";
            form.prompt = "Username / Password";
            // Named copies, because the form keeps only raw pointers and these must stay valid
            // until Dialog_TextForm returns.
            const std::string user = Cut(d->caption, kTextLimit), password = Cut(d->prompt, kTextLimit);
            form.field[0] = user.c_str();
            form.field[1] = password.c_str();
            std::string answer[2];
            if (Dialog_TextForm(form, answer) == 1) {
                const std::string text = Cut(answer[0] + "#" + answer[1], kTextLimit);
                // The name's length is capped to the joined text. A name that fills the whole
                // limit leaves no room for the separator or the password, and the password then
                // comes out empty.
                const size_t n = answer[0].size() < text.size() ? answer[0].size() : text.size();
                InputQuery_CompleteLogin(id, static_cast<int32_t>(n), text);
            } else {
                InputQuery_CompleteLogin(id, 0, "");
            }
            break;
        }
        // An unknown kind still completes, as cancelled, because an unanswered request would block
        // the queue.
        default:
            InputQuery_Complete(id, 0, "");
            break;
    }
}

}  // namespace

bool InputQuery_Show(const char* caption, const char* prompt, const char* defaultText, std::string* answer) {
    DialogForm form;
    form.kind = DialogFormKind::Text;
    form.title = caption ? caption : "";
    form.prompt = prompt ? prompt : "";
    const std::string initial = Cut(defaultText ? defaultText : "", kTextLimit);
    form.field[0] = initial.c_str();
    std::string out[2];
    // A result other than 1 counts as cancelled, and answer is then left untouched.
    if (Dialog_TextForm(form, out) != 1) return false;
    if (answer) *answer = Cut(out[0], kTextLimit);
    return true;
}

bool InputQuery_Question(const char* caption, const char* prompt) {
    // Only the Yes button's id counts as yes; any other result is a no.
    const bool yes = MessageBox(caption ? caption : "", prompt ? prompt : "", true) == kYes;
    DebugConsole->Output(yes ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
    return yes;
}

int32_t InputQuery_ShowAsync(const char* caption, const char* prompt, const char* defaultText) {
    return Queue(DIALOG_INPUT, caption, prompt, defaultText);
}
int32_t InputQuery_QuestionAsync(const char* caption, const char* prompt) {
    return Queue(DIALOG_QUESTION, caption, prompt, nullptr);
}
int32_t InputQuery_MessageAsync(const char* caption, const char* prompt) {
    return Queue(DIALOG_MESSAGE, caption, prompt, nullptr);
}
int32_t InputQuery_LoginAsync(const char* userName, const char* password) {
    // A login has no caption or prompt of its own, so those two slots carry the name and the
    // password to Open.
    return Queue(DIALOG_LOGIN, userName, password, nullptr);
}

void InputQuery_Pump() {
    if (!g_openPending || g_queue.empty()) return;
    // Cleared before the dialog opens: a question runs Window_ProcessMessages first, and a pump
    // reached from there must not open the same request again.
    g_openPending = false;
    HttpMutex_Lock();
    HTTP_REQ_CONTEXT* c = FindRequest(g_queue.front());
    // Unlocked before Open, which waits for the user and takes the lock again when it completes
    // the request.
    HttpMutex_Unlock();
    if (c == nullptr) {
        // The request went (the list was freed): the next one is due.
        g_queue.erase(g_queue.begin());
        // One vanished request is dropped per call; the next is tried at the following pump.
        g_openPending = !g_queue.empty();
        return;
    }
    Open(static_cast<DIALOG_REQ_CONTEXT*>(c));
}

int InputQuery_QueuedCount() { return static_cast<int>(g_queue.size()); }
void InputQuery_Reset() {
    g_queue.clear();
    g_openPending = false;
}

void InputQuery_Complete(int32_t id, int32_t status, const std::string& text) {
    HttpMutex_Lock();
    // An unknown id is ignored. State, status and text change under one lock, so a reader holding
    // it cannot see a completed request without its answer.
    if (HTTP_REQ_CONTEXT* c = FindRequest(id)) {
        c->state = HTTP_STATE_COMPLETE;
        c->status = status;
        SetResult(c, text);
    }
    HttpMutex_Unlock();
}

void InputQuery_CompleteLogin(int32_t id, int32_t userNameLength, const std::string& text) {
    HttpMutex_Lock();
    if (HTTP_REQ_CONTEXT* c = FindRequest(id)) {
        c->state = HTTP_STATE_COMPLETE;
        SetResult(c, text);
        c->status = userNameLength;
        // Must follow SetResult, which sets received to the length of the whole text.
        c->received = userNameLength;
        // For "ann#x1" and length 3, the '#' at index 3 becomes 0 and the status 4. With length 0
        // the separator stays and the status is 0, as for a cancelled login.
        if (userNameLength > 0 && userNameLength < c->bufferSize) {
            c->buffer[userNameLength] = 0;  // the separator
            c->status = userNameLength + 1;
        }
    }
    HttpMutex_Unlock();
}

double InputQuery_LeadingNumber(const char* text) {
    if (text == nullptr) return 0.0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    double sign = 1.0;
    // At most one sign is taken, so "--5" gives 0.
    if (*p == '+' || *p == '-') sign = *p++ == '-' ? -1.0 : 1.0;
    double value = 0.0;
    bool digits = false;
    // The cast is needed because isdigit is undefined for negative char values. Reading stops at
    // the first other character, so "1e3" gives 1.
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p, digits = true) value = value * 10.0 + (*p - '0');
    if (*p == '.') {
        // Each further digit weighs a tenth of the one before: "3.25" adds 2 * 0.1 and 5 * 0.01 to
        // 3. Both ".5" and "5." are accepted.
        double scale = 0.1;
        for (++p; std::isdigit(static_cast<unsigned char>(*p)); ++p, scale /= 10.0, digits = true)
            value += (*p - '0') * scale;
    }
    // A lone sign or point has no digits and gives a plain 0.
    return digits ? sign * value : 0.0;
}

std::string Dialog_DefaultExtension(const char* filter) {
    if (filter == nullptr) return "";
    const char* bar = std::strchr(filter, '|');
    if (bar == nullptr) return "";
    const char* dot = std::strchr(bar + 1, '.');
    if (dot == nullptr) return "";
    std::string ext;
    // "Text|*.txt;*.md" gives "txt", "Archive|*.tar.gz" gives "tar.gz" and "All|*.*" gives "*",
    // which the save dialog ignores.
    for (const char* p = dot + 1; *p && *p != '|' && *p != ';'; ++p) ext += *p;
    return ext;
}

namespace {

// A typed path made whole: relative to the start directory (or the current one).
std::string Absolute(const std::string& typed, const char* directory) {
    std::filesystem::path p(typed);
    if (p.is_relative()) {
        std::error_code ec;
        const std::filesystem::path base =
            directory != nullptr && *directory ? std::filesystem::path(directory) : std::filesystem::current_path(ec);
        p = base / p;
    }
    // Normalising works on the text alone and leaves symbolic links unresolved: "../b.txt" typed
    // with directory "/home/a" becomes "/home/b.txt".
    return p.lexically_normal().string();
}

bool FileChoice(bool save, const char* filter, const char* defaultName, const char* directory, const char* title,
                std::string* path) {
    DialogForm form;
    form.kind = save ? DialogFormKind::SaveFile : DialogFormKind::OpenFile;
    form.title = title != nullptr ? title : (save ? "Save As" : "Open");
    // The form has no filter field, so the filter travels in the prompt.
    form.prompt = filter != nullptr ? filter : "";
    const std::string initial = Cut(defaultName ? defaultName : "", 260);
    form.field[0] = initial.c_str();
    std::string answer[2];
    if (Dialog_TextForm(form, answer) != 1 || answer[0].empty()) return false;
    std::string chosen = answer[0];
    if (save) {
        const std::string ext = Dialog_DefaultExtension(filter);
        // With the filter "Text|*.txt", "notes" becomes "notes.txt" while "notes.md" is kept.
        if (!ext.empty() && ext != "*" && std::filesystem::path(chosen).extension().empty()) chosen += "." + ext;
    }
    chosen = Absolute(chosen, directory);
    // An open choice must name a file that exists.
    std::error_code ec;
    // Checked after the path is made whole, so the start directory counts. With the error code, a
    // failed lookup reads as not found instead of throwing.
    if (!save && !std::filesystem::is_regular_file(chosen, ec)) return false;
    // Cut last, so the check above sees the full path.
    if (path) *path = Cut(chosen, kPathLimit);
    return true;
}

}  // namespace

bool Dialog_GetOpenFileName(const char* filter, const char* defaultName, const char* directory, const char* title,
                            std::string* path) {
    return FileChoice(false, filter, defaultName, directory, title, path);
}

bool Dialog_GetSaveFileName(const char* filter, const char* defaultName, const char* directory, const char* title,
                            std::string* path) {
    return FileChoice(true, filter, defaultName, directory, title, path);
}
