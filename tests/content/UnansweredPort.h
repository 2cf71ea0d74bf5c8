#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

// A loopback port where a new connection is never answered: its listener never accepts and its
// queue is already full, so the system drops the connection's first packet and the client goes on
// connecting until its time-out.
class UnansweredPort
{
public:
    UnansweredPort()
    {
        listener = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t size = sizeof (address);

        if (::bind (listener, reinterpret_cast<sockaddr*> (&address), size) != 0 || ::listen (listener, 0) != 0 ||
            ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &size) != 0)
            return;

        port = ntohs (address.sin_port);

        for (auto& filler : fillers)
        {
            filler = ::socket (AF_INET, SOCK_STREAM, 0);
            ::fcntl (filler, F_SETFL, O_NONBLOCK);
            ::connect (filler, reinterpret_cast<sockaddr*> (&address), size);
        }
    }

    ~UnansweredPort()
    {
        for (auto filler : fillers)
            if (filler >= 0)
                ::close (filler);

        if (listener >= 0)
            ::close (listener);
    }

    // 0 when the port could not be set up.
    int getPort() const { return port; }

private:
    int listener = -1;
    int port = 0;
    std::array<int, 2> fillers{ -1, -1 };
};
