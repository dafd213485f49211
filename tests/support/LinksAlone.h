// The checks of a program that links one layer's library alone
// (tw_add_link_alone in tests/CMakeLists.txt): a failed check prints a line,
// and the exit code is 0 when every check held.
#pragma once
#include <cstdio>

class LinksAlone {
public:
    explicit LinksAlone(const char* layer) : m_layer(layer) {}
    void Check(bool ok, const char* what) {
        if (ok) return;
        std::fprintf(stderr, "%s alone: %s\n", m_layer, what);
        ++m_failures;
    }
    int ExitCode() const { return m_failures == 0 ? 0 : 1; }

private:
    const char* m_layer;
    int m_failures = 0;
};
