// String literals through the authoring layer's values, apart from any game:
// a char array that is no literal reads its current text at every use, and
// the literals a thread used are let go when it ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/MemoryManager.h"
#include "twl/Twl.h"

namespace TwlLiterals_test {

using namespace twl;

namespace {

std::string TextOf(const Value& v) { return v.Kind() == VALUE_STRING ? v.AsString() : "<not a string>"; }

// The value of one literal, made at one place of the code as a loop makes it.
Value ThreadLiteral() { return Value("a literal of a thread"); }

class TwlLiterals : public ::testing::Test {
protected:
    void SetUp() override { MemoryManager::Init(); }
};

// A char array that is no literal gives the text it holds at each use, also
// when its bytes change at the same address: a buffer filled in a loop, an
// array that its text fills exactly, one with no terminator (its bytes), and
// one whose text ends before the array does.
TEST_F(TwlLiterals, ACharArrayGivesItsTextAtEachUse) {
    char buffer[16];
    for (int i = 0; i < 40; ++i) {
        std::snprintf(buffer, sizeof buffer, "n%d", i % 7);
        const Value v = buffer;
        ASSERT_EQ(TextOf(v), "n" + std::to_string(i % 7)) << "pass " << i;
    }
    char word[4] = "abc";
    const Value before = word;
    std::memcpy(word, "xyz", 4);
    const Value after = word;
    std::memcpy(word, "abc", 4);
    const Value back = word;
    EXPECT_EQ(TextOf(before), "abc");
    EXPECT_EQ(TextOf(after), "xyz");
    EXPECT_EQ(TextOf(back), "abc");
    const char full[4] = {'w', 'x', 'y', 'z'};
    EXPECT_EQ(TextOf(Value(full)), "wxyz") << "never read past the array";
    const char shorter[8] = "ab";
    EXPECT_EQ(TextOf(Value(shorter)), "ab");
    const char* pointer = buffer;
    EXPECT_EQ(TextOf(Value(pointer)), "n" + std::to_string(39 % 7));
}

// A thread's literals are its own, and what its table kept is let go when the
// thread ends: a value taken from the thread is then held by that value alone.
TEST_F(TwlLiterals, AThreadsLiteralsAreLetGoWhenItEnds) {
    std::vector<std::string> texts;
    Value fromThread;
    std::thread worker([&] {
        for (int i = 0; i < 10; ++i) texts.push_back(TextOf(ThreadLiteral()));
        fromThread = ThreadLiteral();
    });
    worker.join();
    ASSERT_EQ(texts.size(), 10u);
    for (const std::string& t : texts) EXPECT_EQ(t, "a literal of a thread");
    ASSERT_EQ(fromThread.Kind(), static_cast<uint32_t>(VALUE_STRING));
    EXPECT_EQ(fromThread.str->refCount.load(), 1);
    EXPECT_EQ(TextOf(fromThread), "a literal of a thread");
    const Value mine = ThreadLiteral();
    EXPECT_EQ(ThreadLiteral().str, mine.str) << "this thread shares its own record";
    EXPECT_NE(mine.str, fromThread.str);
}

}  // namespace

}  // namespace TwlLiterals_test
