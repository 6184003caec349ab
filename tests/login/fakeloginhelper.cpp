// A stand-in for the login helper that plays one behaviour, named by ORDALO_FAKE_HELPER, so
// that the program's side of the helper is tested without a browser engine. Once its window
// shows, every mode but hang reports the login's cookies first: one set, "injar" removed.
//   capture  reports the shop page (ORDALO_FAKE_ADDRESS, ORDALO_FAKE_PAGE) when read; told to
//            resume, the seller closes the window
//   moved    as capture, but the page it reads is at another address (it moved on after its load)
//   close    the seller closes the window at once
//   version  greets with another version
//   crash    dies while the page is read
//   killed   is killed once its window shows
//   hang     greets, then never says anything again
//   babble   then writes ORDALO_FAKE_LINE, which is no message of the protocol, over and over
//   endless  then writes ORDALO_FAKE_BYTES bytes of a line that never ends, and nothing more
//   overlong then a cookie message of more than ORDALO_FAKE_BYTES bytes, and goes on as capture
// ORDALO_FAKE_RECORD: a file that receives every line the program sends.
// ORDALO_FAKE_LIFETIME: seconds after which the stand-in dies (SIGALRM) if the program has not
// ended it: a helper the program should have ended as hung is then seen to crash instead.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

void say(const std::string& line)
{
    std::cout << line << '\n' << std::flush;
}

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + '"';
}

bool is(const std::string& line, const char* type)
{
    return line.find(std::string("\"type\":\"") + type + '"') != std::string::npos;
}

} // namespace

int main()
{
    const std::string mode = env("ORDALO_FAKE_HELPER");
    if (const int lifetime = std::atoi(env("ORDALO_FAKE_LIFETIME").c_str()); lifetime > 0)
        alarm(unsigned(lifetime));
    std::ofstream record(env("ORDALO_FAKE_RECORD"), std::ios::app);
    say(std::string("{\"type\":\"hello\",\"version\":") + (mode == "version" ? "99" : "1") + '}');
    std::string line;
    while (std::getline(std::cin, line)) {
        record << line << '\n' << std::flush;
        if (mode == "hang")
            continue;
        if (is(line, "start")) {
            say(R"({"type":"shown"})");
            say(R"({"type":"cookie","set":true,"cookie":"fromlogin=yes; domain=127.0.0.1; path=/"})");
            say(R"({"type":"cookie","set":false,"cookie":"injar=1; domain=127.0.0.1; path=/"})");
            if (mode == "close")
                return 0;
            if (mode == "killed")
                std::raise(SIGKILL);
            if (mode == "babble") {
                for (;;) {
                    say(env("ORDALO_FAKE_LINE"));
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            }
            const std::string filler(std::size_t(std::atoll(env("ORDALO_FAKE_BYTES").c_str())), 'x');
            if (mode == "endless") {
                std::cout << filler << std::flush;
                continue;
            }
            if (mode == "overlong")
                say(R"({"type":"cookie","set":true,"cookie":"big=)" + filler +
                    R"(; domain=127.0.0.1; path=/"})");
            say(R"({"type":"alive"})");
            say("{\"type\":\"loaded\",\"address\":" + quoted(env("ORDALO_FAKE_ADDRESS")) + '}');
        } else if (is(line, "read")) {
            if (mode == "crash")
                std::abort();
            std::ifstream page(env("ORDALO_FAKE_PAGE"));
            const std::string text((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
            const std::string address =
                mode == "moved" ? "http://elsewhere.example/shop/view_shop.htm" : env("ORDALO_FAKE_ADDRESS");
            say("{\"type\":\"page\",\"address\":" + quoted(address) + ",\"text\":" + quoted(text) +
                ",\"token\":\"tok\"}");
        } else if (is(line, "close") || is(line, "resume")) {
            return 0;
        }
    }
    return 0;
}
