// The stack check of a code body (VM_Verify.cpp) and what it leaves for the
// run: the item types on the stack at each reached instruction.
#pragma once
#include <cstdint>
#include <vector>

// The kinds of stack items the check follows: numbers (by their types),
// whole values, string pointers and with records.
enum VMItem : uint8_t { VM_ITEM_D, VM_ITEM_F, VM_ITEM_I, VM_ITEM_L, VM_ITEM_B, VM_ITEM_V, VM_ITEM_S, VM_ITEM_W };
// Bytes an item takes on the stack.
inline int VM_ItemSize(uint8_t item) {
    static const int kSizes[] = {8, 4, 4, 8, 4, 16, 8, 32};
    return item < 8 ? kSizes[item] : 0;
}

struct VMVerifyInfo {
    std::vector<int32_t> stateAt;               // per word: index into states, -1 where no path leads
    std::vector<std::vector<uint8_t>> states;   // item types, bottom first
    std::vector<uint8_t> noStackTopWith;        // per word: a pushenv whose selector is not known to be -9
    std::vector<uint8_t> endItems;              // the stack where the body runs off its end
    bool endKnown = false;                      // every path that runs off the end leaves endItems
    // Whether the exception value may resume at resume for a try opened by
    // the hook call at hookPosition: the stack there is the one before the
    // hook's two arguments, with a value on top.
    bool CatchEntryMatches(int32_t hookPosition, int32_t resume) const;
};

// Follows every path of the body with the stack's item types; false with the
// reason in error when an instruction would read an item of another kind,
// read below the body's stack, or paths meet with different stacks.
bool VM_VerifyStack(const uint32_t* words, int32_t size, char* error, int errorSize, VMVerifyInfo* info);
