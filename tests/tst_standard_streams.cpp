// A program started with a standard stream closed: the descriptor it opens next, a port's
// device among them, must not take that stream's number.
#include "forked_child.h"
#include "standard_streams.h"

#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the stand-in for the port's device holds: the child must neither overwrite nor read it.
constexpr char RegisterBytes[] = "registers";
constexpr int Streams = 3;

struct Report {
    bool ran = false;
    int portFd = -1;
    ssize_t readFromStdin = -1;
    char portAfter[64] = {};
    bool onNull[Streams] = {}; // the stream is /dev/null now
    bool kept[Streams] = {};   // the stream is the file it was before
    bool closeOnExec[Streams] = {};
};

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    dev_t rdev = 0;
};

FileId idOf(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return {};
    return {status.st_dev, status.st_ino, status.st_rdev};
}

bool same(const FileId& a, const FileId& b) {
    return a.inode != 0 && a.device == b.device && a.inode == b.inode;
}

// Runs in the forked child, as a program's main would: streams first, then the port, then
// output on every stream and a read of the input. The streams it keeps are an empty pipe and a
// file of their own, not the test's.
Report startWithClosed(unsigned closedMask, const std::string& portPath,
                       const std::string& outputPath) {
    Report report;
    int input[2];
    const int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (::pipe(input) != 0 || output < 0 || ::dup2(input[0], STDIN_FILENO) < 0 ||
        ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(output, STDERR_FILENO) < 0)
        return report;
    ::close(input[0]);
    ::close(input[1]);
    ::close(output);

    FileId before[Streams];
    for (int fd = 0; fd < Streams; ++fd) {
        before[fd] = idOf(fd);
        if (closedMask & (1u << fd))
            ::close(fd);
    }

    openStandardStreams();
    report.portFd = ::open(portPath.c_str(), O_RDWR | O_CLOEXEC);
    std::fputs("what the program prints\n", stdout);
    std::fflush(stdout);
    std::fputs("what the program complains about\n", stderr);
    std::fflush(stderr);
    char typed[16];
    report.readFromStdin = ::read(STDIN_FILENO, typed, sizeof typed);

    const FileId null = idOf(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    for (int fd = 0; fd < Streams; ++fd) {
        const FileId now = idOf(fd);
        report.onNull[fd] = same(now, null);
        report.kept[fd] = same(now, before[fd]);
        report.closeOnExec[fd] = (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
    }
    if (report.portFd >= 0 &&
        ::pread(report.portFd, report.portAfter, sizeof report.portAfter - 1, 0) < 0)
        report.portAfter[0] = '\0';
    report.ran = true;
    return report;
}

} // namespace

class StandardStreamsTest : public QObject {
    Q_OBJECT

private slots:
    void closedStreamGetsNoPort_data();
    void closedStreamGetsNoPort();
};

void StandardStreamsTest::closedStreamGetsNoPort_data() {
    QTest::addColumn<unsigned>("closedMask"); // bit n: descriptor n closed at the start
    QTest::newRow("stdin closed") << 1u;
    QTest::newRow("stdout closed") << 2u;
    QTest::newRow("stderr closed") << 4u;
    QTest::newRow("stdout and stderr closed") << 6u;
    QTest::newRow("all three closed") << 7u;
    QTest::newRow("none closed") << 0u;
}

void StandardStreamsTest::closedStreamGetsNoPort() {
    QFETCH(unsigned, closedMask);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A regular file stands in for /dev/parport0: the test opens no device.
    const std::string port = dir.filePath("parport0").toStdString();
    QFile standIn(QString::fromStdString(port));
    QVERIFY(standIn.open(QIODevice::WriteOnly));
    standIn.write(RegisterBytes);
    standIn.close();
    const std::string output = dir.filePath("output").toStdString();

    std::fflush(nullptr); // the child flushes its streams, which must hold nothing of ours
    const Report r =
        reportFromChild<Report>([&] { return startWithClosed(closedMask, port, output); });

    QVERIFY(r.ran);
    QCOMPARE(QByteArray(r.portAfter), QByteArray(RegisterBytes)); // nothing written into it
    QCOMPARE(r.readFromStdin, ssize_t{0});                        // nothing read from it
    QVERIFY2(r.portFd > 2, qPrintable(QString::number(r.portFd)));
    for (int fd = 0; fd < Streams; ++fd) {
        const bool closed = (closedMask & (1u << fd)) != 0;
        QVERIFY2(closed ? r.onNull[fd] : r.kept[fd], qPrintable(QString::number(fd)));
        QVERIFY(!r.closeOnExec[fd]);
    }
}

QTEST_GUILESS_MAIN(StandardStreamsTest)
#include "tst_standard_streams.moc"
