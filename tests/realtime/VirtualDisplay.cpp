#include "VirtualDisplay.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

VirtualDisplay::VirtualDisplay()
{
    int pipeEnds[2];
    if (pipe (pipeEnds) != 0)
        return;

    server = fork();

    if (server == 0)
    {
        // The server goes down with the test process, however that ends.
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        close (pipeEnds[0]);

        if (const auto nullDevice = open ("/dev/null", O_WRONLY); nullDevice >= 0)
        {
            dup2 (nullDevice, STDOUT_FILENO);
            dup2 (nullDevice, STDERR_FILENO);
        }

        const auto fd = std::to_string (pipeEnds[1]);
        execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                "-nolisten", "tcp", "-noreset", static_cast<char*> (nullptr));
        _exit (127);
    }

    close (pipeEnds[1]);

    // The server writes its display number once it accepts connections. Waiting for it is no
    // timing of the test: the generous limit only turns a server that never starts into a failure.
    std::string number;
    pollfd readable { pipeEnds[0], POLLIN, 0 };
    while (poll (&readable, 1, 30000) > 0)
    {
        char c = 0;
        if (read (pipeEnds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close (pipeEnds[0]);

    if (server > 0 && ! number.empty())
        name = ":" + number;
}

VirtualDisplay::~VirtualDisplay()
{
    if (server > 0)
    {
        kill (server, SIGTERM);
        waitpid (server, nullptr, 0);
    }
}
