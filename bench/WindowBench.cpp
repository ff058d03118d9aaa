// zuz-bench-window [--runs N] [--warmup N] [--title TEXT] -- PROGRAM [ARG...]
//
// Starts PROGRAM on the X display in $DISPLAY (Xvfb in bench/run), waits for its window to be
// mapped, then reads the process's peak resident memory and ends it. A window is "shown" when a
// top-level window titled TEXT (default: the program's window title) is mapped: that happens at
// the end of the launch sequence. No polling: the map event itself ends the wait. Prints
//   window-show  median-ms  min-ms  max-ms  peak-resident-KiB(median)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Milliseconds on the monotonic clock. Only differences between two calls have a meaning, and
// changes to the wall clock do not affect them.
double now() {
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Tries the UTF-8 _NET_WM_NAME first, then the older WM_NAME through XFetchName. The result is
// empty when neither can be read.
std::string windowTitle(Display* display, Window window) {
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count;
    unsigned long after;
    unsigned char* data = nullptr;
    std::string title;
    // The length is in units of 4 bytes, so at most 4096 bytes of a title are read.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

// Returns 0 when the process or the line is missing, which runOnce takes as unknown.
long peakResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // For "VmHWM:   51200 kB", atol starts after the 6-character label, skips the blanks and
        // stops at the unit, giving 51200.
        if (line.starts_with("VmHWM:"))
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

int ignoreErrors(Display*, XErrorEvent*) {
    return 0; // a window may be gone before its title is read
}

struct Run {
    // Stays negative when no window was seen; main ends the benchmark at such a run.
    double showMs = -1;
    long peakKiB = 0;
};

Run runOnce(Display* display, std::vector<char*>& argv, const std::string& title, int settleMs) {
    Run run;
    const Window root = DefaultRootWindow(display);
    // Selected before the program starts so that its map event cannot be missed. The sync below
    // waits for the server to take the request and drops events left from the previous run.
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);
    pid_t pid = -1;
    // Taken before the spawn, so the time to create the process counts too.
    const double start = now();
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        return run;
    }
    const double deadline = start + 30000;
    while (run.showMs < 0 && now() < deadline) {
        // Empties Xlib's own queue before polling: events read earlier, for example while a title
        // was fetched, no longer make the socket readable.
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && windowTitle(display, event.xmap.window) == title) {
                run.showMs = now() - start;
                break;
            }
        }
        if (run.showMs >= 0)
            break;
        // This reaps the process, so the function must return without reaching the kill and wait4
        // below.
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            std::fprintf(stderr, "%s ended before showing its window\n", argv[0]);
            return run;
        }
        // Server data ends the wait at once; the 100 ms limit lets the loop notice an early exit
        // or the deadline.
        pollfd watched = {ConnectionNumber(display), POLLIN, 0};
        ::poll(&watched, 1, 100);
    }
    XSelectInput(display, root, NoEventMask);
    XSync(display, True);
    if (run.showMs >= 0) {
        ::usleep(static_cast<useconds_t>(settleMs) * 1000);
        // Must be read while the process still runs, as its memory figures leave /proc when it
        // ends.
        run.peakKiB = peakResidentKiB(pid);
    } else {
        std::fprintf(stderr, "no window titled \"%s\" within 30 s\n", title.c_str());
    }
    ::kill(pid, SIGTERM);
    rusage usage{};
    // Waits for the process to end before the next run and collects its usage; a signal may
    // interrupt the wait.
    while (::wait4(pid, nullptr, 0, &usage) < 0 && errno == EINTR) {
    }
    // Linux reports ru_maxrss in KiB too, so it can replace a missing /proc figure.
    if (run.peakKiB == 0)
        run.peakKiB = usage.ru_maxrss;
    return run;
}

// Sorts a copy, which must not be empty. An even count gives the upper middle value: of 4 values,
// the third smallest.
template <class T> T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    int runs = 7;
    int warmup = 1;
    int settleMs = 500;
    std::string title = "Quorvalent Zuz Ovizivu";
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--warmup") == 0 && i + 1 < argc)
            warmup = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--title") == 0 && i + 1 < argc)
            title = argv[++i];
        else if (std::strcmp(argv[i], "--settle-ms") == 0 && i + 1 < argc)
            settleMs = std::atoi(argv[++i]);
        else
            break;
    }
    // Requires "--" and at least one word after it. At least one measured run is needed, since
    // median and min_element are used on the results.
    if (i + 1 >= argc || std::strcmp(argv[i], "--") != 0 || runs < 1) {
        std::fprintf(stderr,
                     "usage: %s [--runs N] [--warmup N] [--title TEXT] [--settle-ms N] -- PROGRAM "
                     "[ARG...]\n",
                     argv[0]);
        return 2;
    }
    std::vector<char*> command(argv + i + 1, argv + argc);
    command.push_back(nullptr);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "%s: cannot open the X display\n", argv[0]);
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    std::vector<double> shows;
    std::vector<long> peaks;
    // Warm-up runs come first and are not recorded, but one that fails still ends the benchmark.
    for (int run = 0; run < warmup + runs; ++run) {
        const Run result = runOnce(display, command, title, settleMs);
        if (result.showMs < 0)
            return 1;
        if (run >= warmup) {
            shows.push_back(result.showMs);
            peaks.push_back(result.peakKiB);
        }
    }
    XCloseDisplay(display);
    std::printf("window-show\t%.3f\t%.3f\t%.3f\t%ld\n", median(shows),
                *std::min_element(shows.begin(), shows.end()),
                *std::max_element(shows.begin(), shows.end()), median(peaks));
    return 0;
}
