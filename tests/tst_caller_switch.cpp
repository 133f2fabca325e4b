/*
 * Runs switchToCaller() in a child process and checks which user, groups, capabilities and HOME
 * the child ends up with. Each table row is a Scenario, and runChild() passes it to
 * switchInChild(), which sets up groups, ids and environment, makes the switch and fills a Report.
 * The test process itself keeps its root identity, so one row cannot spoil the next. Preparation
 * has a fixed order, because the groups can be set only while the child is still root. The tests
 * look at setUp first, so a child that could not be prepared is not mistaken for a verdict on the
 * switch.
 */
#include "forked_child.h"
#include "privileges.h"

#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>

namespace {

// The rows repeat this id as the text "65534" in SUDO_UID and PKEXEC_UID, so the two must change
// together.
constexpr uid_t nobody = 65534;
constexpr int maxGroups = 64;

// What the child saw after the switch, sent back through a pipe.
struct Report {
    // Stays false until every preparation step that can return early has passed.
    bool setUp = false;
    CallerSwitch result = CallerSwitch::Failed;
    // Real, effective and saved id, in the order getresuid() fills them; gids below follows the
    // same order.
    uid_t uids[3] = {};
    gid_t gids[3] = {};
    int groupCount = -1;
    gid_t groups[maxGroups] = {};
    int expectedGroupCount = -1; // the caller's groups as the group database lists them
    gid_t expectedGroups[maxGroups] = {};
    // The hex digits of the CapEff line as text. It stays empty when the line cannot be read,
    // which then fails the comparison with sixteen zeros.
    char capEff[32] = {};
    char home[256] = {};
};
// The report crosses from one process to another as plain bytes. A std::string member would arrive
// as a pointer into the child's memory, and this assertion rejects it.
static_assert(std::is_trivially_copyable_v<Report>);

// A null pointer means the variable is unset, which is a different case from an empty value.
struct Scenario {
    const char* sudoUid = nullptr;
    const char* sudoGid = nullptr;
    const char* pkexecUid = nullptr;
    uid_t startAs = 0; // the real and effective user the program starts as
};

void effectiveCapabilities(char (&out)[32]) {
    char buf[4096] = {};
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // One byte less than the buffer is read, so the zero fill leaves a terminator for strstr().
    const ssize_t got = read(fd, buf, sizeof buf - 1);
    close(fd);
    const char* at = got > 0 ? std::strstr(buf, "CapEff:\t") : nullptr;
    if (!at)
        return;
    at += std::strlen("CapEff:\t");
    std::size_t n = 0;
    while (at[n] && at[n] != '\n' && n + 1 < sizeof out) {
        out[n] = at[n];
        ++n;
    }
}

// Unsetting matters as much as setting: a test started through sudo inherits that sudo's own
// variables, which would name a caller in rows meant to have none.
void setVariable(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

Report switchInChild(const Scenario& scenario) {
    Report report;
    // Root with groups of its own, as a root shell has them.
    const gid_t rootGroups[] = {0, 4, 27};
    if (setgroups(3, rootGroups) != 0)
        return report;
    // The group ids go first, since a process that has already left root may no longer take an
    // arbitrary group. Setting the saved ids too leaves no root id to return to.
    if (scenario.startAs != 0 &&
        (setresgid(scenario.startAs, scenario.startAs, scenario.startAs) != 0 ||
         setresuid(scenario.startAs, scenario.startAs, scenario.startAs) != 0))
        return report;
    setVariable("SUDO_UID", scenario.sudoUid);
    setVariable("SUDO_GID", scenario.sudoGid);
    setVariable("PKEXEC_UID", scenario.pkexecUid);
    setVariable("HOME", "/root"); // as sudo leaves it
    if (const passwd* account = getpwuid(nobody)) {
        // getgrouplist() takes the capacity here and returns the count in the same variable. When
        // the list does not fit, that count exceeds the array, so it is reset to -1 before anyone
        // reads that many entries.
        report.expectedGroupCount = maxGroups;
        if (getgrouplist(account->pw_name, account->pw_gid, report.expectedGroups,
                         &report.expectedGroupCount) < 0)
            report.expectedGroupCount = -1;
    }
    report.setUp = true;

    report.result = switchToCaller();

    getresuid(&report.uids[0], &report.uids[1], &report.uids[2]);
    getresgid(&report.gids[0], &report.gids[1], &report.gids[2]);
    report.groupCount = getgroups(maxGroups, report.groups);
    effectiveCapabilities(report.capEff);
    if (const char* home = getenv("HOME"))
        std::strncpy(report.home, home, sizeof report.home - 1);
    return report;
}

Report runChild(const Scenario& scenario) {
    return reportFromChild<Report>([&] { return switchInChild(scenario); });
}

// The kernel and the group database may list the same groups in different orders, so both sides
// are sorted before comparing. A count of -1 becomes an empty list instead of a backwards range.
std::vector<gid_t> sorted(const gid_t* groups, int count) {
    std::vector<gid_t> list(groups, groups + std::max(count, 0));
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

Q_DECLARE_METATYPE(Scenario)
Q_DECLARE_METATYPE(CallerSwitch)

class TestCallerSwitch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void becomesTheCaller_data();
    void becomesTheCaller();
    void staysWithoutAKnownCaller_data();
    void staysWithoutAKnownCaller();
    void refusesAnIdThatMeansUnchanged_data();
    void refusesAnIdThatMeansUnchanged();
};

void TestCallerSwitch::initTestCase() {
    if (geteuid() != 0)
        QSKIP("starting as root through sudo or pkexec takes root");
    if (!getpwuid(nobody))
        QSKIP("the test switches to the account nobody, which this system lacks");
}

void TestCallerSwitch::becomesTheCaller_data() {
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<int>("gid");

    QTest::newRow("sudo, caller's group from SUDO_GID")
        << Scenario{.sudoUid = "65534", .sudoGid = "65534"} << 65534;
    // Group 100 must win over the account's own group.
    QTest::newRow("sudo, a SUDO_GID other than the account's group")
        << Scenario{.sudoUid = "65534", .sudoGid = "100"} << 100;
    QTest::newRow("sudo without SUDO_GID: the account's group")
        << Scenario{.sudoUid = "65534"} << int(getpwuid(nobody) ? getpwuid(nobody)->pw_gid : 0);
    QTest::newRow("pkexec: the account's group")
        << Scenario{.pkexecUid = "65534"} << int(getpwuid(nobody) ? getpwuid(nobody)->pw_gid : 0);
}

// Started as `sudo lptpanel`: the window runs as the user who typed it, not as root.
void TestCallerSwitch::becomesTheCaller() {
    QFETCH(Scenario, scenario);
    QFETCH(int, gid);

    const Report r = runChild(scenario);
    QVERIFY(r.setUp);
    QCOMPARE(r.result, CallerSwitch::Switched);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(r.uids[i], nobody);
        QCOMPARE(r.gids[i], gid_t(gid));
    }
    QCOMPARE(QByteArray(r.capEff), QByteArray("0000000000000000"));
    QCOMPARE(QByteArray(r.home), QByteArray(getpwuid(nobody)->pw_dir));
    // Root's own groups are gone; what is left is what the caller has.
    const std::vector<gid_t> groups = sorted(r.groups, r.groupCount);
    QVERIFY(std::find(groups.begin(), groups.end(), gid_t(0)) == groups.end());
    QVERIFY(std::find(groups.begin(), groups.end(), gid_t(gid)) != groups.end());
    // The expected list was built from the account's own group. With SUDO_GID=100 and an account
    // group of 65534 the two lists differ rightly, so only rows where the groups agree are
    // compared in full.
    if (scenario.sudoGid == nullptr || gid_t(gid) == getpwuid(nobody)->pw_gid)
        QCOMPARE(groups, sorted(r.expectedGroups, r.expectedGroupCount));
}

void TestCallerSwitch::staysWithoutAKnownCaller_data() {
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<int>("uid");

    QTest::newRow("plain root, no caller known") << Scenario{} << 0;
    QTest::newRow("sudo by root itself") << Scenario{.sudoUid = "0", .sudoGid = "0"} << 0;
    QTest::newRow("SUDO_UID not a number") << Scenario{.sudoUid = "nobody"} << 0;
    // The value has to be rejected whole; reading only its leading digits would switch to 65534.
    QTest::newRow("SUDO_UID with trailing text") << Scenario{.sudoUid = "65534x"} << 0;
    QTest::newRow("not root: SUDO_UID set by the caller is no instruction")
        << Scenario{.sudoUid = "1000", .sudoGid = "1000", .startAs = nobody} << int(nobody);
}

void TestCallerSwitch::staysWithoutAKnownCaller() {
    QFETCH(Scenario, scenario);
    QFETCH(int, uid);

    const Report r = runChild(scenario);
    QVERIFY(r.setUp);
    QCOMPARE(r.result, CallerSwitch::Stayed);
    for (const uid_t id : r.uids)
        QCOMPARE(id, uid_t(uid));
    QCOMPARE(QByteArray(r.home), QByteArray("/root"));
}

void TestCallerSwitch::refusesAnIdThatMeansUnchanged_data() {
    QTest::addColumn<Scenario>("scenario");

    QTest::newRow("SUDO_UID=4294967295") << Scenario{.sudoUid = "4294967295"};
    QTest::newRow("SUDO_UID=4294967295 with a group")
        << Scenario{.sudoUid = "4294967295", .sudoGid = "65534"};
    // A valid user does not make up for an unusable group: the whole switch has to fail.
    QTest::newRow("SUDO_GID=4294967295") << Scenario{.sudoUid = "65534", .sudoGid = "4294967295"};
    QTest::newRow("PKEXEC_UID=4294967295") << Scenario{.pkexecUid = "4294967295"};
}

// setresuid and setresgid take -1 as "leave it": such a switch would report success as root.
void TestCallerSwitch::refusesAnIdThatMeansUnchanged() {
    QFETCH(Scenario, scenario);

    const Report r = runChild(scenario);
    QVERIFY(r.setUp);
    // Failed is kept apart from Stayed: here a caller was named but cannot be taken on, whereas
    // Stayed means there was none to become.
    QCOMPARE(r.result, CallerSwitch::Failed);
}

QTEST_APPLESS_MAIN(TestCallerSwitch)
#include "tst_caller_switch.moc"
