/*
 * Runs a function in a forked child and brings its records back through a pipe. The child writes
 * frames of a tag byte, an eight-byte length and the payload; the parent reads until the pipe
 * closes, reaps the child, then splits the bytes into records and an optional error text. Reading
 * comes before waiting because a child blocked on a full pipe would never exit.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizers reserve far more address space than the limit in runChild allows, so that limit is
// left out under them.
#define ZUK_CHILD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZUK_CHILD_SANITIZED 1
#endif
#endif

namespace vst3raw
{
namespace
{
constexpr uint8_t dataTag = 'D', errorTag = 'E';

// write may take only part of the data, so this loops until all of it is out.
void writeAll(int fd, const void* data, size_t n)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0)
    {
        const auto written = ::write(fd, p, n);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            _exit(4); // the parent is gone
        p += written;
        n -= static_cast<size_t>(written);
    }
}

void sendTagged(int fd, uint8_t tag, const void* data, size_t n)
{
    // Length goes lowest byte first: 300 is sent as 2C 01 and six zeros.
    uint8_t header[9] = { tag };
    for (int i = 0; i < 8; ++i)
        header[1 + i] = static_cast<uint8_t>(static_cast<uint64_t>(n) >> (8 * i));
    writeAll(fd, header, sizeof(header));
    writeAll(fd, data, n);
}

[[noreturn]] void runChild(int fd, const std::function<void(Channel&)>& work, unsigned watchdogSeconds)
{
#ifndef ZUK_CHILD_SANITIZED
    // A state that makes the wrapper allocate gigabytes fails here, in this
    // child, instead of taking the machine's memory from everyone else.
    const rlimit memory { rlim_t(4) << 30, rlim_t(4) << 30 };
    setrlimit(RLIMIT_AS, &memory);
#endif
    // The plug-in's message thread runs headless, whatever display the
    // test was started from.
    unsetenv("DISPLAY");
    // Unhandled, SIGALRM kills the child, and the parent reports that signal as a hang.
    alarm(watchdogSeconds);
    Channel channel(fd);
    try
    {
        work(channel);
    }
    catch (const std::exception& e)
    {
        const std::string what = std::string("threw: ") + e.what();
        sendTagged(fd, errorTag, what.data(), what.size());
        _exit(3);
    }
    catch (...)
    {
        const std::string what = "threw something not derived from std::exception";
        sendTagged(fd, errorTag, what.data(), what.size());
        _exit(3);
    }
    // No destructors or exit handlers of the test process run in the child.
    _exit(0);
}
} // namespace

// An empty record still sends its header, so it arrives as an empty record.
void Channel::send(const std::vector<uint8_t>& record) { sendTagged(fd, dataTag, record.data(), record.size()); }

ChildOutcome runInChild(const std::function<void(Channel&)>& work, unsigned watchdogSeconds)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
    {
        // If the child kept this end open, its writes would not fail once the parent was gone.
        close(fds[0]);
        runChild(fds[1], work, watchdogSeconds);
    }
    // The parent's own copy of the write end would keep read from ever reporting the end of the
    // stream.
    close(fds[1]);

    std::vector<uint8_t> stream;
    uint8_t buffer[65536];
    for (;;)
    {
        const auto n = read(fds[0], buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        stream.insert(stream.end(), buffer, buffer + n);
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }

    ChildOutcome outcome;
    std::string error;
    size_t at = 0;
    while (stream.size() - at >= 9)
    {
        uint64_t n = 0;
        for (int i = 7; i >= 0; --i)
            n = (n << 8) | stream[at + 1 + static_cast<size_t>(i)];
        // Subtracting from the size, not adding to n, cannot overflow on a huge length; the loop
        // condition guarantees the 9 bytes.
        if (stream.size() - at - 9 < n)
            break; // cut off by the child's end
        const auto* begin = stream.data() + at + 9;
        if (stream[at] == errorTag)
            error.assign(begin, begin + n);
        else
            outcome.records.emplace_back(begin, begin + n);
        at += 9 + n;
    }

    // A signal outranks an error text, which outranks the exit status: a throwing child exits with
    // 3 but is described by its message. Status 0 without an error leaves ending empty.
    if (WIFSIGNALED(status))
    {
        const int sig = WTERMSIG(status);
        outcome.ending = sig == SIGALRM ? "still running after " + std::to_string(watchdogSeconds) + " s: a hang"
                                        : "killed by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
    }
    else if (!error.empty())
        outcome.ending = error;
    else if (WEXITSTATUS(status) != 0)
        outcome.ending = "exited with status " + std::to_string(WEXITSTATUS(status));
    return outcome;
}
} // namespace vst3raw
