#pragma once

#include "port_problem.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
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
    // A descriptor to flock, of the lock file `name` in `directory`, opened read-only (flock
    // needs no more), close-on-exec. Both must belong to root or to this process's user, and
    // no one else may write them; the file must be a regular one, and no symbolic link is
    // followed. As root, makes them when missing (the directory 0755, the file 0644). On
    // failure -1, errno, and `fault` says what was wrong.
    virtual int openLockFile(const char* directory, const char* name, LockFault& fault) = 0;
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;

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
