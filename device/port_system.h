#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// The system calls the port backends are made of, so that they can run against a fake.
// Every call keeps the C convention: a failing call returns -1 and sets errno.
class PortSystem {
public:
    virtual ~PortSystem() = default;

    virtual int open(const char* path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int flock(int fd, int operation) = 0;
    // A descriptor to flock, of a lock file that every user may open: created readable for
    // all when missing, opened read-only (flock needs no more) when another user created it
    // first. Follows no symbolic link, takes nothing but a regular file, close-on-exec.
    virtual int openLockFile(const char* path) = 0;
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual ssize_t read(int fd, void* buffer, std::size_t size) = 0;
    // ppoll(2) without a signal mask; a null `timeout` waits for good.
    virtual int poll(pollfd* fds, nfds_t count, const timespec* timeout) = 0;
    // CLOCK_MONOTONIC, the clock of every time stamp.
    virtual std::chrono::steady_clock::time_point now() = 0;

    // I/O port rights of the calling thread, and the port instructions they allow. A thread
    // started later inherits the rights its starter holds at that moment.
    virtual int ioperm(unsigned long from, unsigned long count, int turnOn) = 0;
    virtual std::thread startThread(std::function<void()> body) = 0;
    virtual std::uint8_t inb(std::uint16_t port) = 0;
    virtual void outb(std::uint8_t value, std::uint16_t port) = 0;

    // The whole file, or an empty string when it cannot be read.
    virtual std::string readFile(const char* path) = 0;
    // The names in a directory, without "." and "..", empty when it cannot be read.
    virtual std::vector<std::string> listDirectory(const char* path) = 0;

    // Whether the kernel started this program in secure-execution mode (set-id or file
    // capabilities), getauxval(AT_SECURE).
    virtual bool secureExecution() = 0;
    // Whether the process runs with root's effective user id, geteuid() == 0.
    virtual bool effectiveRoot() = 0;

    // Once armed, a blocking call of the arming thread still waiting after `timeout` fails
    // with EINTR. Other threads are not disturbed.
    virtual void armTimeout(std::chrono::milliseconds timeout) = 0;
    virtual void disarmTimeout() = 0;
};

PortSystem& realPortSystem();
