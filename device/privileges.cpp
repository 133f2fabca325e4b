#include "privileges.h"

#include <cerrno>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Needs CAP_SETPCAP in the effective set, so it comes before anything else is given up.
// Without it the bounding set simply stays as it is.
void dropBoundingSet() {
    for (int cap = 0; prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap) {
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno == EPERM)
            return;
    }
}

bool returnToRealIds() {
    uid_t ruid = 0, euid = 0, suid = 0;
    gid_t rgid = 0, egid = 0, sgid = 0;
    if (getresuid(&ruid, &euid, &suid) != 0 || getresgid(&rgid, &egid, &sgid) != 0)
        return false;
    // The group first: once the user id is back, changing the group is no longer allowed.
    if ((egid != rgid || sgid != rgid) && setresgid(rgid, rgid, rgid) != 0)
        return false;
    if ((euid != ruid || suid != ruid) && setresuid(ruid, ruid, ruid) != 0)
        return false;
    return true;
}

bool clearCapabilities() {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace

bool dropPrivileges() {
    dropBoundingSet();
    // Kernels before 4.3 know no ambient set; there is nothing to clear then.
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);

    bool dropped = returnToRealIds();
    dropped = clearCapabilities() && dropped;
    dropped = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && dropped;
    return dropped;
}
