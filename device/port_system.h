#pragma once

#include "port_problem.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// What stat(2) tells of a file, as far as the port checks need it.
struct FileStatus {
    unsigned mode = 0; // type and permission bits, st_mode
    unsigned uid = 0;
    unsigned gid = 0;
    // The file system's device and the inode, as /proc/locks names a locked file.
    unsigned deviceMajor = 0;
    unsigned deviceMinor = 0;
    unsigned long inode = 0;
};

// Who the process runs as: its real ids, effective user id and the groups of its session
// (getgroups), which are fixed at login and miss a group the user was added to later.
struct ProcessIdentity {
    unsigned uid = 0;
    unsigned effectiveUid = 0;
    unsigned gid = 0;
    std::vector<unsigned> sessionGroups;
};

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

    // stat(2), following symbolic links; nothing when it fails.
    virtual std::optional<FileStatus> fileStatus(const char* path) = 0;
    // Where a symbolic link points, as written in it; empty when it is none or unreadable.
    virtual std::string readLink(const char* path) = 0;
    // The value of an extended attribute (security.capability), empty when it has none.
    virtual std::string extendedAttribute(const char* path, const char* name) = 0;
    // access(2) with the real ids: 0, or -1 with errno (ACLs and security modules included).
    virtual int access(const char* path, int mode) = 0;

    virtual ProcessIdentity processIdentity() = 0;
    // Names from the user and group databases, empty when there is none.
    virtual std::string userName(unsigned uid) = 0;
    virtual std::string groupName(unsigned gid) = 0;
    // Every group the database gives `user` (getgrouplist), what the next login will have.
    virtual std::vector<unsigned> userGroups(const char* user, unsigned gid) = 0;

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
