// Reference matrices for tests: 16 doubles in row-major order (row vectors,
// translation in elements 12 to 14), computed independently of the runtime.
#pragma once
#include <vector>

using Mat = std::vector<double>;

// out = a x b: a applies first.
inline Mat Mul(const Mat& a, const Mat& b) {
    Mat out(16, 0.0);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) out[i * 4 + j] += a[i * 4 + k] * b[k * 4 + j];
    return out;
}
