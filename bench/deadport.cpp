// An address on loopback that takes no connections: a socket that listens but never accepts,
// its backlog filled by connections of its own, so that the kernel leaves every further
// attempt unanswered, as a peer that is gone from the network would. Prints the port, then
// holds it until it is stopped.
//
//   ordalo-bench-deadport
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

int main()
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 0) != 0) {
        std::perror("deadport");
        return 1;
    }
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    // Connect until one attempt is left hanging: the queue is then full.
    std::vector<int> fillers;
    for (int i = 0; i < 64; ++i) {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        fcntl(s, F_SETFL, O_NONBLOCK);
        fillers.push_back(s);
        if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            continue;
        if (errno != EINPROGRESS)
            break;
        pollfd p{s, POLLOUT, 0};
        if (poll(&p, 1, 200) == 0)
            break; // not answered: the backlog is full
    }
    std::printf("%u\n", unsigned(ntohs(address.sin_port)));
    std::fflush(stdout);
    for (;;)
        pause();
}
