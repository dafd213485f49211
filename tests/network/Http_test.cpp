// HTTP and HTTPS requests against a Python http.server peer on loopback:
// the final and progress events of the four builtins, the limit of eight
// request threads with the waiting line, the buffer growth of a body without
// a length, repeated headers, redirects, failures that still report once,
// certificate checks, cancelling at shutdown, progress from the headers on,
// and the connect and no-progress time limits (stalled servers free their
// threads; a slow server that keeps sending is not cut off).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "data/DsMap.h"
#include "data/buffer/Buffer_Table.h"
#include "functions/Function/Function_Network.h"
#include "network/HTTP.h"
#include "network/NetFixture.h"
#include "platform/Files.h"
#include "script/Code_Function.h"
#include "shell/extensions/Extension_Interface.h"
#include "support/BuiltinCalls.h"
#include "support/Values.h"

namespace Http_test {

namespace {

using nettest::NetTest;
using nettest::Seen;
using testvalues::Num;
using testvalues::Str;

class HttpTest : public NetTest, protected BuiltinCalls {
protected:
    void SetUp() override {
        NetTest::SetUp();
        Function_FreeAll();
        InitHttpFunctions();
        Error_SetSuppressed(true);
        ASSERT_TRUE(peer_.Start({nettest::Python(), nettest::PeersDir() + "/http_peer.py"}));
    }
    void TearDown() override {
        NetTest::TearDown();  // cancels and joins the request threads
        peer_.Stop();
        HTTP_Settings().caFile.clear();
        HTTP_Settings().connectTimeoutMs = 30000;
        HTTP_Settings().progressTimeoutMs = 30000;
        Function_FreeAll();
        Error_SetSuppressed(false);
    }
    const char* Url(const std::string& path, int port = 0, const char* scheme = "http") {
        texts_.push_back(std::make_unique<std::string>(std::string(scheme) + "://127.0.0.1:" +
                                                       std::to_string(port != 0 ? port : peer_.port) + path));
        return texts_.back()->c_str();
    }
    int Id(const char* name, std::initializer_list<RValue> args) { return static_cast<int>(Call(name, args).real); }
    // The final events (those with "http_status").
    static std::vector<Seen> Finals() {
        std::vector<Seen> out;
        for (const Seen& s : Of(62))
            if (s.Has("http_status")) out.push_back(s);
        return out;
    }
    static const Seen* FinalOf(int id) {
        static Seen found;
        int count = 0;
        for (const Seen& s : Finals())
            if (s.Real("id") == id) {
                found = s;
                ++count;
            }
        EXPECT_LE(count, 1) << "id " << id << " got more than one final event";
        return count == 1 ? &found : nullptr;
    }
    static bool Done(int id) {
        for (const Seen& s : Finals())
            if (s.Real("id") == id) return true;
        return false;
    }
    void Release() { EXPECT_EQ(nettest::Run({"curl", "-s", "-o", "/dev/null", Url("/release")}), 0); }
    nettest::Process peer_;
    std::vector<std::unique_ptr<std::string>> texts_;
};

TEST_F(HttpTest, TheFourBuiltinsAndTheirFinalEvents) {
    EXPECT_EQ(Id("http_get", {Str("ftp://127.0.0.1/")}), -1);
    const int get = Id("http_get", {Str(Url("/hello"))});
    EXPECT_GE(get, 0);
    const int post = Id("http_post_string", {Str(Url("/echo")), Str("a=1&b=2")});
    EXPECT_EQ(post, get + 1);
    const int32_t headerMap = DsMap_CreateFromPairs({{"X-Test", 0.0, "yes"}});
    const int put = Id("http_request", {Str(Url("/echo")), Str("PUT"), Num(headerMap), Str("payload")});
    const int32_t into = Buffer_New(1, 1, 1);
    const int toBuffer = Id("http_request", {Str(Url("/hello")), Str("GET"), Num(-1), Num(into)});
    ASSERT_TRUE(FramesUntil([&] { return Finals().size() == 4; }));

    const Seen* g = FinalOf(get);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Text("result"), "hello");
    EXPECT_EQ(g->Real("http_status"), 200);
    EXPECT_EQ(g->Real("status"), 0);
    EXPECT_EQ(g->Text("url"), Url("/hello"));
    EXPECT_EQ(g->headers.Find("Content-Length")->text, "5");

    const Seen* p = FinalOf(post);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Text("result"), "a=1&b=2");
    EXPECT_EQ(p->headers.Find("X-Method")->text, "POST");
    EXPECT_EQ(p->headers.Find("X-Content-Type")->text, "application/x-www-form-urlencoded");

    const Seen* r = FinalOf(put);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Text("result"), "payload");
    EXPECT_EQ(r->headers.Find("X-Method")->text, "PUT");
    EXPECT_EQ(r->headers.Find("X-Test")->text, "yes");

    const Seen* b = FinalOf(toBuffer);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Real("result"), 5);
    EXPECT_EQ(b->Real("contentLength"), 5);
    EXPECT_EQ(b->Real("sizeDownloaded"), 5);
    ASSERT_NE(Buffer_Get(into), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Buffer_Get(into)->Data()), 5), "hello");
}

TEST_F(HttpTest, AFileDownloadLandsInTheSaveArea) {
    char tmpl[] = "/tmp/zhttptest_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    File_SetRoaming(false);
    File_ResetSaveArea();
    File_SetGameName("NetGame");
    const int id = Id("http_get_file", {Str(Url("/hello")), Str("got/hello.txt")});
    ASSERT_TRUE(FramesUntil([&] { return Done(id); }));
    EXPECT_EQ(FinalOf(id)->Real("status"), 0);
    EXPECT_EQ(FinalOf(id)->Text("result"), "got/hello.txt");
    std::ifstream in(root + "/data/NetGame/got/hello.txt");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "hello");
    std::filesystem::remove_all(root);
}

TEST_F(HttpTest, TheNinthRequestWaitsAndKeepsItsId) {
    std::vector<int> blocked;
    for (int i = 0; i < 8; ++i) blocked.push_back(Id("http_get", {Str(Url("/block"))}));
    const int ninth = Id("http_get", {Str(Url("/hello"))});
    EXPECT_EQ(HTTP_RunningThreads(), 8);
    EXPECT_EQ(Async_RequestState(ninth), HTTP_STATE_WAIT_GET);
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(Async_RequestState(ninth), HTTP_STATE_WAIT_GET);
    EXPECT_TRUE(Finals().empty());
    Release();
    ASSERT_TRUE(FramesUntil([&] { return Finals().size() == 9; }));
    EXPECT_EQ(FinalOf(ninth)->Text("result"), "hello");
    for (int id : blocked) EXPECT_EQ(FinalOf(id)->Text("result"), "released");
    EXPECT_EQ(HTTP_RunningThreads(), 0);
}

// A body without a length, read while the frames run: progress events give
// "contentLength" -1, and the buffer grows by halves.
int32_t g_bufferSize = 0;
int32_t g_received = 0;
int32_t KeepSizes(HTTP_REQ_CONTEXT* c, void*, int32_t* mapOut) {
    g_bufferSize = c->bufferSize;
    g_received = c->received;
    *mapOut = DsMap_CreateFromPairs({{"id", static_cast<double>(c->id), nullptr}, {"http_status", 1.0, nullptr}});
    return 62;
}

TEST_F(HttpTest, ABodyWithoutALengthGrowsTheBufferByHalves) {
    // The server holds the rest of the body back until released, so frames
    // see the download under way.
    const int id = HTTP_Get(Url("/nolength?n=200000&parts=4&hold=1"), KeepSizes, nullptr, nullptr);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(FramesUntil([&] {
        for (const Seen& s : Of(62))
            if (s.Has("sizeDownloaded")) return true;
        return false;
    }));
    Release();
    ASSERT_TRUE(FramesUntil([&] { return Done(id); }));
    std::vector<Seen> progress;
    for (const Seen& s : Of(62))
        if (s.Has("sizeDownloaded")) progress.push_back(s);
    ASSERT_FALSE(progress.empty());
    for (const Seen& s : progress) {
        EXPECT_EQ(s.Real("contentLength"), -1);
        EXPECT_EQ(s.Real("id"), id);
        EXPECT_EQ(s.Real("status"), 1);
    }
    EXPECT_EQ(g_received, 200000);
    EXPECT_EQ(g_bufferSize, 294912);
}

TEST_F(HttpTest, HeadersRedirectsAndAPutThatKeepsItsState) {
    const int dup = Id("http_get", {Str(Url("/dup"))});
    const int redirect = Id("http_get", {Str(Url("/redirect"))});
    const int put = Id("http_request", {Str(Url("/block")), Str("PUT"), Num(-1), Str("x")});
    ASSERT_TRUE(FramesUntil([&] { return Done(dup) && Done(redirect); }));
    EXPECT_EQ(FinalOf(dup)->headers.Find("X-Dup")->text, "first");
    EXPECT_EQ(FinalOf(redirect)->Text("result"), "hello");
    EXPECT_EQ(FinalOf(redirect)->headers.Find("X-Hop"), nullptr);  // the final response's headers only
    for (int i = 0; i < 5; ++i) {
        Frame();
        EXPECT_EQ(Async_RequestState(put), HTTP_STATE_CREATED);
    }
    Release();
    ASSERT_TRUE(FramesUntil([&] { return Done(put); }));
    EXPECT_EQ(FinalOf(put)->Text("result"), "x");
}

// Requests an extension starts through the runner-interface table: the
// final event carries the echoed body, method and header; the cleanup hook
// runs once per request with the extension's user data.
int32_t EchoFinal(HTTP_REQ_CONTEXT* c, void*, int32_t* mapOut) {
    const std::string body(reinterpret_cast<const char*>(c->buffer), c->buffer != nullptr ? c->received : 0);
    const DsMapPair pairs[] = {{"id", static_cast<double>(c->id), nullptr},
                               {"http_status", static_cast<double>(c->status), nullptr},
                               {"result", 0.0, body.c_str()},
                               {"response_headers", static_cast<double>(c->headerMap), nullptr}};
    *mapOut = DsMap_CreateFromPairs(pairs, 4);
    return 62;
}
std::vector<int> g_cleaned;
void NoteCleanup(HTTP_REQ_CONTEXT* c) { g_cleaned.push_back(*static_cast<int*>(c->userData)); }

TEST_F(HttpTest, ExtensionTableRequestsSendTheirBodiesMethodsAndHeaders) {
    ZVRunnerInterface table;
    Extension_FillRunnerInterface(&table);
    using Post = void (*)(const char*, const char*, HttpProcessFn, HttpCleanupFn, void*);
    using Request = void (*)(const char*, const char*, const char*, const void*, HttpProcessFn, HttpCleanupFn, void*,
                             int32_t);
    g_cleaned.clear();
    static int tags[3] = {1, 2, 3};
    reinterpret_cast<Post>(table.entries[34])(Url("/echo"), "k=v", EchoFinal, NoteCleanup, &tags[0]);
    // Bytes of a given length (the fourth is not sent), and a text body (length below 0).
    const char bytes[] = {'a', 'b', 'c', 'd'};
    reinterpret_cast<Request>(table.entries[35])(Url("/echo"), "PUT", "X-Test: ext\r\n", bytes, EchoFinal,
                                                 NoteCleanup, &tags[1], 3);
    reinterpret_cast<Request>(table.entries[35])(Url("/echo"), "POST", "", "text body", EchoFinal, NoteCleanup,
                                                 &tags[2], -1);
    ASSERT_TRUE(FramesUntil([&] { return Finals().size() == 3; }));
    struct Case {
        std::string body, method, test;
    } cases[] = {{"k=v", "POST", ""}, {"abc", "PUT", "ext"}, {"text body", "POST", ""}};
    const std::vector<Seen> finals = Finals();
    for (const Case& c : cases) {
        // The requests run side by side: each is found by its echoed body.
        const Seen* found = nullptr;
        for (const Seen& f : finals)
            if (f.Text("result") == c.body) found = &f;
        ASSERT_NE(found, nullptr) << c.body;
        EXPECT_EQ(found->Real("http_status"), 200) << c.body;
        ASSERT_NE(found->headers.Find("X-Method"), nullptr) << c.body;
        EXPECT_EQ(found->headers.Find("X-Method")->text, c.method) << c.body;
        EXPECT_EQ(found->headers.Find("X-Test")->text, c.test) << c.body;
    }
    std::sort(g_cleaned.begin(), g_cleaned.end());
    EXPECT_EQ(g_cleaned, (std::vector<int>{1, 2, 3}));
}

TEST_F(HttpTest, FailuresReportOnceWithoutAStatus) {
    int closedPort;
    {
        nettest::Process probe;  // a port nobody listens on: the peer's, once stopped
        ASSERT_TRUE(probe.Start({nettest::Python(), nettest::PeersDir() + "/http_peer.py"}));
        closedPort = probe.port;
    }
    const int id = Id("http_get", {Str(Url("/hello", closedPort))});
    ASSERT_TRUE(FramesUntil([&] { return Done(id); }));
    for (int i = 0; i < 5; ++i) Frame();
    const Seen* f = FinalOf(id);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Real("status"), -1);
    EXPECT_EQ(f->Real("http_status"), 0);
    EXPECT_TRUE(console.Has("HttpError:InternetConnect: "));
}

TEST_F(HttpTest, HttpsChecksTheCertificate) {
    const std::string dir = (std::filesystem::temp_directory_path() / ("tw-https-" + std::to_string(::getpid()))).string();
    ASSERT_TRUE(nettest::MakeCertificate(dir));
    nettest::Process secure;
    ASSERT_TRUE(secure.Start({nettest::Python(), nettest::PeersDir() + "/http_peer.py", "--cert", dir + "/cert.pem",
                              "--key", dir + "/key.pem"}));
    const int refused = Id("http_get", {Str(Url("/hello", secure.port, "https"))});
    ASSERT_TRUE(FramesUntil([&] { return Done(refused); }));
    EXPECT_EQ(FinalOf(refused)->Real("status"), -1);
    EXPECT_EQ(FinalOf(refused)->Real("http_status"), 0);

    HTTP_Settings().caFile = dir + "/cert.pem";
    const int trusted = Id("http_get", {Str(Url("/hello", secure.port, "https"))});
    ASSERT_TRUE(FramesUntil([&] { return Done(trusted); }));
    EXPECT_EQ(FinalOf(trusted)->Text("result"), "hello");
    EXPECT_EQ(FinalOf(trusted)->Real("http_status"), 200);
    std::filesystem::remove_all(dir);
}

TEST_F(HttpTest, ShutdownCancelsARunningDownload) {
    const int id = Id("http_get", {Str(Url("/slow"))});
    ASSERT_TRUE(FramesUntil([&] {
        for (const Seen& s : Of(62))
            if (s.Has("sizeDownloaded") && s.Real("sizeDownloaded") > 0) return true;
        return false;
    }));
    EXPECT_EQ(Async_RequestState(id), HTTP_STATE_RECEIVING);
    Network_Shutdown();
    EXPECT_EQ(HTTP_RunningThreads(), 0);
    EXPECT_EQ(Async_RequestState(id), HTTP_STATE_COMPLETE);
}

// The headers of the final response start state 3 and the progress events,
// with the announced length, before any byte of the body has come.
TEST_F(HttpTest, ProgressStartsWhenTheHeadersAreRead) {
    const int id = Id("http_get", {Str(Url("/partial?n=1000&first=0"))});
    ASSERT_TRUE(FramesUntil([&] {
        for (const Seen& s : Of(62))
            if (s.Has("sizeDownloaded")) return true;
        return false;
    }));
    EXPECT_EQ(Async_RequestState(id), HTTP_STATE_RECEIVING);
    const Seen first = [&] {
        for (const Seen& s : Of(62))
            if (s.Has("sizeDownloaded")) return s;
        return Seen{};
    }();
    EXPECT_EQ(first.Real("id"), id);
    EXPECT_EQ(first.Real("contentLength"), 1000);
    EXPECT_EQ(first.Real("sizeDownloaded"), 0);
    Release();
    ASSERT_TRUE(FramesUntil([&] { return Done(id); }));
    EXPECT_EQ(FinalOf(id)->Text("result"), std::string(1000, 'p'));
    EXPECT_EQ(FinalOf(id)->Real("status"), 0);
}

// Eight requests to a server that stalls (six get no answer at all, two stop
// in the middle of the body) hold every request thread; a request to a
// healthy server waits behind them, and eight more stalled ones behind it.
// The no-progress limit frees the threads: the healthy request answers
// before any of the later stalled ones ends, and each stalled one reports a
// failure with the status it read.
TEST_F(HttpTest, StalledRequestsAreFreedByTheTimeLimitAndNeverStarveAHealthyOne) {
    constexpr int limitMs = 2000;
    HTTP_Settings().progressTimeoutMs = limitMs;
    nettest::Process healthy;
    ASSERT_TRUE(healthy.Start({nettest::Python(), nettest::PeersDir() + "/http_peer.py"}));
    const auto start = std::chrono::steady_clock::now();
    std::vector<int> silent, cut, later;
    for (int i = 0; i < 6; ++i) silent.push_back(Id("http_get", {Str(Url("/stall"))}));
    for (int i = 0; i < 2; ++i) cut.push_back(Id("http_get", {Str(Url("/partial?n=1000&first=100"))}));
    const int answer = Id("http_get", {Str(Url("/hello", healthy.port))});
    for (int i = 0; i < 8; ++i) later.push_back(Id("http_get", {Str(Url("/stall"))}));
    EXPECT_EQ(HTTP_RunningThreads(), 8);
    EXPECT_EQ(Async_RequestState(answer), HTTP_STATE_WAIT_GET);

    ASSERT_TRUE(FramesUntil([&] { return Done(answer); }));
    const auto answered = std::chrono::steady_clock::now() - start;
    EXPECT_GE(answered, std::chrono::milliseconds(limitMs));
    EXPECT_EQ(FinalOf(answer)->Text("result"), "hello");
    EXPECT_EQ(FinalOf(answer)->Real("http_status"), 200);
    EXPECT_EQ(FinalOf(answer)->Real("status"), 0);
    ASSERT_TRUE(FramesUntil([&] { return Finals().size() == 17; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * limitMs));
    EXPECT_EQ(HTTP_RunningThreads(), 0);

    // Event order: every later stalled request ended after the healthy one.
    const std::vector<Seen> finals = Finals();
    size_t answerAt = finals.size();
    for (size_t i = 0; i < finals.size(); ++i)
        if (finals[i].Real("id") == answer) answerAt = i;
    for (size_t i = 0; i < finals.size(); ++i) {
        for (int id : later) {
            if (finals[i].Real("id") == id) {
                EXPECT_GT(i, answerAt) << "request " << id;
            }
        }
    }

    for (int id : silent) {
        EXPECT_EQ(FinalOf(id)->Real("status"), -1) << id;
        EXPECT_EQ(FinalOf(id)->Real("http_status"), 0) << id;
    }
    for (int id : later) EXPECT_EQ(FinalOf(id)->Real("status"), -1) << id;
    // What arrived before the body stopped is kept; the request still failed.
    for (int id : cut) {
        EXPECT_EQ(FinalOf(id)->Real("status"), -1) << id;
        EXPECT_EQ(FinalOf(id)->Real("http_status"), 200) << id;
        EXPECT_EQ(FinalOf(id)->Text("result"), std::string(100, 'p')) << id;
    }
    const std::string timedOut = "The operation timed out (no byte moved for " + std::to_string(limitMs) + " ms)";
    EXPECT_TRUE(console.Has("HttpError:HttpSendRequest: " + timedOut)) << console.Text();
    EXPECT_TRUE(console.Has("HttpError:InternetReadFile: " + timedOut)) << console.Text();
}

// A server that answers slowly but keeps sending runs for longer than the
// no-progress limit and is not cut off.
TEST_F(HttpTest, ASlowServerThatKeepsSendingIsNotCutOff) {
    constexpr int limitMs = 1000;
    HTTP_Settings().progressTimeoutMs = limitMs;
    const auto start = std::chrono::steady_clock::now();
    const int id = Id("http_get", {Str(Url("/trickle?n=25&every=100"))});
    ASSERT_TRUE(FramesUntil([&] { return Done(id); }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * limitMs));
    EXPECT_EQ(FinalOf(id)->Text("result"), std::string(25, 't'));
    EXPECT_EQ(FinalOf(id)->Real("status"), 0);
    EXPECT_EQ(FinalOf(id)->Real("http_status"), 200);
    EXPECT_FALSE(console.Has("HttpError:"));
}

// A listener whose accept queue is full drops new connection attempts, so a
// connect to it hangs: the connect limit ends it as a failed request.
TEST_F(HttpTest, AConnectThatHangsFailsAtTheConnectLimit) {
    constexpr int limitMs = 500;
    HTTP_Settings().connectTimeoutMs = limitMs;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Connections that are never accepted fill the queue.
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(filler, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(filler);
    }
    const auto start = std::chrono::steady_clock::now();
    const int id = Id("http_get", {Str(Url("/hello", ntohs(address.sin_port)))});
    ASSERT_TRUE(FramesUntil([&] { return Done(id); }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(limitMs));
    EXPECT_EQ(FinalOf(id)->Real("status"), -1);
    EXPECT_EQ(FinalOf(id)->Real("http_status"), 0);
    EXPECT_TRUE(console.Has("HttpError:InternetConnect: The operation timed out")) << console.Text();
    EXPECT_EQ(HTTP_RunningThreads(), 0);
    for (int filler : fillers) ::close(filler);
    ::close(listener);
}

}  // namespace

}  // namespace Http_test
