// A program that configures the crash notes as the application does and then ends as asked: by a
// segmentation fault, an abort, a stack overflow, or normally after printing the previous run's note.
#include "platform/telemetry/CrashReporter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/resource.h>

namespace {
// Deeper until the stack is gone; the frame is volatile so that no call becomes a jump.
int recurse(int depth) {
    volatile char frame[4096];
    frame[0] = char(depth);
    if (depth < 0)
        return frame[0];
    return recurse(depth + 1) + frame[0];
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    // No core files from the crashes asked for.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const auto previous =
        velmora::platform::CrashReporter::configure(QString::fromLocal8Bit(argv[1]), "9.8.7 (65)");
    const char* how = argv[2];
    if (std::strcmp(how, "segv") == 0) {
        // A page the program may not touch: a real fault, not one the sanitizers' checks catch first.
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
    } else if (std::strcmp(how, "abort") == 0) {
        std::abort();
    } else if (std::strcmp(how, "overflow") == 0) {
        return recurse(0);
    }
    std::printf("%s\n", previous ? previous->toUtf8().constData() : "none");
    return 0;
}
