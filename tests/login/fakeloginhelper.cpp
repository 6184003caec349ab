// A stand-in for the login helper that plays one behaviour, named by ORDALO_FAKE_HELPER, so
// that the program's side of the helper is tested without a browser engine:
//   capture  reports a cookie, then the shop page (ORDALO_FAKE_ADDRESS, ORDALO_FAKE_PAGE) when read
//   close    shows its window, which the seller closes at once
//   version  greets with another version
//   crash    dies while the page is read
//   killed   is killed once its window shows
//   hang     greets, then never says anything again
// ORDALO_FAKE_RECORD: a file that receives every line the program sends.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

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
    std::ofstream record(env("ORDALO_FAKE_RECORD"), std::ios::app);
    say(std::string("{\"type\":\"hello\",\"version\":") + (mode == "version" ? "99" : "1") + '}');
    std::string line;
    while (std::getline(std::cin, line)) {
        record << line << '\n' << std::flush;
        if (mode == "hang")
            continue;
        if (is(line, "start")) {
            say(R"({"type":"shown"})");
            if (mode == "close")
                return 0;
            if (mode == "killed")
                std::raise(SIGKILL);
            say(R"({"type":"alive"})");
            say(R"({"type":"cookie","set":true,"cookie":"fromlogin=yes; domain=127.0.0.1; path=/"})");
            say("{\"type\":\"loaded\",\"address\":" + quoted(env("ORDALO_FAKE_ADDRESS")) + '}');
        } else if (is(line, "read")) {
            if (mode == "crash")
                std::abort();
            std::ifstream page(env("ORDALO_FAKE_PAGE"));
            const std::string text((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
            say("{\"type\":\"page\",\"address\":" + quoted(env("ORDALO_FAKE_ADDRESS")) +
                ",\"text\":" + quoted(text) + ",\"token\":\"tok\"}");
        } else if (is(line, "close")) {
            return 0;
        }
    }
    return 0;
}
