// The call forms of native functions: every argument passed as a double or a
// text pointer in its own position, the result read as a double or a text
// pointer. Mixed forms cover 0 to 4 arguments in every combination (62 forms,
// generated below from the kinds); all-real forms cover 5 to 16 arguments.
#pragma once
#include <array>
#include <cstddef>
#include <utility>

namespace dll_forms {

// One call: the entry, 16 reals and 16 texts (argument i in slot i of both),
// and where the result goes (by the form's result kind).
using Thunk = void (*)(void* entry, const double* reals, const char* const* texts, double* realResult,
                       const char** textResult);

template <bool Text>
struct Arg {
    using type = double;
    static double Get(const double* reals, const char* const*, size_t i) { return reals[i]; }
};
template <>
struct Arg<true> {
    using type = const char*;
    static const char* Get(const double*, const char* const* texts, size_t i) { return texts[i]; }
};

template <bool... Kinds, size_t... I>
void CallReal(void* entry, const double* reals, const char* const* texts, double* out, std::index_sequence<I...>) {
    using F = double (*)(typename Arg<Kinds>::type...);
    (void)reals;
    (void)texts;
    *out = reinterpret_cast<F>(entry)(Arg<Kinds>::Get(reals, texts, I)...);
}
template <bool... Kinds, size_t... I>
void CallText(void* entry, const double* reals, const char* const* texts, const char** out,
              std::index_sequence<I...>) {
    using F = const char* (*)(typename Arg<Kinds>::type...);
    (void)reals;
    (void)texts;
    *out = reinterpret_cast<F>(entry)(Arg<Kinds>::Get(reals, texts, I)...);
}

template <bool TextResult, bool... Kinds>
void Form(void* entry, const double* reals, const char* const* texts, double* realResult, const char** textResult) {
    if constexpr (TextResult)
        CallText<Kinds...>(entry, reals, texts, textResult, std::make_index_sequence<sizeof...(Kinds)>());
    else
        CallReal<Kinds...>(entry, reals, texts, realResult, std::make_index_sequence<sizeof...(Kinds)>());
}

// Argument count n with kinds mask (bit i set: argument i is text).
template <bool TextResult, size_t Mask, size_t... I>
constexpr Thunk MixedForm(std::index_sequence<I...>) {
    return &Form<TextResult, ((Mask >> I) & 1u) != 0 ...>;
}
// Flat index over (count, mask): count n starts at 2^n - 1.
constexpr size_t CountOf(size_t flat) { return flat < 1 ? 0 : flat < 3 ? 1 : flat < 7 ? 2 : flat < 15 ? 3 : 4; }
template <bool TextResult, size_t Flat>
constexpr Thunk MixedAt() {
    constexpr size_t n = CountOf(Flat);
    return MixedForm<TextResult, Flat - ((size_t{1} << n) - 1)>(std::make_index_sequence<n>());
}
template <bool TextResult, size_t... Flat>
constexpr std::array<Thunk, 31> MixedTable(std::index_sequence<Flat...>) {
    return {MixedAt<TextResult, Flat>()...};
}
// [text result][flat (count, mask)]
inline constexpr std::array<std::array<Thunk, 31>, 2> kMixed = {MixedTable<false>(std::make_index_sequence<31>()),
                                                                 MixedTable<true>(std::make_index_sequence<31>())};

inline Thunk Mixed(bool textResult, int count, unsigned textMask) {
    return kMixed[textResult ? 1 : 0][((size_t{1} << count) - 1) + textMask];
}

// n reals (5 to 16).
template <size_t>
inline constexpr bool kRealArg = false;
template <bool TextResult, size_t... I>
constexpr Thunk RealsForm(std::index_sequence<I...>) {
    return &Form<TextResult, kRealArg<I>...>;
}
template <bool TextResult, size_t... N>
constexpr std::array<Thunk, 17> RealsTable(std::index_sequence<N...>) {
    return {RealsForm<TextResult>(std::make_index_sequence<N>())...};
}
inline constexpr std::array<std::array<Thunk, 17>, 2> kReals = {RealsTable<false>(std::make_index_sequence<17>()),
                                                                RealsTable<true>(std::make_index_sequence<17>())};
inline Thunk Reals(bool textResult, int count) { return kReals[textResult ? 1 : 0][static_cast<size_t>(count)]; }

}  // namespace dll_forms
