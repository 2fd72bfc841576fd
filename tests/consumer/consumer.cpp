// The consumer host: the façade with a host function, a host global, the
// math plug-in, a call into the script, and a report as a value.
#include <cstdio>

#include "qn/qn.hpp"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    qn::Engine engine;
    engine.Declare("scale", 10);
    engine.Function("offset", [](double x) { return x + 0.5; });
    if (qn::Status s = engine.Load(argv[1]); !s)
        return std::fprintf(stderr, "%s\n", s.message.c_str()), 1;
    if (qn::Status s = engine.Run(); !s) return std::fprintf(stderr, "%s\n", s.message.c_str()), 1;
    qn::Result<double> area = engine.Call<double>("area", 2);
    if (!area) return std::fprintf(stderr, "%s\n", area.status.message.c_str()), 1;
    std::printf("area %g\n", *area);
    qn::Status bad = engine.LoadText("bad.qn", "void main() {\n  nope = 1;\n}\n");
    std::printf("%s %d %s\n", bad.diagnostics.at(0).file.c_str(), bad.diagnostics.at(0).line,
                bad.diagnostics.at(0).message.c_str());
    return 0;
}
