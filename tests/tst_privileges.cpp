/*
 * Checks what dropPrivileges() leaves a process with, in forked children, because the drop cannot
 * be undone in the process that makes it. initTestCase() writes two files, then runs dropInChild()
 * once per scenario and stores each Report under the scenario's name. The test functions look up
 * the stored report by the row's "scenario" column, and skip where the test process lacked the
 * rights a check needs. A new check therefore needs a Report field filled in the child, before or
 * after the drop.
 */
#include "forked_child.h"
#include "privileges.h"

#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <map>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>

namespace {

constexpr char earlyContent[] = "opened before the drop";
// Serves as a group id as well as a user id.
constexpr uid_t nobody = 65534;
// Capability numbers are bit positions in the masks of /proc/self/status: 8 stands for 0x100.
constexpr int capSetpcap = 8;
constexpr int capNetBindService = 10;

// What the child saw, sent back through a pipe.
struct Report {
    bool setUp = false; // the child could pose as the scenario's program
    bool dropped = false;
    std::uint64_t capsBefore = 0; // effective set
    bool lockedOpenableBefore = false;
    // All ones until filled in, so that a set that was not read cannot pass for a cleared one.
    std::uint64_t effective = ~0ull, permitted = ~0ull, inheritable = ~0ull, ambient = ~0ull,
                  bounding = ~0ull;
    int noNewPrivs = -1;
    uid_t uids[3] = {};
    gid_t gids[3] = {};
    // One byte longer than what is read into it: the zeroed last byte ends the string.
    char earlyRead[sizeof earlyContent] = {};
    int lockedOpenError = 0; // 0: the mode 0000 file could still be opened
};
// The report goes from one process to another, where a pointer into the child's memory would mean
// nothing: hence arrays and no std::string.
static_assert(std::is_trivially_copyable_v<Report>);

// Gives all ones when the file or the field cannot be read, which no check takes for an empty set.
std::uint64_t statusField(const char* name) {
    char buf[4096] = {};
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ~0ull;
    const ssize_t got = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (got <= 0)
        return ~0ull;
    const std::string status(buf, static_cast<std::size_t>(got));
    const auto at = status.find(std::string(name) + ":");
    if (at == std::string::npos)
        return ~0ull;
    // stoull skips the tab after the colon and stops at the line's end:
    // "CapEff:\t0000000000000400" gives 0x400. A field of 0 or 1, such as NoNewPrivs, reads the
    // same in base 16.
    return std::stoull(status.substr(at + std::strlen(name) + 1), nullptr, 16);
}

// Puts a capability into the inheritable and ambient sets, so clearing them shows.
void raiseAmbient(int cap) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return;
    // data[0] covers capabilities 0 to 31, so 10 sets bit 0x400; one from 32 up would need
    // data[1]. The kernel takes a capability into the ambient set only if it is both permitted and
    // inheritable, so capset has to succeed before the prctl.
    data[0].inheritable |= 1u << cap;
    if (syscall(SYS_capset, &header, data) == 0)
        prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, cap, 0, 0);
}

// Runs in the forked child: poses as the program, drops, and looks at what is left.
Report dropInChild(uid_t realId, uid_t effectiveId, const std::string& earlyPath,
                   const std::string& lockedPath) {
    Report report;
    // The group ids go first: once the effective user id is no longer 0, the right to change them
    // is gone. Real id nobody with effective and saved id 0 is what a set-id root program starts
    // with. Without root the calls fail, setUp stays false and the tests skip.
    if (realId != 0 && (setresgid(realId, effectiveId, effectiveId) != 0 ||
                        setresuid(realId, effectiveId, effectiveId) != 0))
        return report;
    report.setUp = true;

    const int early = open(earlyPath.c_str(), O_RDONLY | O_CLOEXEC);
    const int lockedBefore = open(lockedPath.c_str(), O_RDONLY | O_CLOEXEC);
    report.lockedOpenableBefore = lockedBefore >= 0;
    if (lockedBefore >= 0)
        close(lockedBefore);
    // Read after the ids are set, since giving up user id 0 in all three places clears the
    // capabilities: the plain user's child sees 0 here even when the tests run as root.
    report.capsBefore = statusField("CapEff");
    if (report.capsBefore != 0)
        raiseAmbient(capNetBindService);

    // What is compared with later, the open descriptor and the raised ambient capability included,
    // has to be in place by now.
    report.dropped = dropPrivileges();

    report.effective = statusField("CapEff");
    report.permitted = statusField("CapPrm");
    report.inheritable = statusField("CapInh");
    report.ambient = statusField("CapAmb");
    report.bounding = statusField("CapBnd");
    // An unreadable field, all ones, becomes -1 here and matches neither expected value.
    report.noNewPrivs = static_cast<int>(statusField("NoNewPrivs"));
    getresuid(&report.uids[0], &report.uids[1], &report.uids[2]);
    getresgid(&report.gids[0], &report.gids[1], &report.gids[2]);
    if (early >= 0 && pread(early, report.earlyRead, sizeof report.earlyRead - 1, 0) < 0)
        report.earlyRead[0] = '\0';
    const int lockedAfter = open(lockedPath.c_str(), O_RDONLY | O_CLOEXEC);
    // errno belongs to the open just above; another call in between could overwrite it.
    report.lockedOpenError = lockedAfter >= 0 ? 0 : errno;
    return report;
}

struct Scenario {
    const char* name = "";
    uid_t realId = 0; // who started the set-id program; 0: not set-id, the ids stay as they are
    uid_t effectiveId = 0;
};

// The first entry has to stay the one that is not set-id: returnsToRealIds() and setsNoNewPrivs()
// recognise it by scenarios[0].name.
constexpr Scenario scenarios[] = {
    {"not set-id", 0},
    {"set-uid and set-gid root, started by nobody", nobody},
};
// A user's start of a program that is neither set-id nor holds a file capability.
constexpr Scenario plainUser{"plain user, nothing to drop", nobody, nobody};

} // namespace

class TestPrivileges : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void succeeds_data() { addScenarios(); }
    void succeeds();
    void returnsToRealIds_data() { addScenarios(); }
    void returnsToRealIds();
    void clearsCapabilitySets_data();
    void clearsCapabilitySets();
    void dropsBoundingSet_data() { addScenarios(); }
    void dropsBoundingSet();
    void setsNoNewPrivs_data();
    void setsNoNewPrivs();
    void keepsEarlierDescriptor_data() { addScenarios(); }
    void keepsEarlierDescriptor();
    void losesDacOverride_data() { addScenarios(); }
    void losesDacOverride();

private:
    static void addScenarios();
    const Report& report();
    Report runChild(const Scenario& scenario);

    QTemporaryDir m_dir;
    // Filled once by initTestCase(), keyed by scenario name.
    std::map<std::string, Report> m_reports;
};

void TestPrivileges::addScenarios() {
    QTest::addColumn<QString>("scenario");
    for (const Scenario& scenario : scenarios)
        QTest::newRow(scenario.name) << QString::fromLatin1(scenario.name);
}

// QFETCH reads the current data row, so this works only inside a test function whose table has a
// "scenario" column. A name without a stored report makes at() throw.
const Report& TestPrivileges::report() {
    QFETCH(QString, scenario);
    return m_reports.at(scenario.toStdString());
}

Report TestPrivileges::runChild(const Scenario& scenario) {
    const std::string early = m_dir.filePath("early").toStdString();
    const std::string locked = m_dir.filePath("locked").toStdString();
    return reportFromChild<Report>(
        [&] { return dropInChild(scenario.realId, scenario.effectiveId, early, locked); });
}

void TestPrivileges::initTestCase() {
    QVERIFY(m_dir.isValid());
    QFile early(m_dir.filePath("early"));
    QVERIFY(early.open(QIODevice::WriteOnly));
    early.write(earlyContent);
    // QFile buffers what is written; closing puts it into the file before a child reads it.
    early.close();
    // Only the owner may read it: nobody gets at it through the descriptor alone.
    QVERIFY(chmod(early.fileName().toLocal8Bit().constData(), 0600) == 0);
    const QByteArray locked = m_dir.filePath("locked").toLocal8Bit();
    const int fd = open(locked.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0000);
    QVERIFY(fd >= 0);
    close(fd);
    QVERIFY(chmod(locked.constData(), 0000) == 0);
    // Let a child turned nobody reach the files by name, so that only permissions stop it.
    QVERIFY(chmod(m_dir.path().toLocal8Bit().constData(), 0711) == 0);

    for (const Scenario& scenario : scenarios)
        m_reports[scenario.name] = runChild(scenario);
    // Kept out of scenarios because it starts with nothing to clear; only setsNoNewPrivs() has a
    // row for it.
    m_reports[plainUser.name] = runChild(plainUser);
}

void TestPrivileges::succeeds() {
    const Report& r = report();
    if (!r.setUp)
        QSKIP("posing as a set-id program takes root");
    QVERIFY(r.dropped);
}

void TestPrivileges::returnsToRealIds() {
    QFETCH(QString, scenario);
    const Report& r = report();
    if (!r.setUp)
        QSKIP("posing as a set-id program takes root");
    const bool setId = scenario != QLatin1String(scenarios[0].name);
    // A child that is not set-id inherits the test process's ids and must still have them after
    // the drop.
    const uid_t uid = setId ? nobody : getuid();
    const gid_t gid = setId ? nobody : getgid();
    // Real, effective and saved in turn: a saved id left at 0 would let the process switch back to
    // root.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(r.uids[i], uid);
        QCOMPARE(r.gids[i], gid);
    }
}

void TestPrivileges::clearsCapabilitySets_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("set");
    for (const Scenario& scenario : scenarios) {
        // Two scenarios by four sets give eight rows, such as "not set-id: ambient". The names
        // must match the keys of the map in clearsCapabilitySets(), where at() throws on an
        // unknown one.
        for (const char* set : {"effective", "permitted", "inheritable", "ambient"})
            QTest::addRow("%s: %s", scenario.name, set)
                << QString::fromLatin1(scenario.name) << QString::fromLatin1(set);
    }
}

void TestPrivileges::clearsCapabilitySets() {
    QFETCH(QString, set);
    const Report& r = report();
    if (!r.setUp)
        QSKIP("posing as a set-id program takes root");
    // With nothing held at the start, zeros afterwards would prove nothing.
    if (r.capsBefore == 0)
        QSKIP("the test process has no capabilities to drop");
    const std::map<QString, std::uint64_t> sets{{"effective", r.effective},
                                                {"permitted", r.permitted},
                                                {"inheritable", r.inheritable},
                                                {"ambient", r.ambient}};
    QCOMPARE(sets.at(set), std::uint64_t{0});
}

void TestPrivileges::dropsBoundingSet() {
    const Report& r = report();
    if (!r.setUp)
        QSKIP("posing as a set-id program takes root");
    // Tests bit 8, mask 0x100, in the effective set as it was before the drop.
    if ((r.capsBefore & (1ull << capSetpcap)) == 0)
        QSKIP("dropping the bounding set takes CAP_SETPCAP, which the test process lacks");
    QCOMPARE(r.bounding, std::uint64_t{0});
}

void TestPrivileges::setsNoNewPrivs_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("noNewPrivs");
    for (const Scenario& scenario : scenarios)
        QTest::newRow(scenario.name) << QString::fromLatin1(scenario.name) << 1;
    // It would pass to every program started later and keep sudo and pkexec from working there.
    QTest::newRow(plainUser.name) << QString::fromLatin1(plainUser.name) << 0;
}

void TestPrivileges::setsNoNewPrivs() {
    QFETCH(QString, scenario);
    QFETCH(int, noNewPrivs);
    const Report& r = report();
    if (!r.setUp)
        QSKIP("posing as a set-id program takes root");
    QVERIFY(r.dropped);
    // Not set-id and without a capability, the test process is itself a plain user's start.
    const bool plain = scenario == QLatin1String(scenarios[0].name) && r.capsBefore == 0;
    // For the "not set-id" row the column says 1, which holds when the tests run as root; run by
    // an ordinary user without capabilities, the same row expects 0.
    QCOMPARE(r.noNewPrivs, plain ? 0 : noNewPrivs);
}

void TestPrivileges::keepsEarlierDescriptor() {
    const Report& r = report();
    if (!r.setUp)
        QSKIP("posing as a set-id program takes root");
    // File permissions are checked at open, not at read, so the descriptor still gives the text
    // after the ids have changed.
    QCOMPARE(QByteArray(r.earlyRead), QByteArray(earlyContent));
}

void TestPrivileges::losesDacOverride() {
    const Report& r = report();
    if (!r.setUp)
        QSKIP("posing as a set-id program takes root");
    if (!r.lockedOpenableBefore)
        QSKIP("opening a mode 0000 file takes CAP_DAC_OVERRIDE, which the test process lacks");
    // Mode 0000 grants the owner nothing either, so a child that is still user id 0 is refused too
    // once the capability is gone.
    QCOMPARE(r.lockedOpenError, EACCES);
}

QTEST_APPLESS_MAIN(TestPrivileges)
#include "tst_privileges.moc"
