/* The native function of the extension-call benchmark. */
double bench_add(double a, double b) { return a + b; }
