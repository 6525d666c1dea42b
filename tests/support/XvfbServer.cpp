#include "XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace
{
    /** The child's side: only calls that are safe between fork and exec in a process that may
        have other threads, since everything it needs was prepared before the fork. */
    [[noreturn]] void becomeXvfb (pid_t parent, int reportFd, char* const* argv)
    {
        // The server goes down with the test, however that ends.
        prctl (PR_SET_PDEATHSIG, SIGTERM);

        if (getppid() != parent)
            _exit (127);

        // Only this end of the pipe reaches Xvfb, which writes its display number there once it
        // accepts clients.
        fcntl (reportFd, F_SETFD, 0);

        if (const auto nullDevice = open ("/dev/null", O_WRONLY | O_CLOEXEC); nullDevice >= 0)
        {
            dup2 (nullDevice, STDOUT_FILENO);
            dup2 (nullDevice, STDERR_FILENO);
        }

        execvp (argv[0], argv);
        _exit (127);
    }
}

XvfbServer::XvfbServer()
{
    int channel[2] {};

    if (pipe2 (channel, O_CLOEXEC) != 0)
    {
        reason = std::string ("pipe: ") + std::strerror (errno);
        return;
    }

    // Without -noreset the server would start afresh whenever its last client leaves, and a host
    // that opens and closes its connections cycle after cycle would race with that.
    const auto fd = std::to_string (channel[1]);
    std::vector<std::string> arguments { "Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-noreset",
                                         "-screen", "0", "1024x768x24" };
    std::vector<char*> argv;

    for (auto& argument : arguments)
        argv.push_back (argument.data());

    argv.push_back (nullptr);

    const auto parent = getpid();
    pid = fork();

    if (pid == 0)
        becomeXvfb (parent, channel[1], argv.data());

    const auto forkError = errno;
    close (channel[1]);

    if (pid < 0)
    {
        close (channel[0]);
        reason = std::string ("fork: ") + std::strerror (forkError);
        return;
    }

    // A loaded machine may take its time; an Xvfb that fails closes the pipe at once. The limit
    // only turns a server that never starts into a failure.
    std::string number;
    pollfd readable { channel[0], POLLIN, 0 };

    while (number.find ('\n') == std::string::npos && poll (&readable, 1, 30000) > 0)
    {
        char buffer[16];
        const auto count = read (channel[0], buffer, sizeof (buffer));

        if (count <= 0)
            break;

        number.append (buffer, static_cast<size_t> (count));
    }

    close (channel[0]);

    if (number.find ('\n') == std::string::npos)
    {
        reason = "Xvfb did not start or reported no display (is it installed?)";
        stop();
        return;
    }

    display = ":" + number.substr (0, number.find ('\n'));
}

XvfbServer::~XvfbServer()
{
    stop();
}

void XvfbServer::stop()
{
    if (pid <= 0)
        return;

    kill (pid, SIGTERM);
    waitpid (pid, nullptr, 0);
    pid = -1;
    display.clear();
}
