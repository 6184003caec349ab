// Starts a program under X and times, from the moment before the process is created:
//   shown  - the X server maps its first top-level window;
//   ready  - the program has answered two _NET_WM_PING messages sent to that window. Qt
//            answers a ping from its event loop, and the second ping is handled only after
//            the round that painted the first expose, so this is "painted and idle".
// Then it waits a while for background work to settle and reads the process's resident
// memory (now and peak) and whether any Qt WebEngine helper process runs under it.
// Nothing in the measured program knows it is measured.
//
//   ordalo-startwatch [--settle-ms N] [--timeout-ms N] -- program [args...]
//
// Prints one line of key=value pairs; exit code 0 when the window showed and answered.
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// A field of /proc/PID/status in KiB, -1 when absent.
long statusKib(pid_t pid, const char* field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    }
    return -1;
}

// utime + stime of a process, in milliseconds.
double cpuMs(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = all.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    // Fields after the name: state(3) ... utime(14) stime(15); rest starts at field 3.
    std::vector<std::string> fields;
    while (rest >> field)
        fields.push_back(field);
    if (fields.size() < 13)
        return -1;
    const double ticks = std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr);
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Processes below pid (any depth) whose name starts with "QtWebEngine".
int webEngineHelpers(pid_t root)
{
    std::vector<std::pair<pid_t, pid_t>> parents; // pid, ppid
    std::vector<std::pair<pid_t, std::string>> names;
    DIR* dir = opendir("/proc");
    if (!dir)
        return -1;
    while (dirent* e = readdir(dir)) {
        const pid_t pid = pid_t(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto open = all.find('(');
        const auto close = all.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(all.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        parents.emplace_back(pid, ppid);
        names.emplace_back(pid, all.substr(open + 1, close - open - 1));
    }
    closedir(dir);
    int count = 0;
    for (const auto& [pid, name] : names) {
        if (name.rfind("QtWebEngine", 0) != 0)
            continue;
        for (pid_t p = pid; p > 1;) {
            const auto it = std::find_if(parents.begin(), parents.end(), [p](const auto& e) { return e.first == p; });
            if (it == parents.end())
                break;
            if (it->second == root) {
                ++count;
                break;
            }
            p = it->second;
        }
    }
    return count;
}

void sendPing(xcb_connection_t* c, xcb_window_t window, xcb_atom_t protocols, xcb_atom_t ping, uint32_t serial)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = protocols;
    event.data.data32[0] = ping;
    event.data.data32[1] = serial; // stands in for the timestamp; echoed back
    event.data.data32[2] = window;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

} // namespace

int main(int argc, char* argv[])
{
    int settleMs = 1000;
    bool verbose = false;
    int timeoutMs = 30000;
    int first = 1;
    for (; first < argc; ++first) {
        const std::string a = argv[first];
        if (a == "--settle-ms" && first + 1 < argc)
            settleMs = std::atoi(argv[++first]);
        else if (a == "--verbose")
            verbose = true;
        else if (a == "--timeout-ms" && first + 1 < argc)
            timeoutMs = std::atoi(argv[++first]);
        else if (a == "--") {
            ++first;
            break;
        } else
            break;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s [--settle-ms N] [--timeout-ms N] -- program [args...]\n", argv[0]);
        return 2;
    }

    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    // An X server that resets after its last client left refuses connections for a moment.
    for (int attempt = 0; attempt < 50 && xcb_connection_has_error(c); ++attempt) {
        xcb_disconnect(c);
        usleep(100'000);
        c = xcb_connect(nullptr, &screenNumber);
    }
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "startwatch: no X display\n");
        return 2;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(c, "_NET_WM_PING");
    // Maps of the root's children, and the answers to pings, which Qt sends to the root
    // for clients that select its structure events.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    {
        // A round trip, so that the event mask is in force before the program starts.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    const auto t0 = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[first], nullptr, nullptr, argv + first, environ) != 0) {
        std::fprintf(stderr, "startwatch: cannot start %s: %s\n", argv[first], std::strerror(errno));
        return 2;
    }

    double shownMs = -1, readyMs = -1;
    xcb_window_t window = XCB_WINDOW_NONE;
    int pings = 0;
    bool exited = false;
    pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (readyMs < 0 && !exited && msSince(t0) < timeoutMs) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const uint8_t type = e->response_type & 0x7f;
            if (verbose)
                std::fprintf(stderr, "%.1f ms: event %u\n", msSince(t0), unsigned(type));
            if (type == XCB_MAP_NOTIFY && window == XCB_WINDOW_NONE) {
                const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
                if (!m->override_redirect) {
                    shownMs = msSince(t0);
                    window = m->window;
                    sendPing(c, window, protocols, ping, 1);
                }
            } else if (type == XCB_CLIENT_MESSAGE) {
                const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                if (m->type == protocols && m->data.data32[0] == ping && m->data.data32[2] == window) {
                    if (++pings == 2)
                        readyMs = msSince(t0);
                    else
                        sendPing(c, window, protocols, ping, 2);
                }
            }
            std::free(e);
        }
        if (readyMs >= 0)
            break;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        poll(&pfd, 1, 5);
    }
    const double cpuAtReady = exited ? -1 : cpuMs(pid);
    const long rssAtReady = exited ? -1 : statusKib(pid, "VmRSS");

    long rss = -1, hwm = -1;
    int helpers = -1;
    double cpuSettled = -1;
    if (!exited) {
        usleep(useconds_t(settleMs) * 1000);
        rss = statusKib(pid, "VmRSS");
        hwm = statusKib(pid, "VmHWM");
        cpuSettled = cpuMs(pid);
        helpers = webEngineHelpers(pid);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    xcb_disconnect(c);

    std::printf("shown_ms=%.1f ready_ms=%.1f cpu_ready_ms=%.0f cpu_settled_ms=%.0f rss_ready_kib=%ld "
                "rss_kib=%ld hwm_kib=%ld webengine_helpers=%d exited_early=%d\n",
                shownMs, readyMs, cpuAtReady, cpuSettled, rssAtReady, rss, hwm, helpers, exited ? 1 : 0);
    return readyMs >= 0 ? 0 : 1;
}
