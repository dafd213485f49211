#include "network/Async_Events.h"

#include <cstring>
#include <utility>

namespace {
std::vector<AsyncEvent>& Queue() {
    static std::vector<AsyncEvent> queue;
    return queue;
}
}  // namespace

const AsyncEventValue* AsyncEvent::Find(const char* key) const {
    for (const AsyncEventValue& v : values)
        if (v.key == key) return &v;
    return nullptr;
}

AsyncEventValue Async_String(const char* key, const char* text) {
    AsyncEventValue v;
    v.key = key;
    v.isString = true;
    v.text = text != nullptr ? text : "";
    return v;
}

AsyncEventValue Async_Real(const char* key, double value) {
    AsyncEventValue v;
    v.key = key;
    v.real = value;
    return v;
}

void Async_PostMapEvent(int subtype, std::vector<AsyncEventValue> values) {
    AsyncEvent e;
    e.subtype = subtype;
    e.values = std::move(values);
    Queue().push_back(std::move(e));
}

const std::vector<AsyncEvent>& Async_PendingEvents() { return Queue(); }

void Async_DropEvents() { Queue().clear(); }
