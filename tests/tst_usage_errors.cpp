/*
 * Runs lptctl's command-line entry inside the test process on faulty command lines and compares
 * the exit status, both output streams and the port request with what a usage error should give.
 * The data rows hold a command line, the middle of the expected message and the command whose help
 * is named; runLptctlWith() turns the line into arguments and collects an Answer. A second table
 * skips the command line and throws CLI11's parse errors straight at describeParseError(). Both
 * paths also check that no stray Latin words reach the user, the first one after taking out quoted
 * words and lptctl's own names.
 */
#include "environment.h"
#include "fake_timing.h"
#include "lptctl.h"
#include "usage_error.h"

#include <CLI/CLI.hpp>
#include <QRegularExpression>
#include <QTest>
#include <functional>
#include <sstream>

namespace {

// One run's result. The status and the two texts are filled in after runLptctl() returns, while
// portTaken is set during the run by the callback that hands out ports.
struct Answer {
    int status = -1;
    std::string out;
    std::string err;
    bool portTaken = false;
};

// lptctl with a port it must never ask for: a usage error is found before the port is taken.
Answer runLptctlWith(const QString& line) {
    FakeTiming timing;
    // Nothing raises this flag, so a run ends by its own decision and not because it was stopped.
    std::atomic<bool> stop{false};
    std::ostringstream out;
    std::ostringstream err;
    Answer answer;
    // The members are filled by position, so their order here has to follow the struct. The first
    // callback captures answer by reference: it notes the request and returns a null port with the
    // problem NoPort, so a line that slips through the checks still opens no device and shows up
    // as portTaken.
    CliEnvironment env{[&](unsigned) {
                           answer.portTaken = true;
                           return AcquiredPort{nullptr, {PortProblem::NoPort}};
                       },
                       [] { return true; },
                       timing,
                       stop,
                       out,
                       err,
                       {}};
    // The program's name goes first, as in argv. An empty line therefore still gives one argument,
    // which is what the row "nothing at all" runs with.
    std::vector<std::string> args{"lptctl"};
    // Splitting at spaces knows no quoting, so a row can't hold an argument with a space in it.
    // Empty parts are dropped, so doubled spaces add no empty arguments.
    for (const QString& word : line.split(' ', Qt::SkipEmptyParts))
        args.push_back(word.toStdString());
    answer.status = runLptctl(args, env);
    answer.out = out.str();
    answer.err = err.str();
    return answer;
}

// What is left of a message once the words quoted from the command line and the names lptctl
// itself takes (commands, options, lines, units, formats) are taken out: Russian, or nothing.
QString withoutNames(QString message) {
    // Quoted text is the user's own and may be in Latin letters. It goes first, whole, so that the
    // pattern for names sees only lptctl's wording.
    static const QRegularExpression quoted("«[^»]*»");
    // The look-arounds let a name go only as a whole word: "data" is removed from "data 5", but
    // "database" stays and its Latin letters fail the check. A new command, unit or format that
    // messages mention without quotes has to be added here.
    static const QRegularExpression names(
        "(?<![\\w-])(--?[a-z]+|lptctl|read|set|watch|pulse|run|ports|doctor|data|control|"
        "(Data|Control|Status)\\d?|\\d*(us|ms|s)|/dev/parportN|0x378|LPT(n|\\d…LPT\\d)|N|T|sim|"
        "text|csv|jsonl|vcd)(?![\\w-])");
    // The parameter is a copy, so the caller's message stays whole for the failure report.
    return message.remove(quoted).remove(names);
}

// A failed QVERIFY2 leaves only this helper, not the test that called it. The failure is still
// recorded, but statements after the call would run, so it belongs at the end of a test.
void verifyRussian(const QString& message) {
    static const QRegularExpression latin("[A-Za-z]");
    QVERIFY2(!withoutNames(message).contains(latin), qPrintable(message));
}

} // namespace

// QTest keeps column values by metatype, so the type of the "refusal" column is declared to Qt.
// The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(std::function<void()>)

class TestUsageErrors : public QObject {
    Q_OBJECT

private slots:
    // QTest pairs a test with its rows by the _data suffix, so the two have to be renamed
    // together.
    void usageErrors_data();
    void usageErrors();
    void helpWinsOverAFault();
    void parserRefusalsInRussian_data();
    void parserRefusalsInRussian();
};

void TestUsageErrors::usageErrors_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("message"); // after "lptctl: ", before " Ничего не записано."
    QTest::addColumn<QString>("help"); // whose --help the last line names

    // A QString and not a plain literal, so that the rows can join it with +, which binds tighter
    // than the << around it.
    const QString time = "время: целое число с единицей us, ms или s";
    // An option without its value (CLI11: ArgumentMismatch, "1 required T missing").
    QTest::newRow("an option's value missing at the end")
        << "watch --interval"
        << "после --interval не хватает значения (" + time + ")."
        << "lptctl watch";
    // The next option must not be swallowed as the missing value: the message is the same as at
    // the end of the line, and csv goes unmentioned.
    QTest::newRow("an option's value missing before another option")
        << "watch --interval --format csv"
        << "после --interval не хватает значения (" + time + ")."
        << "lptctl watch";
    QTest::newRow("the port's value missing")
        << "--port"
        << "после --port не хватает значения (N, /dev/parportN, АДРЕС, LPTn или sim)."
        << "lptctl";
    // --port belongs to lptctl itself, so the help named is the general one even when the option
    // stands after a command.
    QTest::newRow("the port's value missing after the command")
        << "read --port"
        << "после --port не хватает значения (N, /dev/parportN, АДРЕС, LPTn или sim)."
        << "lptctl";
    QTest::newRow("a count's value missing") << "pulse Data0 --high 1ms --low 1ms --count"
                                             << "после --count не хватает значения (число)."
                                             << "lptctl pulse";
    // The choice depends on the command: run offers jsonl and text here, while watch lists four
    // formats and templates in the row "a bad format".
    QTest::newRow("a format's value missing")
        << "run --format"
        << "после --format не хватает значения (jsonl или text)."
        << "lptctl run";
    QTest::newRow("a file's value missing") << "run --vcd"
                                            << "после --vcd не хватает значения (путь к файлу)."
                                            << "lptctl run";
    // An option given twice (ArgumentMismatch, "At Most 1 required but received 2").
    QTest::newRow("an option twice") << "pulse Data0 --high 1ms --high 2ms --low 1ms"
                                     << "--high указан больше одного раза: значение нужно одно."
                                     << "lptctl pulse";
    // One --port before the command and one after it count as the same option given twice.
    QTest::newRow("the port twice") << "--port sim read --port 1"
                                    << "--port указан больше одного раза: значение нужно одно."
                                    << "lptctl";
    // A flag given a value (ArgumentMismatch, "was given a disallowed flag override").
    QTest::newRow("a flag with a value") << "read --json=1"
                                         << "«--json=1» — флаг без значения: просто --json."
                                         << "lptctl read";
    // Unknown options (ExtrasError, "The following argument was not expected").
    QTest::newRow("an unknown option, a near one")
        << "read --jsn"
        << "«--jsn» — неизвестный параметр команды read. Может быть, «--json»?"
        << "lptctl read";
    // The near match ignores case, and since the option takes a value, the word after it is
    // carried into the suggestion: csv gives "--format csv". For a flag such as --json the
    // suggestion is the bare name.
    QTest::newRow("an unknown option in capitals")
        << "watch --FORMAT csv"
        << "«--FORMAT» — неизвестный параметр команды watch. Может быть, «--format csv»?"
        << "lptctl watch";
    QTest::newRow("a short option for a long one")
        << "-p sim read"
        << "«-p» — неизвестный параметр lptctl. Может быть, «--port sim»?"
        << "lptctl";
    // The word is quoted whole, not split into the short options p, o, r and t.
    QTest::newRow("a long option with one dash")
        << "read -port sim"
        << "«-port» — неизвестный параметр команды read. Может быть, «--port sim»?"
        << "lptctl read";
    // Two of run's options start with this letter. With two candidates the suggestion names both
    // and leaves the value out.
    QTest::newRow("a short option of two long ones")
        << "run -i /tmp/lpt"
        << "«-i» — неизвестный параметр команды run. Может быть, «--interval» или «--input»?"
        << "lptctl run";
    QTest::newRow("an unknown option, none near") << "-x read"
                                                  << "«-x» — неизвестный параметр lptctl."
                                                  << "lptctl";
    QTest::newRow("another command's option")
        << "read --hold"
        << "«--hold» — неизвестный параметр команды read. Такой параметр есть у set."
        << "lptctl read";
    QTest::newRow("two other commands' option")
        << "set --interval 1ms data 1"
        << "«--interval» — неизвестный параметр команды set. Такой параметр есть у watch и run."
        << "lptctl set";
    // The option is known but misplaced, so the help named is that of read, the command it belongs
    // to.
    QTest::newRow("a command's option before the command")
        << "--json read"
        << "«--json» — параметр команды read: он ставится после неё (lptctl read --json)."
        << "lptctl read";
    // Words without a place (ExtrasError), in the order given.
    QTest::newRow("a word read does not take") << "read extra"
                                               << "лишнее слово для команды read: «extra»."
                                               << "lptctl read";
    // --json is read's own option and isn't counted among the extra words. The others keep the
    // order typed, b before a, and aren't sorted.
    QTest::newRow("words in their order") << "read b a --json c"
                                          << "лишние слова для команды read: «b» «a» «c»."
                                          << "lptctl read";
    QTest::newRow("a second line for pulse") << "pulse Data0 Data1 --high 1ms --low 1ms"
                                             << "лишнее слово для команды pulse: «Data1»."
                                             << "lptctl pulse";
    // After a bare -- even a word with dashes is a plain word, so this is an extra word and not an
    // unknown or misplaced option.
    QTest::newRow("a word after the end of options") << "ports -- --json"
                                                     << "лишнее слово для команды ports: «--json»."
                                                     << "lptctl ports";
    // Only the second command is reported, not the words after it, and the help stays with the
    // first command.
    QTest::newRow("a second command")
        << "read set data 1"
        << "«set» — вторая команда: lptctl выполняет одну за раз (здесь уже read)."
        << "lptctl read";
    // Missing arguments (RequiredError, "… is required", "A subcommand").
    QTest::newRow("no command")
        << "--port sim"
        << "не указана команда (read, set, watch, pulse, run, ports, doctor)."
        << "lptctl";
    QTest::newRow("nothing at all")
        << ""
        << "не указана команда (read, set, watch, pulse, run, ports, doctor)."
        << "lptctl";
    QTest::newRow("a wrong command") << "raed"
                                     << "«raed» — нет такой команды (read, set, watch, pulse, run, "
                                        "ports, doctor). Может быть, read?"
                                     << "lptctl";
    // The 1 is the value of --port, so show is the first word in the command's place. The --json
    // after it isn't reported as well.
    QTest::newRow("a wrong command after the port, none near")
        << "--port 1 show --json"
        << "«show» — нет такой команды (read, set, watch, pulse, run, ports, doctor)."
        << "lptctl";
    QTest::newRow("set without values")
        << "set"
        << "команде set не хватает «ЗНАЧЕНИЯ» — data ЗНАЧЕНИЕ | control ЗНАЧЕНИЕ | ЛИНИЯ=0|1 …"
        << "lptctl set";
    QTest::newRow("pulse without its line")
        << "pulse --high 1ms --low 1ms"
        << "команде pulse не хватает «ЛИНИЯ» — линия вывода: Data0…Data7 или Control0…Control3."
        << "lptctl pulse";
    QTest::newRow("pulse without --high")
        << "pulse Data0 --low 1ms"
        << "команде pulse не хватает «--high T» — время высокого уровня (0 — без паузы)."
        << "lptctl pulse";
    // set's words.
    QTest::newRow("set data without its value") << "set data"
                                                << "после «data» не хватает значения (0–255)."
                                                << "lptctl set";
    // The range follows the register's width: Control0…Control3 are four lines, so 0–15, against
    // 0–255 for the eight lines Data0…Data7.
    QTest::newRow("set control without its value") << "set --hold control"
                                                   << "после «control» не хватает значения (0–15)."
                                                   << "lptctl set";
    QTest::newRow("set data, then control")
        << "set data 5 control 3"
        << "«control» — лишнее после «data 5»: регистр целиком задаётся один, без других слов; "
           "несколько линий — ЛИНИЯ=0|1 … (например, Data0=1 Control1=1)."
        << "lptctl set";
    QTest::newRow("set data=5") << "set data=5"
                                << "«data=5» — регистр целиком задаётся через пробел: «data 5»."
                                << "lptctl set";
    // The suggestion is in the form set accepts, so the capital letter is lowered as well:
    // Control=3 becomes "control 3".
    QTest::newRow("set Control=3")
        << "set Control=3"
        << "«Control=3» — регистр целиком задаётся через пробел: «control 3»."
        << "lptctl set";
    QTest::newRow("set a line without its level")
        << "set Data0=1 Data3"
        << "«Data3» — не хватает уровня: Data3=0 или Data3=1."
        << "lptctl set";
    QTest::newRow("set a register among lines")
        << "set Data0=1 data 5"
        << "«data» среди линий: регистр целиком задаётся один, «data ЗНАЧЕНИЕ»; с линиями — "
           "только ЛИНИЯ=0|1."
        << "lptctl set";
    // A time needs its unit, except 0.
    QTest::newRow("a duration without unit")
        << "watch --duration 10"
        << "«10» — время для --duration без единицы: 10us, 10ms или 10s?"
        << "lptctl watch";
    QTest::newRow("an interval without unit")
        << "watch --interval 5"
        << "«5» — время для --interval без единицы: 5us, 5ms или 5s?"
        << "lptctl watch";
    // The 0 for --low passes without a unit, so the only complaint is about the 20.
    QTest::newRow("a high time without unit")
        << "pulse Data0 --high 20 --low 0"
        << "«20» — время для --high без единицы: 20us, 20ms или 20s?"
        << "lptctl pulse";
    QTest::newRow("run's interval without unit")
        << "run --watch --interval 2"
        << "«2» — время для --interval без единицы: 2us, 2ms или 2s?"
        << "lptctl run";
    // A lone 0 needs no unit, yet it is refused here because a duration must be above zero. For
    // pulse's --high and --low a 0 is a valid time.
    QTest::newRow("a duration of 0") << "watch --duration 0"
                                     << "«0» — не время для --duration (целое число больше нуля "
                                        "с единицей us, ms или s)."
                                     << "lptctl watch";
    // Values the verbs check.
    QTest::newRow("a bad port") << "--port abc read"
                                << "«abc» — не порт (номер N, /dev/parportN, адрес вроде "
                                   "0x378, LPT1…LPT4 или sim)."
                                << "lptctl";
    QTest::newRow("a bad format")
        << "watch --format xml"
        << "«xml» — неизвестный формат (text, csv, jsonl, vcd или шаблон с полями %, например "
           "«%S %l %E»)."
        << "lptctl watch";
    QTest::newRow("ports with a port") << "ports --port sim"
                                       << "«ports» показывает все порты и не принимает --port."
                                       << "lptctl ports";
}

// Every usage error says what is wrong with which word, in Russian, touches no port, and names
// the help that explains it.
void TestUsageErrors::usageErrors() {
    QFETCH(QString, args);
    QFETCH(QString, message);
    QFETCH(QString, help);

    const Answer answer = runLptctlWith(args);
    QCOMPARE(answer.status, exit_status::BadUsage);
    // The whole text is compared, line ends included, so a second complaint or a leftover line
    // from the parser fails the row.
    QCOMPARE(QString::fromStdString(answer.err),
             "lptctl: " + message + " Ничего не записано.\nСправка: " + help + " --help\n");
    QCOMPARE(answer.out, std::string());
    QVERIFY(!answer.portTaken);
    // It is enough to check the expected text: the comparison above has already shown that lptctl
    // printed just that.
    verifyRussian(message);
}

void TestUsageErrors::helpWinsOverAFault() {
    // Three kinds of fault: an unknown option, a misplaced short one before the command, and a
    // value refused for its missing unit. Help is asked for in both its long and short form, after
    // the fault each time.
    for (const char* line : {"read --jsn --help", "-p sim read -h", "watch --duration 10 --help"}) {
        const Answer answer = runLptctlWith(line);
        QCOMPARE(answer.status, exit_status::Ok);
        // The loop has no data rows to name a failure, so the command line serves as the message.
        QVERIFY2(QString::fromStdString(answer.out).contains("Использование: lptctl "), line);
        QCOMPARE(answer.err, std::string());
    }
}

// The rows hold functions that throw, not the exceptions themselves: a column has one type, and
// throwing inside the function keeps the exact CLI11 class. What a row throws must derive from
// CLI::ParseError, or the test's catch misses it.
void TestUsageErrors::parserRefusalsInRussian_data() {
    QTest::addColumn<std::function<void()>>("refusal");

    using F = std::function<void()>;
    // The wrapping in F is needed because every lambda has a type of its own, while QTest wants
    // the column's exact type.
    QTest::newRow("required") << F([] { throw CLI::RequiredError("--high"); });
    QTest::newRow("a subcommand required") << F([] { throw CLI::RequiredError::Subcommand(1); });
    QTest::newRow("one of options required")
        << F([] { throw CLI::RequiredError::Option(1, 1, 0, "--a, --b"); });
    QTest::newRow("value missing")
        << F([] { throw CLI::ArgumentMismatch::TypedAtLeast("--interval", 1, "T"); });
    QTest::newRow("too many values")
        << F([] { throw CLI::ArgumentMismatch::AtMost("--high", 1, 2); });
    QTest::newRow("flag override")
        << F([] { throw CLI::ArgumentMismatch::FlagOverride("--json"); });
    QTest::newRow("extras") << F([] { throw CLI::ExtrasError({"b", "a"}); });
    QTest::newRow("extras of a command") << F([] { throw CLI::ExtrasError("read", {"x"}); });
    QTest::newRow("conversion") << F([] { throw CLI::ConversionError("x", "--count"); });
    QTest::newRow("flag conversion") << F([] { throw CLI::ConversionError::TrueFalse("--json"); });
    QTest::newRow("too many flag inputs")
        << F([] { throw CLI::ConversionError::TooManyInputsFlag("--json"); });
    QTest::newRow("validation") << F([] { throw CLI::ValidationError("--count", "too big"); });
    QTest::newRow("excludes") << F([] { throw CLI::ExcludesError("--a", "--b"); });
    QTest::newRow("requires") << F([] { throw CLI::RequiresError("--a", "--b"); });
    QTest::newRow("invalid") << F([] { throw CLI::InvalidError("ЗНАЧЕНИЯ"); });
    QTest::newRow("file") << F([] { throw CLI::FileError::Missing("lptctl.ini"); });
    QTest::newRow("config") << F([] { throw CLI::ConfigError::Extras("x"); });
    QTest::newRow("runtime") << F([] { throw CLI::RuntimeError(); });
    QTest::newRow("horrible") << F([] { throw CLI::HorribleError("x"); });
}

// Whatever CLI11 refuses that the check let through is said in Russian, without CLI11's words.
void TestUsageErrors::parserRefusalsInRussian() {
    QFETCH(std::function<void()>, refusal);

    // The app parses nothing, so no command counts as given. That is why the help expected below
    // is plain "lptctl" for every row, even for the one whose error names read.
    CLI::App app{"", "lptctl"};
    app.add_subcommand("read", "");
    try {
        refusal();
        // Reached only if the row's function returns without throwing, which would otherwise let
        // the row pass with nothing checked.
        QFAIL("no refusal");
    } catch (const CLI::ParseError& error) {
        const UsageError said = describeParseError(app, error);
        // Stricter than verifyRussian(): names aren't taken out first, so even an option such as
        // --high, quoted or not, fails the row if it is repeated from the exception.
        static const QRegularExpression latin("[A-Za-z]");
        QVERIFY2(!QString::fromStdString(said.message).contains(latin), said.message.c_str());
        QVERIFY(QString::fromStdString(said.message).startsWith("ошибка в аргументах: "));
        QCOMPARE(said.help, std::string("lptctl"));
    }
}

// The generated main sets up no GUI, so the test needs no display. The moc output is included
// after it because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestUsageErrors)
#include "tst_usage_errors.moc"
