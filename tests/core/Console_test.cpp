/*
 * Exercises the console output layer and checks what reaches standard output, standard error, the
 * two log files and the debugger text sink. The fixture makes a fresh temporary folder per test
 * and puts the process-wide console settings back afterwards, since the Console_Set functions
 * outlive a test. A test picks its sinks first, then captures the standard streams, writes, and
 * compares the captured text with the log files and g_sinkTexts. The last two tests need no
 * fixture: they drive TErrStreamConsole, an in-memory buffer that grows, through its own object.
 */
#include "core/Console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/MemoryManager.h"
#include "support/Values.h"

namespace Console_test {

namespace {

// Guards g_sinkTexts while the sink appends. The tests read the vector without the lock, which
// works because they do so after their own output calls have returned.
std::mutex g_sinkLock;
std::vector<std::string> g_sinkTexts;
// Copies the text into a std::string, so a recorded entry stays valid whatever happens to the
// caller's buffer afterwards.
void RecordingSink(const char* text) {
    std::lock_guard<std::mutex> lock(g_sinkLock);
    g_sinkTexts.emplace_back(text);
}

// clang warns about every call with a non-literal format; a null one is what
// these calls test.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wformat-security"
#endif

// Kept out of sight of the format checker: a null format is a valid call.
__attribute__((noinline)) const char* NoFormat() {
    // The pointer itself is volatile, so its value must be loaded at run time and the compiler
    // cannot conclude that the result is null.
    static const char* volatile none = nullptr;
    return none;
}

// Returns a marker for a file that cannot be opened, which lets a test tell "not created" from
// "created but empty". Binary mode keeps carriage returns as they were written.
std::string ReadFile(const std::string& path) {
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    return text;
}

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/console-test-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        outputFile_ = dir_ + "/output.log";
        debugFile_ = dir_ + "/debug.log";
        // The sink's vector is global and would otherwise still hold the texts of the test before.
        g_sinkTexts.clear();
    }
    // Settings are reset before the files go, so later output cannot recreate them. rmdir removes
    // just an empty folder, hence both logs are deleted first; deleting one that was not created
    // fails without harm.
    void TearDown() override {
        Console_SetOutputFile(nullptr);
        Console_SetDebugOutputFile(nullptr);
        Console_SetOutputDebugString(false);
        Console_SetGameSpeedMode(false);
        Console_SetDebuggerTextSink(nullptr);
        std::remove(outputFile_.c_str());
        std::remove(debugFile_.c_str());
        rmdir(dir_.c_str());
    }
    std::string dir_, outputFile_, debugFile_;
};

TEST_F(ConsoleTest, NullFormatWritesNothingAnywhere) {
    Console_SetOutputFile(outputFile_.c_str());
    Console_SetDebugOutputFile(debugFile_.c_str());
    Console_SetOutputDebugString(true);
    Console_SetDebuggerTextSink(RecordingSink);
    // The two modes are both tried because standard output is handled differently in game-speed
    // mode.
    for (bool gameSpeed : {false, true}) {
        Console_SetGameSpeedMode(gameSpeed);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(NormalConsole->Output(NoFormat()), 0);
        EXPECT_EQ(DebugConsole->Output(NoFormat()), 0);
        VerboseConsole->Output(NoFormat());
        DebugConsole_Printf(NoFormat());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    EXPECT_TRUE(g_sinkTexts.empty());
    // Missing, not empty: neither naming a log file nor a null-format call creates it.
    EXPECT_EQ(ReadFile(outputFile_), "<missing>");
    EXPECT_EQ(ReadFile(debugFile_), "<missing>");
}

TEST_F(ConsoleTest, GameSpeedModeNormalisesLineEndsOnStandardOutputOnly) {
    // "\r\n" and "\n\r" each collapse to one "\n", scanning from the left, and a lone "\r" stays.
    // In "\n\r\n" the first two characters form a pair and the last "\n" stands alone, giving
    // "\n\n"; in "\r\n\r" the pair comes first and the trailing "\r" is left over.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\r\nb", "a\nb"},
        {"a\n\rb", "a\nb"},
        {"a\rb", "a\rb"},
        {"a\nb\n", "a\nb\n"},
        {"\r\n\r", "\n\r"},
        {"\n\r\n", "\n\n"},
        {"x\r\ny\n\rz\rw", "x\ny\nz\rw"},
    };
    Console_SetOutputFile(outputFile_.c_str());
    std::string expectedLog;
    for (const auto& c : cases) {
        Console_SetGameSpeedMode(true);
        testing::internal::CaptureStdout();
        // The return value counts the formatted text before line ends are changed: "a\r\nb"
        // returns 4 although 3 characters reach standard output.
        EXPECT_EQ(NormalConsole->Output("%s", c.in), static_cast<int>(std::strlen(c.in)));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.in;
        expectedLog += c.in;  // the log file receives the text unchanged

        Console_SetGameSpeedMode(false);
        testing::internal::CaptureStdout();
        NormalConsole->Output("%s", c.in);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.in);
        expectedLog += c.in;
    }
    // Holds each input twice, once per mode, in the order written.
    EXPECT_EQ(ReadFile(outputFile_), expectedLog);
}

TEST_F(ConsoleTest, LongMessageIsCutExceptOnStandardOutput) {
    const std::string longText(5000, 'x');
    Console_SetDebugOutputFile(debugFile_.c_str());
    Console_SetDebuggerTextSink(RecordingSink);

    testing::internal::CaptureStdout();
    // Returns the full formatted length, 5000 + 1, even though the log file and the sink keep 4095
    // characters. The trailing "|" lies beyond the cut, so finding it on standard output proves
    // that the whole text arrived there.
    EXPECT_EQ(DebugConsole->Output("%s|", longText.c_str()), 5001);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), longText + "|");
    EXPECT_EQ(ReadFile(debugFile_), std::string(4095, 'x'));
    ASSERT_EQ(g_sinkTexts.size(), 1u);
    EXPECT_EQ(g_sinkTexts[0], std::string(4095, 'x'));

    // In game-speed mode standard output gets the cut buffer as well.
    Console_SetGameSpeedMode(true);
    testing::internal::CaptureStdout();
    DebugConsole->Output("%s", longText.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(4095, 'x'));
}

TEST_F(ConsoleTest, LogFilesAreAppendedPerMessageAndChosenByConsole) {
    {
        // Starts the log with content of its own, so a console that truncated the file on opening
        // would lose "earlier run".
        FILE* f = std::fopen(outputFile_.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("earlier run\n", f);
        std::fclose(f);
    }
    testing::internal::CaptureStdout();
    VerboseConsole->Output("verbose before\n");  // silent without -debugoutput
    Console_SetOutputFile(outputFile_.c_str());
    Console_SetDebugOutputFile(debugFile_.c_str());
    NormalConsole->Output("first %d\n", 1);
    DebugConsole->Output("debug %s\n", "one");
    NormalConsole->Output("second %d\n", 2);
    VerboseConsole->Output("verbose %d\n", 3);
    DebugConsole_Printf("printf %d\n", 4);
    // A null name ends debug logging. That also silences VerboseConsole, while DebugConsole goes
    // on writing to standard output.
    Console_SetDebugOutputFile(nullptr);
    VerboseConsole->Output("verbose after\n");  // silent again
    DebugConsole->Output("unlogged\n");
    const std::string out = testing::internal::GetCapturedStdout();

    // NormalConsole logs to the output file; DebugConsole, VerboseConsole and DebugConsole_Printf
    // log to the debug file. Neither file receives the other's messages.
    EXPECT_EQ(ReadFile(outputFile_), "earlier run\nfirst 1\nsecond 2\n");
    EXPECT_EQ(ReadFile(debugFile_), "debug one\nverbose 3\nprintf 4\n");
    EXPECT_EQ(out, "first 1\ndebug one\nsecond 2\nverbose 3\nprintf 4\nunlogged\n");
}

TEST_F(ConsoleTest, UnopenableLogFileStillReachesOtherSinks) {
    Console_SetOutputFile(dir_.c_str());  // a folder cannot be opened for appending
    // With this on, the text is copied to standard error as well, which is why both streams are
    // captured.
    Console_SetOutputDebugString(true);
    Console_SetDebuggerTextSink(RecordingSink);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    NormalConsole->Output("still %s\n", "here");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "still here\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "still here\n");
    ASSERT_EQ(g_sinkTexts.size(), 1u);
    EXPECT_EQ(g_sinkTexts[0], "still here\n");
}

TEST_F(ConsoleTest, LinesOfManyThreadsStayWhole) {
    constexpr int kThreads = 4;
    constexpr int kLines = 1500;
    Console_SetOutputFile(outputFile_.c_str());
    // Long lines make a torn or interleaved write likely to show: 4 threads with 1500 lines of
    // more than 900 characters produce over 5 MB.
    const std::string padding(900, '.');
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &padding] {
            for (int i = 0; i < kLines; ++i) NormalConsole->Output("T%d L%d %s%d/%d\n", t, i, padding.c_str(), t, i);
        });
    }
    // Joining before the capture ends guarantees that the threads have finished writing when the
    // text is taken.
    for (auto& th : threads) th.join();
    const std::string out = testing::internal::GetCapturedStdout();

    for (const std::string& text : {ReadFile(outputFile_), out}) {
        std::vector<int> next(kThreads, 0);
        size_t pos = 0;
        int count = 0;
        while (pos < text.size()) {
            // A text that does not end in a newline means its last line was cut short.
            size_t end = text.find('\n', pos);
            ASSERT_NE(end, std::string::npos);
            const std::string line = text.substr(pos, end - pos);
            int t = -1, i = -1, t2 = -1, i2 = -1;
            char dots[1024];
            // Thread and line number stand at both ends of a line, so a line spliced from two
            // messages gives differing pairs. The width 1000 keeps the dots and their terminator
            // inside the 1024-byte array.
            ASSERT_EQ(std::sscanf(line.c_str(), "T%d L%d %1000[.]%d/%d", &t, &i, dots, &t2, &i2), 5) << line;
            ASSERT_EQ(std::strlen(dots), padding.size());
            ASSERT_TRUE(t >= 0 && t < kThreads);
            ASSERT_EQ(t2, t);
            ASSERT_EQ(i2, i);
            EXPECT_EQ(i, next[t]++);  // each thread's lines in its own order
            ++count;
            pos = end + 1;
        }
        EXPECT_EQ(count, kThreads * kLines);
    }
}

TEST(ErrStreamConsoleTest, AppendsGrowsAndCuts) {
    TErrStreamConsole console;
    EXPECT_EQ(console.Capacity(), 102400u);
    EXPECT_STREQ(console.GetText(), "");

    char* first = console.Append("abc %d", 1);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "abc 1");
    char* second = console.Append("|%s", "def");
    // Append returns the start of the newly added piece, not of the whole text: "abc 1" takes
    // offsets 0 to 4, so the next piece begins at 5, over the old terminator.
    EXPECT_EQ(second, console.GetText() + 5);
    EXPECT_STREQ(second, "|def");
    EXPECT_STREQ(console.GetText(), "abc 1|def");
    // A null format adds nothing; the length checked below still counts just the 9 characters of
    // "abc 1|def".
    EXPECT_EQ(console.Append(NoFormat()), nullptr);
    EXPECT_EQ(console.Output(NoFormat()), 0);

    // One call appends at most 16383 characters.
    const std::string big(20000, 'q');
    EXPECT_EQ(console.Output("%s", big.c_str()), 16383);
    EXPECT_EQ(console.Length(), 9u + 16383u);

    // Fill to just below the growth point: length + new + 2 >= capacity grows
    // the capacity by new + 1024.
    const std::string chunk(16383, 'z');
    for (int i = 0; i < 5; ++i) console.Output("%s", chunk.c_str());
    uint32_t length = console.Length();
    EXPECT_EQ(length, 9u + 6u * 16383u);  // 98307
    EXPECT_EQ(console.Capacity(), 102400u);
    // The length is 98307, so the tail has 4091 characters and 98307 + 4091 + 2 = 102400 meets the
    // growth condition. The capacity becomes 102400 + 4091 + 1024 = 107515.
    const std::string tail(102400 - length - 2, 't');  // exactly reaches the limit
    char* grown = console.Append("%s", tail.c_str());
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(console.Capacity(), 102400u + static_cast<uint32_t>(tail.size()) + 1024u);
    EXPECT_EQ(std::strlen(console.GetText()), static_cast<size_t>(console.Length()));
    // Fetched again after the growth rather than through the earlier pointers, since growing may
    // move the buffer.
    const std::string text = console.GetText();
    EXPECT_EQ(text.substr(0, 9), "abc 1|def");
    EXPECT_EQ(text.substr(9, 16383), std::string(16383, 'q'));
    EXPECT_EQ(text.substr(9 + 16383, 5 * 16383), std::string(5 * 16383, 'z'));
    EXPECT_EQ(text.substr(length), tail);

    // One byte less would not have grown it.
    TErrStreamConsole other;
    for (int i = 0; i < 6; ++i) other.Append("%s", chunk.c_str());
    // Six chunks make 98298 characters and this adds 4099, so 102397 + 2 = 102399 stays below the
    // capacity. The single "b" that follows reaches 102400 and triggers growth.
    const std::string almost(102400 - 6 * 16383 - 3, 'a');
    other.Append("%s", almost.c_str());
    EXPECT_EQ(other.Length(), 102397u);
    EXPECT_EQ(other.Capacity(), 102400u);
    other.Append("b");
    EXPECT_EQ(other.Capacity(), 102400u + 1u + 1024u);
}

TEST(ErrStreamConsoleTest, FormattedZeroBytesAreKept) {
    TErrStreamConsole console;
    // The formatted zero byte counts towards the length, 4 + 4 = 8. Read as a C string, the buffer
    // therefore ends after "one", and the second piece is reachable through the returned pointer.
    console.Append("one%c", '\0');
    char* second = console.Append("two%c", '\0');
    EXPECT_EQ(console.Length(), 8u);
    EXPECT_STREQ(console.GetText(), "one");
    EXPECT_STREQ(second, "two");
}

}  // namespace

}  // namespace Console_test
