/*
 * Checks when a RecordWriter gets its pushed records out. Each test hands the writer the write end
 * of a pipe, pushes newline-ended records and polls the read end until the expected text is there.
 * The stamps are made up, counted from a fixed Start, so a record's age does not depend on how
 * fast the test runs. The pipe is declared before the writer, so it is destroyed after it and the
 * descriptors outlive the writer.
 */
#include "record_writer.h"

#include <QTest>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = RecordWriter::Clock;

namespace {

constexpr Clock::time_point Start{1000s};

// The read end of a pipe the writer writes into, read without blocking.
class PipeOutput {
public:
    PipeOutput() {
        QVERIFY(::pipe2(m_fds.data(), O_CLOEXEC) == 0);
        // Only the read end: the write end stays open in this process, so a blocking read of an
        // empty pipe would never return.
        QVERIFY(::fcntl(m_fds[0], F_SETFL, O_NONBLOCK) == 0);
    }
    ~PipeOutput() {
        for (int fd : m_fds)
            if (fd >= 0)
                ::close(fd);
    }
    // A copy would close the same descriptors a second time.
    PipeOutput(const PipeOutput&) = delete;
    PipeOutput& operator=(const PipeOutput&) = delete;

    int writeEnd() const { return m_fds[1]; }
    // What has come so far.
    const std::string& text() {
        std::array<char, 4096> chunk{};
        // Ends at the first read that brings nothing. The text is kept between calls because
        // QTRY_COMPARE asks again and again: "one\n" now and "two\n" later still add up to both.
        for (ssize_t got; (got = ::read(m_fds[0], chunk.data(), chunk.size())) > 0;)
            m_text.append(chunk.data(), static_cast<std::size_t>(got));
        return m_text;
    }

private:
    // -1 marks an end that was never opened; the destructor passes it over.
    std::array<int, 2> m_fds{-1, -1};
    std::string m_text;
};

Stamp at(Clock::duration since) {
    return {Start + since, {}};
}

} // namespace

class TstRecordWriter : public QObject {
    Q_OBJECT
private slots:
    void promptLetsTheWriterWrite_data();
    void promptLetsTheWriterWrite();
    void manyOrOldRecordsWakeTheWriter_data();
    void manyOrOldRecordsWakeTheWriter();
    void dueOnlyOnceOld();
};

void TstRecordWriter::promptLetsTheWriterWrite_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("prompt") << "prompt";
    QTest::newRow("before a long wait") << "long wait";
    QTest::newRow("before waiting for input") << "input";
    QTest::newRow("the banner's wait") << "written";
}

// A record pushed to a sleeping writer comes out once the port's thread has time for it.
void TstRecordWriter::promptLetsTheWriterWrite() {
    QFETCH(QString, how);
    PipeOutput output;
    RecordWriter writer(nullptr, output.writeEnd(), {}, {});
    writer.push("one\n", at(0ms));
    writer.push("two\n", at(1ms));
    if (how == "prompt")
        writer.prompt();
    else if (how == "long wait")
        writer.promptBefore(Start + 10ms, Start + 1ms);
    else if (how == "input")
        writer.promptBefore(Clock::time_point::max(), Start + 1ms);
    else
        writer.waitUntilWritten();
    // Compared while the writer still exists, so nothing its destructor may do can make this pass.
    QTRY_COMPARE(output.text(), std::string("one\ntwo\n"));
}

void TstRecordWriter::manyOrOldRecordsWakeTheWriter_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("apartUs");
    const int few = static_cast<int>(RecordWriter::PromptRecords) - 1;
    const auto after =
        std::chrono::duration_cast<std::chrono::microseconds>(RecordWriter::PromptAfter);
    QTest::newRow("as many as PromptRecords")
        << static_cast<int>(RecordWriter::PromptRecords) << 8 << 1;
    // Four records of a quarter each reach PromptBytes exactly, provided it divides by 4.
    QTest::newRow("as many bytes as PromptBytes")
        << 4 << static_cast<int>(RecordWriter::PromptBytes / 4) << 1;
    // The second record's stamp lies exactly PromptAfter after the first one's: the limit is just
    // reached, not passed.
    QTest::newRow("the last PromptAfter after the first")
        << 2 << 8 << static_cast<int>(after.count());
    QTest::newRow("fewer, but the last late")
        << few << 8 << static_cast<int>(after.count() / few + 1);
}

// A run that never waits (codes back to back) gets its records out all the same.
void TstRecordWriter::manyOrOldRecordsWakeTheWriter() {
    QFETCH(int, records);
    QFETCH(int, bytes);
    QFETCH(int, apartUs);
    PipeOutput output;
    RecordWriter writer(nullptr, output.writeEnd(), {}, {});
    // The writer reaches its sleep before the records come.
    writer.waitUntilWritten();
    std::string expected;
    for (int i = 0; i < records; ++i) {
        // The newline counts towards the size: 8 bytes are seven letters and "\n". The letter
        // changes with each record, so swapped neighbours would show.
        std::string record(static_cast<std::size_t>(bytes - 1), static_cast<char>('a' + i % 26));
        record += '\n';
        expected += record;
        // No prompt follows these pushes: push() itself has to wake the writer.
        writer.push(record, at(std::chrono::microseconds{i * apartUs}));
    }
    // Sizes first: this waits until everything has come, and a failure prints two numbers instead
    // of long texts.
    QTRY_COMPARE(output.text().size(), expected.size());
    QCOMPARE(output.text(), expected);
}

void TstRecordWriter::dueOnlyOnceOld() {
    PipeOutput output;
    RecordWriter writer(nullptr, output.writeEnd(), {}, {});
    writer.waitUntilWritten();
    // Stamped at Start, so it is exactly PromptAfter old at the second time given below, and is
    // expected out despite the short wait.
    writer.push("late\n", at(0ms));
    // A short wait ahead: the wake-up would cost more than it may.
    writer.promptBefore(Start + 50us, Start + RecordWriter::PromptAfter);
    QTRY_COMPARE(output.text(), std::string("late\n"));
}

QTEST_GUILESS_MAIN(TstRecordWriter)
#include "tst_record_writer.moc"
