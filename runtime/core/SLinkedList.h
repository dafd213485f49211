// Doubly linked list of data items. Add makes the new node the head; the tail
// is the oldest node. Walking head to tail follows next, tail to head prev.
// Nodes come from the memory manager; the data belongs to the caller.
#pragma once
#include <type_traits>

#include "core/MemoryManager.h"

template <class T>
class SLinkedList {
    static_assert(std::is_trivially_copyable_v<T>, "SLinkedList nodes are plain memory blocks");

public:
    struct Node {
        Node* prev;  // the next newer node
        Node* next;  // the next older node
        T data;
    };

    SLinkedList() = default;
    ~SLinkedList() { Clear(); }
    SLinkedList(const SLinkedList&) = delete;
    SLinkedList& operator=(const SLinkedList&) = delete;

    // Adds the data as the new head. Returns the node, or null when no memory.
    Node* Add(T data) {
        Node* node = static_cast<Node*>(MemAlloc(sizeof(Node)));
        if (node == nullptr) return nullptr;
        node->data = data;
        node->prev = nullptr;
        node->next = head;
        if (head != nullptr)
            head->prev = node;
        else
            tail = node;
        head = node;
        ++count;
        return node;
    }

    // Unlinks and frees a node of this list.
    void RemoveNode(Node* node) {
        if (node == nullptr) return;
        if (node->prev != nullptr)
            node->prev->next = node->next;
        else if (head == node)
            head = node->next;
        else
            return;  // not a member
        if (node->next != nullptr)
            node->next->prev = node->prev;
        else
            tail = node->prev;
        MemFree(node);
        --count;
    }

    // Removes the newest node holding the data. False when there is none.
    bool Remove(const T& data) {
        for (Node* node = head; node != nullptr; node = node->next) {
            if (node->data == data) {
                RemoveNode(node);
                return true;
            }
        }
        return false;
    }

    // Removes the oldest node into *out. False when the list is empty.
    bool PopTail(T* out) {
        if (tail == nullptr) return false;
        if (out != nullptr) *out = tail->data;
        RemoveNode(tail);
        return true;
    }

    void Clear() {
        Node* node = head;
        while (node != nullptr) {
            Node* next = node->next;
            MemFree(node);
            node = next;
        }
        head = tail = nullptr;
        count = 0;
    }

    Node* Head() const { return head; }
    Node* Tail() const { return tail; }
    int Count() const { return count; }

    Node* tail = nullptr;
    Node* head = nullptr;
    int count = 0;
};
