#pragma once
// Host work in a child process: a plug-in that crashes, hangs or throws ends
// the child, and the test reports how, instead of dying with it.
//
// The child loads the plug-in itself; the test process never does. A fork
// copies only the forking thread, so a child of a process that had loaded
// the plug-in would inherit a module whose message thread is gone.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vst3raw
{
// The child's side: each record sent arrives in the parent whole and in order,
// even when the child dies right after.
class Channel
{
public:
    explicit Channel(int fd) : fd(fd) {}
    void send(const std::vector<uint8_t>& record);

private:
    int fd;
};

struct ChildOutcome
{
    std::vector<std::vector<uint8_t>> records; // as sent
    std::string ending;                        // empty when the work returned, else how the child ended
    bool returned() const { return ending.empty(); }
};

// Runs `work` in a forked child and waits for it. An exception leaving
// `work`, a signal, or any other end than returning is described in
// `ending`. The watchdog ends a child still running after that many seconds;
// it only tells a hang from a slow machine, with a wide margin (the work
// takes well under a second).
ChildOutcome runInChild(const std::function<void(Channel&)>& work, unsigned watchdogSeconds = 120);
} // namespace vst3raw
