#include "privileges.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <linux/capability.h>
#include <optional>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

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

bool idsDiffer() {
    uid_t ruid = 0, euid = 0, suid = 0;
    gid_t rgid = 0, egid = 0, sgid = 0;
    if (getresuid(&ruid, &euid, &suid) != 0 || getresgid(&rgid, &egid, &sgid) != 0)
        return true;
    return euid != ruid || suid != ruid || egid != rgid || sgid != rgid;
}

bool holdsCapabilities() {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return true;
    // The ambient set is a part of the permitted one.
    for (const __user_cap_data_struct& word : data)
        if (word.effective != 0 || word.permitted != 0 || word.inheritable != 0)
            return true;
    return false;
}

bool clearCapabilities() {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    return syscall(SYS_capset, &header, data) == 0;
}

// The id the set-id calls read as "leave it unchanged".
constexpr unsigned unchangedId = static_cast<unsigned>(-1);

// A whole decimal id from the environment; nothing when unset or not a number.
std::optional<unsigned> idFromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    if (!text || *text == '\0')
        return std::nullopt;
    unsigned id = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, id);
    if (error != std::errc{} || stop != end)
        return std::nullopt;
    return id;
}

struct Caller {
    uid_t uid = 0;
    std::optional<gid_t> gid; // from the caller's environment; else the account's group
};

std::optional<Caller> knownCaller() {
    if (const auto uid = idFromEnvironment("SUDO_UID")) {
        Caller caller{*uid, std::nullopt};
        if (const auto gid = idFromEnvironment("SUDO_GID"))
            caller.gid = *gid;
        return caller;
    }
    if (const auto uid = idFromEnvironment("PKEXEC_UID"))
        return Caller{*uid, std::nullopt};
    return std::nullopt;
}

bool allIdsAre(uid_t uid, gid_t gid) {
    uid_t ruid = 0, euid = 0, suid = 0;
    gid_t rgid = 0, egid = 0, sgid = 0;
    if (getresuid(&ruid, &euid, &suid) != 0 || getresgid(&rgid, &egid, &sgid) != 0)
        return false;
    return ruid == uid && euid == uid && suid == uid && rgid == gid && egid == gid && sgid == gid;
}

// The caller's supplementary groups as the group database gives them, its own group first.
std::optional<std::vector<gid_t>> groupsOf(const passwd& account, gid_t group) {
    int count = 16;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    while (getgrouplist(account.pw_name, group, groups.data(), &count) < 0) {
        if (count <= static_cast<int>(groups.size()))
            return std::nullopt;
        groups.resize(static_cast<std::size_t>(count));
    }
    groups.resize(static_cast<std::size_t>(count));
    return groups;
}

} // namespace

bool dropPrivileges() {
    // no_new_privs passes to every program started later: a plain user's browser opened from
    // the help could then never use sudo or a set-uid sandbox. Only a start that brought
    // something along gets it.
    const bool privileged = idsDiffer() || holdsCapabilities();
    dropBoundingSet();
    // Kernels before 4.3 know no ambient set; there is nothing to clear then.
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);

    bool dropped = returnToRealIds();
    dropped = clearCapabilities() && dropped;
    if (privileged)
        dropped = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && dropped;
    return dropped;
}

CallerSwitch switchToCaller() {
    if (getuid() != 0)
        return CallerSwitch::Stayed;
    const std::optional<Caller> caller = knownCaller();
    if (!caller || caller->uid == 0)
        return CallerSwitch::Stayed;
    if (caller->uid == unchangedId || caller->gid == unchangedId)
        return CallerSwitch::Failed;

    // Looked up while still root; an account missing from the database keeps only its group.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* account = nullptr;
    getpwuid_r(caller->uid, &entry, buffer.data(), buffer.size(), &account);
    if (!caller->gid && !account)
        return CallerSwitch::Failed;
    const gid_t group = caller->gid ? *caller->gid : account->pw_gid;
    if (group == unchangedId)
        return CallerSwitch::Failed;
    std::vector<gid_t> groups{group};
    if (account) {
        const auto listed = groupsOf(*account, group);
        if (!listed)
            return CallerSwitch::Failed;
        groups = *listed;
    }

    dropBoundingSet();
    if (setgroups(groups.size(), groups.data()) != 0)
        return CallerSwitch::Failed;
    if (setresgid(group, group, group) != 0)
        return CallerSwitch::Failed;
    // Leaving uid 0 clears the permitted and effective capabilities as well.
    if (setresuid(caller->uid, caller->uid, caller->uid) != 0)
        return CallerSwitch::Failed;
    if (!allIdsAre(caller->uid, group))
        return CallerSwitch::Failed;
    // sudo leaves root's HOME behind: Xlib would look for the X cookie there, and Qt and
    // fontconfig would try to write their caches into it.
    if (account)
        setenv("HOME", account->pw_dir, 1);
    return CallerSwitch::Switched;
}
