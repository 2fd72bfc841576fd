// What the fuzz targets share: one input holds several files, each process
// works in a directory of its own, includes and plug-ins stay inside what
// the build made, and every input runs on a thread with a host-sized stack.
#ifndef QN_FUZZ_SUPPORT_H
#define QN_FUZZ_SUPPORT_H

#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "qnscript.h"

namespace qnfuzz {

// An input is a main file and up to three more, separated by this line.
// Any byte may stand in a file, the zero byte too.
constexpr const char* FILE_SEPARATOR = "\n@@\n";
constexpr const char* FILE_NAMES[] = {"main.qn", "a.qn", "b.qn", "sub/c.qn"};
constexpr size_t FILE_COUNT = sizeof FILE_NAMES / sizeof FILE_NAMES[0];

// A script thread of a host gets about this much stack; every input runs on
// one, so that the engine's depth bounds are tested where they must hold.
constexpr size_t STACK_BYTES = 1u << 20;

// The libraries a #plugin line may name: the math library and the test
// libraries, each built beside the engine. Any other name would make the
// fuzzer open arbitrary libraries of the machine.
constexpr const char* PLUGINS[] = {
    "libqnmath.so",
    "libtest_functions.so",
    "libfn_no_count.so",
    "libfn_no_info.so",
    "libfn_info_fails.so",
    "libfn_zero_functions.so",
    "libfn_too_many_args.so",
    "libfn_negative_args.so",
    "libfn_unterminated_name.so",
    "libfn_info_fails_silently.so",
    "libtest_block.so",
    "libno_such_library.so",
};

class SilentReporter : public QN_Reporter {
public:
    int Print(char* text) override { return text ? static_cast<int>(std::strlen(text)) : 0; }
};

inline void NoBox(const char*, const char*, unsigned) {}

// The per-process scratch directory: the current directory, where the
// input's files are written and relative includes resolve, and the
// engines' working directory. Parallel jobs never share files.
inline std::string& Scratch() {
    static std::string directory;
    return directory;
}

inline void RemoveTree(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const std::string child = path + "/" + name;
            struct stat info {};
            if (lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                RemoveTree(child);
            else
                unlink(child.c_str());
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

inline void RemoveScratch() {
    if (!Scratch().empty()) RemoveTree(Scratch());
}

// Once per process: scratch directory, no message boxes, no terminal input.
inline void Initialize() {
    char scratch[] = "/tmp/qn_fuzz_XXXXXX";
    if (!mkdtemp(scratch) || chdir(scratch) != 0) std::abort();
    Scratch() = scratch;
    mkdir("sub", 0755);
    std::atexit(&RemoveScratch);
    // readline() must never wait for a terminal.
    if (!std::freopen("/dev/null", "rb", stdin)) std::abort();
    QN_Platform::SetMessageSink(&NoBox);
    // Each library is held open for good: the engine unloads a library that
    // failed, and libFuzzer would then write to the coverage counters of
    // code no longer mapped. Held open, an unload only drops a reference.
    for (const char* plugin : PLUGINS) QN_Platform::OpenLibrary(plugin);
}

// The input cut at the separators: files[0] is the main file.
inline std::vector<std::string> SplitFiles(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> files;
    size_t start = 0;
    const size_t separator = std::strlen(FILE_SEPARATOR);
    while (files.size() + 1 < FILE_COUNT) {
        const size_t at = input.find(FILE_SEPARATOR, start);
        if (at == std::string::npos) break;
        files.push_back(input.substr(start, at - start));
        start = at + separator;
    }
    files.push_back(input.substr(start));
    return files;
}

inline bool AllowedPlugin(const std::string& name) {
    for (const char* allowed : PLUGINS) {
        if (name == allowed) return true;
    }
    return false;
}

// A #plugin line whose quoted name is not one of PLUGINS loses its
// directive (its "#p" becomes "#P"); an #include that names an absolute
// path or climbs with ".." does too, so reading stays inside the scratch
// directory (devices and pipes are tested by the unit tests instead).
inline void Confine(std::string& text) {
    for (size_t at = text.find('#'); at != std::string::npos; at = text.find('#', at + 1)) {
        const bool plugin = text.compare(at, 7, "#plugin") == 0;
        const bool include = text.compare(at, 8, "#include") == 0;
        if (!plugin && !include) continue;
        size_t open = text.find('"', at);
        const size_t lineEnd = text.find('\n', at);
        if (open == std::string::npos || open > lineEnd) continue;  // no name: error 30
        size_t close = text.find('"', open + 1);
        if (close == std::string::npos || close > lineEnd) close = lineEnd;
        const std::string name = text.substr(
            open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        const bool allowed =
            plugin ? AllowedPlugin(name)
                   : (name.empty() || name[0] != '/') && name.find("..") == std::string::npos;
        if (!allowed) text[at + 1] = 'P';
    }
}

inline void WriteFile(const char* name, const std::string& text) {
    if (FILE* file = std::fopen(name, "wb")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

// Writes the input's files into the scratch directory; files the input
// does not hold are removed, so every run sees only its own.
inline void WriteFiles(const uint8_t* data, size_t size) {
    std::vector<std::string> files = SplitFiles(data, size);
    for (size_t i = 0; i < FILE_COUNT; ++i) {
        if (i < files.size()) {
            Confine(files[i]);
            WriteFile(FILE_NAMES[i], files[i]);
        } else {
            unlink(FILE_NAMES[i]);
        }
    }
}

// Runs body on a thread with a stack of STACK_BYTES. One such thread lives
// for the whole process and takes one body at a time: making a thread per
// input would cost more than most inputs.
class HostThread {
public:
    static HostThread& Get() {
        static HostThread* thread = new HostThread;  // never joined: lives to the exit
        return *thread;
    }
    void Run(const std::function<void()>& body) {
        std::unique_lock<std::mutex> lock(mutex);
        work = &body;
        done = false;
        wake.notify_all();
        wake.wait(lock, [this] { return done; });
    }

private:
    HostThread() {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, STACK_BYTES);
        pthread_t thread;
        if (pthread_create(&thread, &attributes, &Loop, this) != 0) std::abort();
        pthread_attr_destroy(&attributes);
    }
    static void* Loop(void* self) {
        auto& host = *static_cast<HostThread*>(self);
        std::unique_lock<std::mutex> lock(host.mutex);
        for (;;) {
            host.wake.wait(lock, [&host] { return host.work != nullptr; });
            const std::function<void()>* body = host.work;
            lock.unlock();
            (*body)();
            lock.lock();
            host.work = nullptr;
            host.done = true;
            host.wake.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    const std::function<void()>* work = nullptr;
    bool done = false;
};

template <typename Body>
void RunOnHostStack(Body& body) {
    HostThread::Get().Run(std::function<void()>(body));
}

// An invariant the engine must keep; a broken one is a finding.
inline void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz: invariant broken: %s\n", what);
        std::abort();
    }
}

}  // namespace qnfuzz

#endif
