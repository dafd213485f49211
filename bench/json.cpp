// JSON conversion of a 1 MB document (objects, arrays, strings with escapes,
// ints around 2^31 and 2^53, reals), beside json-c's own parse and print and
// Python's json module on the same text in the same run.
//   BM_Twl_ParseStringify   json_parse + json_stringify (structs and arrays)
//   BM_Twl_DecodeEncode     json_decode + json_encode (ds_maps and ds_lists,
//                           destroyed after each round)
//   BM_JsonC_ParsePrint     json_tokener_parse + json_object_to_json_string
//   BM_Python_LoadsDumps    json.loads + json.dumps, timed inside Python
// Bytes per second count the document's size once per round.
#include <benchmark/benchmark.h>
#include <json-c/json.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "core/Code_Main.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "data/DsMap.h"
#include "data/DsShared.h"
#include "data/DsTable.h"
#include "data/Json.h"

namespace {

// About 1 MB: records of every value kind, some nested three deep.
const std::string& Document() {
    static std::string text;
    if (!text.empty()) return text;
    std::mt19937 rng(5);
    text = "{\"records\": [";
    for (int i = 0; text.size() < (1u << 20); ++i) {
        char record[512];
        std::snprintf(record, sizeof record,
                      "%s{\"id\": %d, \"name\": \"item \\\"%d\\\" \\u00e9\", \"big\": %lld, \"huge\": %lld, "
                      "\"r\": %.17g, \"ok\": %s, \"none\": null, \"tags\": [\"a\", \"b\", %d], "
                      "\"pos\": {\"x\": %d, \"y\": %.3f, \"deep\": {\"z\": [1, 2, 3]}}}",
                      i == 0 ? "" : ", ", i, i, 2147483000LL + rng() % 2000, 9007199254740000LL + rng() % 2000,
                      std::uniform_real_distribution<double>(-1e6, 1e6)(rng), i % 2 ? "true" : "false", i,
                      static_cast<int>(rng() % 1000), std::uniform_real_distribution<double>(0, 1)(rng));
        text += record;
    }
    text += "]}";
    return text;
}

void BM_Twl_ParseStringify(benchmark::State& state) {
    MemoryManager::Init();
    const std::string& doc = Document();
    for (auto _ : state) {
        RValue value;
        if (!JSON_ParseToValue(&value, doc.c_str())) state.SkipWithError("the document does not parse");
        std::string text;
        Value_ToJsonText(&value, &text);  // what json_stringify writes
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_Twl_ParseStringify)->Unit(benchmark::kMillisecond)->Iterations(20);

// The two directions apart, beside json-c's own (jsonc_direct's figures):
//   BM_Twl_Parse          json_parse of the document (the value released untimed)
//   BM_Twl_Stringify      json_stringify of the parsed value
//   BM_Twl_StringifyTree  the same text through Value_ToJson's json-c tree
//   BM_JsonC_Parse        json_tokener_parse (the tree put untimed)
//   BM_JsonC_Print        json_object_to_json_string_ext(PLAIN) of the parsed tree
void BM_Twl_Parse(benchmark::State& state) {
    MemoryManager::Init();
    const std::string& doc = Document();
    for (auto _ : state) {
        RValue value;
        if (!JSON_ParseToValue(&value, doc.c_str())) state.SkipWithError("the document does not parse");
        state.PauseTiming();
        RValue_Destroy(&value);
        GC_CollectAll();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_Twl_Parse)->Unit(benchmark::kMillisecond);

// The three writers of a parsed document, one body: each is given the
// document read its own way and writes it once per iteration, returning the
// text's length (out_bytes).
struct Writer {
    const char* name;
    size_t (*write)(const RValue* value, json_object* tree);
    bool tree;  // writes json-c's tree of the text rather than the script value
};
const Writer kWriters[] = {
    {"BM_Twl_Stringify",
     [](const RValue* value, json_object*) {
         std::string text;
         Value_ToJsonText(value, &text);
         benchmark::DoNotOptimize(text.data());
         return text.size();
     },
     false},
    {"BM_Twl_StringifyTree",
     [](const RValue* value, json_object*) {
         json_object* json = Value_ToJson(value);
         const size_t n = std::strlen(json_object_to_json_string_ext(json, JSON_C_TO_STRING_PLAIN));
         json_object_put(json);
         return n;
     },
     false},
    {"BM_JsonC_Print",
     [](const RValue*, json_object* tree) {
         return std::strlen(json_object_to_json_string_ext(tree, JSON_C_TO_STRING_PLAIN));
     },
     true},
};

void BM_Write(benchmark::State& state, const Writer* writer) {
    MemoryManager::Init();
    const std::string& doc = Document();
    RValue value;
    json_object* tree = nullptr;
    if (writer->tree) {
        tree = json_tokener_parse(doc.c_str());
    } else if (!JSON_ParseToValue(&value, doc.c_str())) {
        state.SkipWithError("the document does not parse");
    }
    size_t bytes = 0;
    for (auto _ : state) bytes = writer->write(&value, tree);
    json_object_put(tree);
    state.counters["out_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
const bool g_writers = [] {
    for (const Writer& w : kWriters) benchmark::RegisterBenchmark(w.name, BM_Write, &w)->Unit(benchmark::kMillisecond);
    return true;
}();

void BM_JsonC_Parse(benchmark::State& state) {
    const std::string& doc = Document();
    for (auto _ : state) {
        json_object* json = json_tokener_parse(doc.c_str());
        state.PauseTiming();
        json_object_put(json);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_JsonC_Parse)->Unit(benchmark::kMillisecond);


void BM_Twl_DecodeEncode(benchmark::State& state) {
    MemoryManager::Init();
    const std::string& doc = Document();
    for (auto _ : state) {
        const int32_t map = Json_DecodeText(doc.c_str());
        json_object* json = g_DsMaps.Get(map)->ToJson();
        benchmark::DoNotOptimize(json_object_to_json_string_ext(json, JSON_C_TO_STRING_PLAIN));
        json_object_put(json);
        DS_DestroyMapAt(map);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_Twl_DecodeEncode)->Unit(benchmark::kMillisecond);

void BM_JsonC_ParsePrint(benchmark::State& state) {
    const std::string& doc = Document();
    for (auto _ : state) {
        json_object* json = json_tokener_parse(doc.c_str());
        benchmark::DoNotOptimize(json_object_to_json_string_ext(json, JSON_C_TO_STRING_PLAIN));
        json_object_put(json);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_JsonC_ParsePrint)->Unit(benchmark::kMillisecond);

// Python times its own rounds (interpreter start-up left out) and prints the
// seconds per round; the benchmark reports that as its manual time.
void BM_Python_LoadsDumps(benchmark::State& state) {
    const std::string path = "/tmp/tw_bench_json_doc.json";
    std::ofstream(path) << Document();
    const std::string command =
        "python3 -c \"import json,time,sys\ntext=open(sys.argv[1]).read()\nn=20\nt=time.perf_counter()\n"
        "for i in range(n): json.dumps(json.loads(text))\nprint((time.perf_counter()-t)/n)\" " + path;
    for (auto _ : state) {
        FILE* p = popen(command.c_str(), "r");
        double seconds = -1;
        if (p == nullptr || std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
        if (p != nullptr) pclose(p);
        if (seconds <= 0) {
            state.SkipWithError("python3 gave no time");
            break;
        }
        state.SetIterationTime(seconds);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Document().size()));
}
BENCHMARK(BM_Python_LoadsDumps)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
