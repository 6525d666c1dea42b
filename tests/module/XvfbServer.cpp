/*
 * Starts a virtual X server for tests and finds out which display it took: the constructor spawns
 * Xvfb with a pipe whose write end Xvfb fills with its display number once it accepts clients,
 * then stores that number as the display, or a reason if any step fails. The child's pid is the
 * state shared with stop(), which sends SIGTERM, waits for the process to end and clears the pid
 * and display. The destructor calls stop(), and a repeated call does nothing, so a server that was
 * started is always ended and reaped by the time the object goes away.
 */
#include "XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

XvfbServer::XvfbServer()
{
    int channel[2] {};

    if (pipe (channel) != 0)
    {
        reason = std::string ("pipe: ") + std::strerror (errno);
        return;
    }

    // Only the write end goes to Xvfb, which writes its display number there once it accepts clients.
    fcntl (channel[0], F_SETFD, FD_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Xvfb's own output goes to /dev/null rather than into the test output.
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    const auto fd = std::to_string (channel[1]);
    // The pipe's descriptor number goes in as text; -nolisten tcp keeps the server to local
    // connections, and screen 0 is 1024x768 at 24-bit depth.
    std::vector<std::string> arguments { "Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-screen", "0", "1024x768x24" };
    std::vector<char*> argv;

    for (auto& argument : arguments)
        argv.push_back (argument.data());

    argv.push_back (nullptr);

    const auto spawned = posix_spawnp (&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    // The parent closes its copy of the write end at once; if it stayed open, read would never see
    // end-of-file when Xvfb dies early, and the loop below would wait out the timeout instead.
    close (channel[1]);

    if (spawned != 0)
    {
        pid = -1;
        close (channel[0]);
        // posix_spawnp returns its error number instead of setting errno, hence strerror of the
        // result.
        reason = std::string ("cannot run Xvfb: ") + std::strerror (spawned);
        return;
    }

    // A loaded machine may take its time; an Xvfb that fails closes the pipe at once.
    std::string number;
    pollfd readable { channel[0], POLLIN, 0 };

    // Reads until a newline arrives; each poll waits at most 30000 ms, and a timeout (0) or an
    // error (-1) ends the loop. If Xvfb writes "99\n", the display becomes ":99".
    while (number.find ('\n') == std::string::npos && poll (&readable, 1, 30000) > 0)
    {
        char buffer[16];
        const auto count = read (channel[0], buffer, sizeof (buffer));

        // A count of 0 is end-of-file: Xvfb exited and closed the pipe before it wrote a full
        // line.
        if (count <= 0)
            break;

        number.append (buffer, static_cast<size_t> (count));
    }

    close (channel[0]);

    if (number.find ('\n') == std::string::npos)
    {
        reason = "Xvfb reported no display";
        // The server may still be running even without a display number, so it is ended and reaped
        // here.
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
    // A pid of -1 means spawning failed or stop already ran, so a second call, including the one
    // from the destructor, returns here.
    if (pid <= 0)
        return;

    kill (pid, SIGTERM);
    // Waiting reaps the child, so no zombie process is left behind.
    waitpid (pid, nullptr, 0);
    pid = -1;
    display.clear();
}
