// The live-wallpaper link: the configuration built from a definition, updates
// and resets with their wallpaper events, the message framing (whole, several
// and split messages, a bad length), and the link to a host played by a
// Python socket peer on 127.0.0.1, on a fake clock.
#include "shell/wallpaper/Wallpaper.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Accessor.h"
#include "core/ErrorReport.h"
#include "core/ObjectBase.h"
#include "datawriter/DataWriter.h"
#include "script/Error.h"
#include "support/CaptureConsole.h"
#include "support/WorldGame.h"
#include "world/Event.h"
#include "world/Instance.h"

namespace Wallpaper_test {

namespace {

// Counts the wallpaper events that reached the listener instance. SetUp clears it, and tests set
// it back to 0 before a step, so an expected value is the number of events since that point.
int g_events = 0;
void CountEvent(CInstance*, CInstance*) { ++g_events; }

// The enumerators index kCode and also serve as codeIndex in the game file, so their order must
// match the table. COUNT is 0 and CODE_COUNT, last, is the table's size.
enum Code { COUNT, CODE_COUNT };
const TestCode kCode[CODE_COUNT] = {TW_TEST_CODE(CountEvent)};
TestLinkage<CODE_COUNT> g_linkage;
int Wallpaper_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 2, 2); }

// One instance whose object has the wallpaper event (Other 79).
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0}, 2);
    twdata::Object listener;
    listener.name = "obj_listener";
    listener.events = {{.type = 7, .subtype = 79, .codeIndex = COUNT}};
    twdata::AddObjects(w, {listener});
    twdata::Room room;
    room.name = "rm_wallpaper";
    room.instances = {{.x = 0, .y = 0, .object = 0, .id = 100001}};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

// Fake time in microseconds, moved only by the tests, so ten-second intervals pass without
// waiting. SetUp leaves it alone; a test that depends on time sets it to 0 before starting the
// network.
int64_t g_now = 0;
int64_t FakeNow() { return g_now; }

RValue Text(const char* s) {
    RValue v;
    RValue_InitString(&v, s);
    return v;
}
RValue StructOf(std::initializer_list<std::pair<const char*, RValue>> members) {
    RValue v;
    ZVObjectBase* o = Struct_Create(&v);
    for (const auto& [name, value] : members) o->AddRValue(name, &value);
    return v;
}
// The array is created at its full length, so items can be assigned by index. An empty list gives
// an array of length 0, which one of the refused definitions uses.
RValue ArrayOf(std::vector<RValue> items) {
    RValue v;
    v.kind = VALUE_ARRAY;
    v.arr = Array_Create(static_cast<int32_t>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) v.arr->items[i] = items[i];
    return v;
}
// The number constructor makes a real, so the kind is changed afterwards. The payload stays in
// real as 1.0 or 0.0, which is where Member reads it back.
RValue Bool(bool b) {
    RValue v(b ? 1.0 : 0.0);
    v.kind = VALUE_BOOL;
    return v;
}

// volume 5, and a section audio with mute false.
RValue Definition() {
    return ArrayOf({StructOf({{"name", Text("volume")}, {"value", RValue(5.0)}, {"label", Text("Volume")}}),
                    StructOf({{"type", Text("section")},
                              {"name", Text("audio")},
                              {"children", ArrayOf({StructOf({{"name", Text("mute")}, {"value", Bool(false)}})})}})});
}

// The configuration's members as text: "volume=5 audio.mute=<kind>:<value>".
std::string Member(const char* path) {
    RValue config;
    if (!Wallpaper_GetConfig(&config)) return "<none>";
    ZVObjectBase* o = config.obj;
    std::string p = path;
    size_t dot;
    // Each round consumes one struct name. For "audio.mute" the dot is at 5: "audio" is looked up
    // and must be a struct, then p becomes "mute" and the loop ends. A path without a dot goes
    // straight to the final lookup.
    while ((dot = p.find('.')) != std::string::npos) {
        RValue* sub = ZVObjectBase::FindSlotByName(o, p.substr(0, dot).c_str());
        if (sub == nullptr || sub->Kind() != VALUE_STRUCT) return "<no struct>";
        o = sub->obj;
        p = p.substr(dot + 1);
    }
    RValue* v = ZVObjectBase::FindSlotByName(o, p.c_str());
    // A slot can exist by name and still be unset; both cases count as missing. The texts in angle
    // brackets can't be confused with a value, since values start with "s:", "b:" or "r:".
    if (v == nullptr || v->Kind() == VALUE_UNSET) return "<missing>";
    if (v->Kind() == VALUE_STRING) return std::string("s:") + v->AsString();
    if (v->Kind() == VALUE_BOOL) return std::string("b:") + (v->real != 0 ? "1" : "0");
    if (v->Kind() == VALUE_STRUCT) return "struct";
    // Whatever kind is left is printed from real. %g drops trailing zeros, so 5.0 reads "r:5".
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "r:%g", v->real);
    return buffer;
}

// Puts the length in front as four bytes, lowest first, counting the JSON alone. A text of 300
// bytes (0x12C) gets 2C 01 00 00 and makes a frame of 304 bytes.
std::string Frame(const std::string& json) {
    std::string out(4, '\0');
    const uint32_t n = static_cast<uint32_t>(json.size());
    for (int i = 0; i < 4; ++i) out[size_t(i)] = char(n >> (8 * i));
    return out + json;
}
// Hands bytes to the receiving side as if one socket read had delivered them, so tests choose
// where messages are split. The result is false when the framing is refused and true when more
// bytes are merely awaited.
bool Feed(const std::string& bytes) {
    return Wallpaper_Receive(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
}

// Runs a real game with one listening instance, because the wallpaper event needs an instance to
// arrive at. The clock, host, console and error state are process-wide, so SetUp replaces them and
// TearDown must put them back for later tests.
class WallpaperConfigTest : public WorldGameTest {
protected:
    void SetUp() override {
        Wallpaper_Reset();
        Wallpaper_SetMode(false);
        Wallpaper_SetClock(FakeNow);
        // A port nobody listens on: the link exists without a connection.
        Wallpaper_SetHost("127.0.0.1", 1);
        // The link reports connection failures on the debug console; capturing it lets a test
        // count them in log.text.
        saved = DebugConsole;
        DebugConsole = &log;
        Error_SetSuppressed(true);
        g_events = 0;
        LoadGame(WriteGame(), Wallpaper_Link);
        Run_Start();
        ASSERT_TRUE(Run_IsRunning());
    }
    void TearDown() override {
        Wallpaper_Reset();
        Wallpaper_SetClock(nullptr);
        Wallpaper_SetHost("127.0.0.1", WALLPAPER_PORT);
        Error_SetSuppressed(false);
        // The tests raise errors on purpose, and the flag would otherwise carry over into the next
        // test.
        Error_SetHappened(false);
        // The global must stop pointing at log before the fixture, which owns log, is destroyed.
        DebugConsole = saved;
        WorldGameTest::TearDown();
    }
    CaptureConsole log;
    tagIConsole* saved = nullptr;
};

TEST_F(WallpaperConfigTest, DefinitionBuildsTheValuesAndRaisesTheEvent) {
    RValue none;
    EXPECT_FALSE(Wallpaper_GetConfig(&none));
    const RValue def = Definition();
    Wallpaper_SetConfig(&def);
    EXPECT_EQ(g_events, 1);
    EXPECT_EQ(Member("volume"), "r:5");
    EXPECT_EQ(Member("audio.mute"), "r:0");  // a bool becomes a real
    EXPECT_EQ(Member("label"), "<missing>");  // other members are for the host

    struct Case {
        RValue value;
        const char* error;
    };
    // In order: the definition is no array, an entry is no struct, a section's children are no
    // array, and a value is itself an array. Only the first has its own message; the others share
    // the parsing error.
    const Case bad[] = {
        {RValue(3.0), "Error in LiveWallpaper config definition. Expected array."},
        {ArrayOf({RValue(1.0)}), "Error parsing LiveWallpaper initial config."},
        {ArrayOf({StructOf({{"type", Text("section")}, {"name", Text("s")}, {"children", RValue(2.0)}})}),
         "Error parsing LiveWallpaper initial config."},
        {ArrayOf({StructOf({{"name", Text("list")}, {"value", ArrayOf({})}})}), "Error parsing LiveWallpaper initial config."},
    };
    for (const Case& c : bad) {
        Wallpaper_SetConfig(&c.value);
        EXPECT_STREQ(Error_LastRaised(), c.error);
    }
    // A refused definition keeps the configuration.
    EXPECT_EQ(Member("volume"), "r:5");
}

TEST_F(WallpaperConfigTest, UpdatesMergeAndResetRestores) {
    const RValue def = Definition();
    Wallpaper_SetConfig(&def);
    g_events = 0;
    // The nested object is merged into the existing audio struct, the number is replaced, and the
    // unknown name is added. The updated mute keeps its bool kind ("b:1"), unlike the initial
    // value, which was turned into a real.
    Wallpaper_HandleMessage(R"({"type":"config_update","value":{"audio":{"mute":true},"volume":7,"extra":"x"}})");
    EXPECT_EQ(g_events, 1);
    EXPECT_EQ(Member("audio.mute"), "b:1");
    EXPECT_EQ(Member("volume"), "r:7");
    EXPECT_EQ(Member("extra"), "s:x");
    // A nested object for a name that holds a number stops the merge there.
    Wallpaper_HandleMessage(R"({"type":"config_update","value":{"volume":{"a":1},"audio":{"mute":false}}})");
    // volume comes first in the message and holds 7, so the merge ends before it gets to audio and
    // mute stays true. The event is still raised, which makes the count 2.
    EXPECT_EQ(Member("audio.mute"), "b:1");
    EXPECT_EQ(g_events, 2);

    g_events = 0;
    Wallpaper_HandleMessage(R"({"type":"config_reset"})");
    EXPECT_EQ(g_events, 1);
    EXPECT_EQ(Member("volume"), "r:5");
    EXPECT_EQ(Member("audio.mute"), "r:0");
    EXPECT_EQ(Member("extra"), "s:x");  // values the initial ones lack stay

    // Broken messages raise their errors; unknown types and typeless ones do nothing.
    Wallpaper_HandleMessage("{not json");
    EXPECT_STREQ(Error_LastRaised(), "JSON parse error of packet.");
    Wallpaper_HandleMessage("[1,2]");
    EXPECT_STREQ(Error_LastRaised(), "Unsupported structure of packet.");
    Wallpaper_HandleMessage(R"({"type":"config_update","value":5})");
    EXPECT_STREQ(Error_LastRaised(), "Error in LiveWallpaper config update. Expected object as argument.");
    // Both messages below carry volume 1, so a wrongly applied one would show as "r:1" as well as
    // in the event count.
    g_events = 0;
    Wallpaper_HandleMessage(R"({"type":"other","value":{"volume":1}})");
    Wallpaper_HandleMessage(R"({"value":{"volume":1}})");
    EXPECT_EQ(g_events, 0);
    EXPECT_EQ(Member("volume"), "r:5");
}

TEST_F(WallpaperConfigTest, FramingHandlesWholeSeveralSplitAndBadMessages) {
    Wallpaper_StartNetwork();
    ASSERT_FALSE(Wallpaper_Connected());
    const RValue def = Definition();
    Wallpaper_SetConfig(&def);
    g_events = 0;
    // Two messages in one read, in order: the second sees the first's value.
    const std::string two = Frame(R"({"type":"config_update","value":{"volume":1}})") +
                            Frame(R"({"type":"config_update","value":{"volume":2}})");
    EXPECT_TRUE(Feed(two));
    EXPECT_EQ(g_events, 2);
    EXPECT_EQ(Member("volume"), "r:2");
    // A message split across reads waits for its rest (even inside the length).
    const std::string one = Frame(R"({"type":"config_update","value":{"volume":3}})");
    // The cuts fall at bytes 2 and 12: half of the length, then its other half with 8 bytes of
    // JSON, then the rest. Incomplete input is kept and reported as true, and the value changes
    // only with the last piece.
    EXPECT_TRUE(Feed(one.substr(0, 2)));
    EXPECT_TRUE(Feed(one.substr(2, 10)));
    EXPECT_EQ(Member("volume"), "r:2");
    EXPECT_TRUE(Feed(one.substr(12)));
    EXPECT_EQ(Member("volume"), "r:3");
    EXPECT_EQ(g_events, 3);
    // A length beyond the limit: refused, nothing handled.
    std::string bad(4, '\0');
    // Byte 2 has weight 65536, so 0x10 there means 16 * 65536 = 1048576. Only two bytes of body
    // follow, so the refusal shows that the length is judged before the body is awaited.
    bad[2] = 0x10;  // 1 MiB
    EXPECT_FALSE(Feed(bad + "{}"));
    EXPECT_EQ(g_events, 3);
}

TEST_F(WallpaperConfigTest, WithoutAHostItRetriesEveryTenSeconds) {
    g_now = 0;
    Wallpaper_StartNetwork();
    const std::string error = "Error connecting socket to 127.0.0.1:1.";
    auto count = [&] {
        size_t n = 0;
        for (size_t at = log.text.find(error); at != std::string::npos; at = log.text.find(error, at + 1)) ++n;
        return n;
    };
    // Starting the network makes the first attempt at once, at time 0.
    EXPECT_EQ(count(), 1u);
    for (int second = 1; second <= 30; ++second) {
        // One fake second per round. Process runs 30 times but may try again only when ten seconds
        // have gone by since the last attempt, giving 1 + 3 failures in all.
        g_now = int64_t(second) * 1000000;
        Wallpaper_Process();
        MainLoop_Iterate();  // the game goes on
    }
    EXPECT_EQ(count(), 4u);  // at 10, 20 and 30 seconds
    EXPECT_TRUE(Run_IsRunning());
}

// ---- with a host ----

// The host: accepts one connection, prints each framed message it receives
// ("msg <n> <text>") and "closed" when the game drops the link, and sends
// the hex bytes of each line it reads from its standard input.
const char* kPeer = R"(
import select, socket, struct, sys
srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(('127.0.0.1', 0))
srv.listen(1)
print(srv.getsockname()[1], flush=True)
conn = None
buf = b''
while True:
    ready, _, _ = select.select([sys.stdin, conn if conn else srv], [], [], 30)
    if not ready:
        sys.exit(1)
    for s in ready:
        if s is srv:
            conn, _ = srv.accept()
        elif s is sys.stdin:
            line = sys.stdin.readline().strip()
            if not line or line == 'quit':
                sys.exit(0)
            conn.sendall(bytes.fromhex(line))
        else:
            try:
                d = conn.recv(65536)
            except ConnectionResetError:
                d = b''
            if not d:
                print('closed', flush=True)
                conn = None
                continue
            buf += d
            while len(buf) >= 4:
                n = struct.unpack('<I', buf[:4])[0]
                if len(buf) < 4 + n:
                    break
                print('msg %d %s' % (n, buf[4:4 + n].decode()), flush=True)
                buf = buf[4 + n:]
)";

// Owns the Python child process and the two pipes to its standard input and output. Start must
// succeed before port, Send or Line are of use; the destructor ends the child and reaps it.
class Peer {
public:
    bool Start() {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // The child gives up the parent's ends. If it kept the write end of its own input, it
            // would never see end of file there.
            close(in[1]);
            close(out[0]);
            execlp("python3", "python3", "-c", kPeer, static_cast<char*>(nullptr));
            // Reached only when python3 can't be started. _exit skips the exit handlers and
            // buffered output copied from the test process; the parent then reads end of file,
            // gets port 0, and Start returns false.
            _exit(127);
        }
        close(in[0]);
        // With this copy of the write end open, reading from a dead child would never report end
        // of file.
        close(out[1]);
        toPeer = in[1];
        fromPeer = out[0];
        // The script binds port 0, so the system picks a free port and the script prints it first.
        // While port is still 0, Line doesn't pump the link.
        const std::string first = Line();
        port = std::atoi(first.c_str());
        return port > 0;
    }
    ~Peer() {
        // Both "quit" and the closed pipe make the script exit, and SIGTERM covers a script that
        // is busy elsewhere. waitpid then keeps the child from staying behind as a zombie.
        if (toPeer >= 0) {
            (void)!write(toPeer, "quit\n", 5);
            close(toPeer);
        }
        if (fromPeer >= 0) close(fromPeer);
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    // The next line, pumping the link meanwhile; "" after a generous bound.
    std::string Line() {
        // Each idle round waits up to 1 ms in poll, so the bound is about 20 seconds. Buffered
        // text is searched first because one read can bring several lines, and later calls must
        // get those without reading again.
        for (int i = 0; i < 20000; ++i) {
            const size_t nl = pending.find('\n');
            if (nl != std::string::npos) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                return line;
            }
            pollfd p{fromPeer, POLLIN, 0};
            if (poll(&p, 1, 1) == 1) {
                char buffer[4096];
                const ssize_t n = read(fromPeer, buffer, sizeof buffer);
                if (n <= 0) return "";
                pending.append(buffer, size_t(n));
            }
            // Game and test share one thread, so the link sends and receives only when it is
            // pumped here. Without this, waiting for the host's reply would stall until the bound.
            if (port > 0) Wallpaper_Process();
        }
        return "";
    }
    void Send(const std::string& bytes) {
        // The script reads its input by lines, so raw bytes such as a newline would break a
        // message apart; hex keeps them whole. Byte 0x7f becomes "7f" from 7 and 15. The loop
        // takes unsigned char so that bytes from 0x80 up can't give a negative index.
        static const char* hex = "0123456789abcdef";
        std::string line;
        for (unsigned char c : bytes) {
            line += hex[c >> 4];
            line += hex[c & 15];
        }
        line += '\n';
        (void)!write(toPeer, line.data(), line.size());
    }
    int port = 0;

private:
    pid_t pid = -1;
    int toPeer = -1, fromPeer = -1;
    std::string pending;
};

// The text of a "msg <n> <text>" line, checked against its length prefix.
std::string Message(const std::string& line) {
    unsigned n = 0;
    int used = 0;
    // %n stores how many characters were consumed and isn't counted in the result, so success is
    // 1. For "msg 16 {...}" used is 7, the start of the text.
    if (std::sscanf(line.c_str(), "msg %u %n", &n, &used) != 1) {
        ADD_FAILURE() << "not a message: " << line;
        return "";
    }
    const std::string text = line.substr(size_t(used));
    EXPECT_EQ(n, text.size()) << line;
    return text;
}

TEST_F(WallpaperConfigTest, HostLinkPingsAnswersConnectedAndClosesOnABadLength) {
    Peer host;
    ASSERT_TRUE(host.Start()) << "python3 could not play the host";
    Wallpaper_SetHost("127.0.0.1", host.port);
    Wallpaper_SetMode(true);
    g_now = 0;
    Wallpaper_StartNetwork();
    ASSERT_TRUE(Wallpaper_Connected());

    // The definition, then the configuration.
    const RValue def = Definition();
    Wallpaper_SetConfig(&def);
    const std::string definition = Message(host.Line());
    // rfind with position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(definition.rfind(R"({"type":"config_definition","value":[)", 0), 0u) << definition;
    for (const char* part : {R"("name":"volume")", R"("label":"Volume")", R"("type":"section")", R"("name":"mute")"})
        EXPECT_NE(definition.find(part), std::string::npos) << part;
    const std::string config = Message(host.Line());
    EXPECT_NE(config.find(R"("type":"config")"), std::string::npos) << config;
    EXPECT_NE(config.find(R"("volume":5)"), std::string::npos) << config;

    // The ping: 16 bytes of JSON, 20 with the length, every 10 seconds.
    g_now = WALLPAPER_PING_INTERVAL;
    // The clock stands exactly one interval after the start, which is already enough for a ping.
    Wallpaper_Process();
    EXPECT_EQ(host.Line(), R"(msg 16 {"type": "ping"})");

    // "connected" with values: merged, then definition and configuration again.
    g_events = 0;
    host.Send(Frame(R"({"type":"connected","value":{"volume":9}})"));
    // Send only fills the pipe to the script; the reply is handled while Line pumps the link. The
    // event count is therefore checked after both lines have been read.
    EXPECT_EQ(Message(host.Line()), definition);
    EXPECT_NE(Message(host.Line()).find(R"("volume":9)"), std::string::npos);
    EXPECT_EQ(g_events, 1);

    // A length beyond the limit closes the link.
    host.Send(std::string("\xff\xff\xff\x7f", 4) + "{}");
    // The four bytes read lowest first give 0x7fffffff, the largest positive 32-bit value, so the
    // limit refuses it and not a sign check. Line pumps the link until it drops, and the script
    // prints "closed" when its read comes back empty.
    EXPECT_EQ(host.Line(), "closed");
    EXPECT_FALSE(Wallpaper_Connected());
}

}  // namespace

}  // namespace Wallpaper_test
