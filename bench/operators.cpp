// Value operators and comparison against plain C++ in the same run: number
// +, -, * and == on script values against double arithmetic, and string
// concatenation against std::string append. Read the results as ratios of
// each pair (Value* time / Baseline* time).
#include <benchmark/benchmark.h>

#include <string>

#include "core/Code_Main.h"
#include "core/Compare.h"
#include "core/MemoryManager.h"
#include "core/Operators.h"

namespace {

struct Init {
    // Runs during static initialisation, so the memory manager is ready before main starts a
    // benchmark that makes script strings.
    Init() { MemoryManager::Init(); }
} g_init;

// Each timed iteration repeats the work this many times, which keeps the cost of the benchmark's
// own loop small beside it.
constexpr int kOps = 1024;

void BaselineNumberArithmetic(benchmark::State& state) {
    double acc = 1.0;
    double step = 1.0000001;
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            // Makes the compiler treat step as changed on each pass, so it cannot work out the
            // loop in advance.
            benchmark::DoNotOptimize(step);
            acc = acc + step;
            acc = acc - 0.5;
            // The scale just under 1 keeps acc bounded: each pass adds about 0.5 and takes off a
            // millionth, so acc levels out near 500,000 instead of growing with the iteration
            // count.
            acc = acc * 0.999999;
        }
        benchmark::DoNotOptimize(acc);
    }
    // Three operations a pass, so one iteration counts as 3072 items; the script versions count
    // the same way.
    state.SetItemsProcessed(state.iterations() * kOps * 3);
}
BENCHMARK(BaselineNumberArithmetic);

void ValueNumberArithmetic(benchmark::State& state) {
    RValue acc(1.0);
    RValue step(1.0000001);
    RValue half(0.5);
    RValue scale(0.999999);
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            benchmark::DoNotOptimize(step);
            // Same constants and order as BaselineNumberArithmetic, but each operand is passed by
            // address as a script value, so the ratio shows the cost of the operator calls.
            RValue_AddAssign(&acc, &step);
            RValue_SubAssign(&acc, &half);
            RValue_MulAssign(&acc, &scale);
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kOps * 3);
}
BENCHMARK(ValueNumberArithmetic);

void ValueInt32Arithmetic(benchmark::State& state) {
    RValue acc;
    acc.i64 = 0;
    acc.kind = VALUE_INT32;
    // Copying acc gives step the int32 kind as well; only its number is then changed.
    RValue step = acc;
    step.i32 = 3;
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            benchmark::DoNotOptimize(step);
            // acc starts at 0 and goes to 3, back to 0, then 0 * 3 = 0, so it ends each pass at 0
            // and cannot overflow however long the run.
            RValue_AddAssign(&acc, &step);
            RValue_SubAssign(&acc, &step);
            RValue_MulAssign(&acc, &step);
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kOps * 3);
}
BENCHMARK(ValueInt32Arithmetic);

void BaselineNumberEquals(benchmark::State& state) {
    double a = 1.0;
    double b = 1.000001;
    int equal = 0;
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            benchmark::DoNotOptimize(a);
            double d = a - b;
            // 1.0 - 1.000001 is about -0.000001, inside the tolerance, so both bounds are tested
            // and the pair counts as equal on each pass.
            equal += (d <= 1e-05 && d >= -1e-05) ? 1 : 0;
        }
        benchmark::DoNotOptimize(equal);
    }
    state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BaselineNumberEquals);

void ValueNumberEquals(benchmark::State& state) {
    RValue a(1.0);
    RValue b(1.000001);
    int equal = 0;
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            benchmark::DoNotOptimize(a);
            // A result of 0 means equal; the tolerance is passed in, where the baseline has it
            // written out.
            equal += RValue_Compare(&a, &b, MathEpsilon, COMPARE_EQUALITY) == 0 ? 1 : 0;
        }
        benchmark::DoNotOptimize(equal);
    }
    state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(ValueNumberEquals);

void BaselineStringCompare(benchmark::State& state) {
    std::string a = "player_score_total";
    // The first text is a prefix of the second, so all 18 shared characters match and only the
    // length decides that it is less.
    std::string b = "player_score_totals";
    int less = 0;
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            benchmark::DoNotOptimize(a);
            less += a.compare(b) < 0 ? 1 : 0;
        }
        benchmark::DoNotOptimize(less);
    }
    state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BaselineStringCompare);

void ValueStringCompare(benchmark::State& state) {
    RValue a;
    RValue b;
    // The strings are made before the timed loop, so only the comparison is measured.
    RValue_InitString(&a, "player_score_total");
    RValue_InitString(&b, "player_score_totals");
    int less = 0;
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            benchmark::DoNotOptimize(a);
            // Ordering mode is asked for here, since the sign of the result is used; the equality
            // benchmark above tests only for 0.
            less += RValue_Compare(&a, &b, MathEpsilon, COMPARE_ORDERING) < 0 ? 1 : 0;
        }
        benchmark::DoNotOptimize(less);
    }
    state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(ValueStringCompare);

// Builds a 16-piece text from scratch each iteration: every script += makes a
// new string, so the baseline makes a new std::string for each step too.
void BaselineStringConcat(benchmark::State& state) {
    const std::string piece = "word ";
    for (auto _ : state) {
        std::string text = "start ";
        for (int i = 0; i < 16; ++i) {
            // text + piece builds a separate string, and the swap takes it over without a second
            // copy; the previous text is freed at the end of the pass. The text grows from 6 to 6
            // + 16 * 5 = 86 characters.
            std::string next = text + piece;
            text.swap(next);
        }
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BaselineStringConcat);

void ValueStringConcat(benchmark::State& state) {
    RValue piece;
    RValue_InitString(&piece, "word ");
    for (auto _ : state) {
        // text starts afresh in each iteration, as in the baselines, so making the first string is
        // part of the time. Without this it would grow through the whole run.
        RValue text;
        RValue_InitString(&text, "start ");
        for (int i = 0; i < 16; ++i) RValue_AddAssign(&text, &piece);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(ValueStringConcat);

void BaselineStringAppend(benchmark::State& state) {
    const std::string piece = "word ";
    for (auto _ : state) {
        std::string text = "start ";
        // Appends in place, so most steps can reuse spare capacity. Set beside
        // BaselineStringConcat, it shows what making a new string at each step costs in plain C++.
        for (int i = 0; i < 16; ++i) text += piece;
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BaselineStringAppend);

}  // namespace
