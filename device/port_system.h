#pragma once

#include <chrono>
#include <cstddef>
#include <string>

// The system calls the port backends are made of, so that they can run against a fake.
// Every call keeps the C convention: a failing call returns -1 and sets errno.
class PortSystem {
public:
    virtual ~PortSystem() = default;

    virtual int open(const char* path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int flock(int fd, int operation) = 0;
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual long pread(int fd, void* buf, std::size_t n, long offset) = 0;
    virtual long pwrite(int fd, const void* buf, std::size_t n, long offset) = 0;

    // The whole file, or an empty string when it cannot be read.
    virtual std::string readFile(const char* path) = 0;

    // Once armed, a blocking call still waiting after `timeout` fails with EINTR.
    virtual void armTimeout(std::chrono::milliseconds timeout) = 0;
    virtual void disarmTimeout() = 0;
};

PortSystem& realPortSystem();
