/*
 * Keeps the Russian wording of the command line tool as compile-time string views over literals,
 * so using a text allocates nothing and its bytes live as long as the program. Whole messages
 * stand beside fragments meant to be joined. A {} marks a value the caller fills in by position,
 * so the number and order of the marks are a contract with the code that formats them, and
 * rewording must not swap them. The long help texts also repeat limits, defaults and exit codes as
 * plain words, which have to change together with the behaviour they describe.
 */
#pragma once

// The texts lptctl shows, in UTF-8.

#include <string_view>

namespace cli_texts {

// lptctl: the program, its options, what it says about the port and its own failures

inline constexpr std::string_view Description =
    "lptctl — линии параллельного порта из командной строки: чтение, установка, наблюдение за "
    "входами, импульсы на выходе, сценарии из других программ, список портов и проверка "
    "доступа к порту.";
// The exit code table is what scripts rely on, so a new or changed exit status has to be entered
// here as well; code 10, for example, is the one for a port that stopped answering. The Status
// range follows from the five weights: 1 + 2 + 4 + 8 + 16 = 31. The line breaks are part of the
// literal, so the wrapping and the indents under the codes are kept by hand.
inline constexpr std::string_view Footer =
    "Линии: Data0…Data7 (контакты 2–9), Control0…Control3 (1, 14, 16, 17),\n"
    "Status0…Status4 (15, 13, 12, 10, 11). Уровни логические, как в окне lptpanel:\n"
    "1 = высокий уровень на контакте. Значение Status — 0…31 (Status0 = 1 … Status4 = 16).\n"
    "Числа: десятичные, $FF или 0xFF; --count и номер порта — только десятичные.\n"
    "Времена: целое число с единицей us, ms или s; без единицы — только 0: у --interval,\n"
    "--high и --low это «без паузы», следующее обращение сразу за предыдущим.\n"
    "Сроки выдерживаются точно: сон почти до срока, остаток — ожидание по часам.\n"
    "Через ppdev каждый захват порта, в том числе командой «read», ставит линии Control\n"
    "в низкий уровень; линии Data не меняются (подробнее: lptctl set --help).\n"
    "Порт не открывается — lptctl doctor: все проверки по порядку, первая причина и\n"
    "как её исправить.\n"
    "\n"
    "Коды завершения:\n"
    "  0  успех (в том числе остановка по Ctrl-C, SIGTERM, SIGHUP или закрытому выводу:\n"
    "     читатель ушёл, например «| head -1»; это замечается и тогда, когда вывода нет)\n"
    "  1  не удалось записать вывод (диск заполнен; причина в stderr сразу), записи вывода\n"
    "     потеряны (читатель не успевал), не удалось снова открыть канал --input\n"
    "     или отказаться от привилегий\n"
    "  2  неверная команда, параметр или значение (и адрес или LPTn без порта); в порт\n"
    "     ничего не записано\n"
    "  3  параллельный порт не найден (у doctor также: регистры отвечают не как у порта)\n"
    "  4  нет прав на устройство порта (группа lp)\n"
    "  5  порт занят другой копией lptpanel или lptctl\n"
    "  6  порт занят другой программой\n"
    "  7  прямой доступ к портам запрещён (нужно CAP_SYS_RAWIO)\n"
    "  8  прямой доступ к портам запрещён заблокированным ядром (lockdown, Secure Boot)\n"
    "  9  порты 0x378–0x37A заняты драйвером ядра (parport_pc), а ppdev не загружен\n"
    "  10  порт перестал отвечать (адаптер отключён, драйвер выгружен, ошибка ввода-вывода)\n"
    "  11  USB-адаптер принтера (/dev/usb/lp…): не параллельный порт для линий\n"
    "  12  устройство порта есть, но обращение к нему при захвате не удалось\n"
    "  13  нет ppdev, а замка прямого доступа /run/lptpanel/0x378.lock нет или он непригоден";
inline constexpr std::string_view HelpOption = "показать эту справку";
inline constexpr std::string_view VersionOption = "показать версию";
// The size of a bare decimal decides its meaning: 0 is a port number, while 53264 is 256 or more
// and so a base address, the same as 0xD010. The LPT rules are given again in PortsFooter, and the
// two must agree.
inline constexpr std::string_view PortOption =
    "порт: номер N, устройство /dev/parportN, базовый адрес (0x378, 378h, 0xD010 или "
    "десятичный от 256: 53264), LPT1…LPT4 или sim — имитация порта с петлевой заглушкой демо, "
    "без оборудования и прав (по умолчанию 0, первый порт). LPT1 — порт по адресу 0x378, а "
    "если его нет, первый порт; LPT2 и LPT3 — порты по адресам 0x278 и 0x3BC; остальные имена "
    "получают остальные порты по порядку номеров";
// Stands for the value in the help, so it lists the forms without spaces and in short; PortOption
// holds the explanation of each form.
inline constexpr std::string_view PortValue = "N|/dev/parportN|АДРЕС|LPTn|sim";
// The seven command names are spelled out here and again in UnknownCommand; a new command has to
// be added to both.
inline constexpr std::string_view NoCommand =
    "не указана команда (read, set, watch, pulse, run, ports, doctor).";
inline constexpr std::string_view UnknownCommand =
    "«{}» — нет такой команды (read, set, watch, pulse, run, ports, doctor).";
// The command covers all ports, so a chosen port would have no meaning and is refused instead of
// being ignored.
inline constexpr std::string_view PortsTakeNoPort =
    "«ports» показывает все порты и не принимает --port.";
// Ends with a space, so a message can follow it directly.
inline constexpr std::string_view Prefix = "lptctl: ";
// Starts with a space because it is added after a message that already ends with a period. It is a
// promise about the port, so it fits only where no register was written before the failure.
inline constexpr std::string_view NothingWritten = " Ничего не записано.";
inline constexpr std::string_view SeeHelp = "Справка: {} --help";

// lptctl: what is wrong with the words of a command line

inline constexpr std::string_view OfCommand = "команды {}";
inline constexpr std::string_view UnknownOption = "«{}» — неизвестный параметр {}.";
// Like OptionElsewhere below, it begins with a space and is a sentence of its own, so it can be
// added after UnknownOption or left out without touching that text.
inline constexpr std::string_view DidYouMean = " Может быть, {}?";
inline constexpr std::string_view OptionElsewhere = " Такой параметр есть у {}.";
// Four marks with the last two in reverse order: option, command, then command, option. With
// --interval and watch the hint reads (lptctl watch --interval), which is the order the user
// should type.
inline constexpr std::string_view OptionBeforeCommand =
    "«{}» — параметр команды {}: он ставится после неё (lptctl {} {}).";
// Carries its own spaces on both sides, as And does, so list items are joined without adding any.
inline constexpr std::string_view Or = " или ";
inline constexpr std::string_view And = " и ";
// The first mark takes the word as typed and the second the bare flag: «--json=1» is answered with
// --json.
inline constexpr std::string_view FlagValue = "«{}» — флаг без значения: просто {}.";
// The parentheses take a description of the value wanted, such as TimeValue or NumberValue below;
// those are therefore noun phrases with no capital and no period.
inline constexpr std::string_view MissingValue = "после {} не хватает значения ({}).";
inline constexpr std::string_view RepeatedOption =
    "{} указан больше одного раза: значение нужно одно.";
inline constexpr std::string_view TimeValue = "время: целое число с единицей us, ms или s";
inline constexpr std::string_view NumberValue = "число";
inline constexpr std::string_view FifoValue = "путь к именованному каналу";
inline constexpr std::string_view FileValue = "путь к файлу";
// Three marks: the command, the name of the argument, and its description. The description closes
// the sentence and no period follows it here.
inline constexpr std::string_view MissingArgument = "команде {} не хватает «{}» — {}";
// Singular and plural are separate texts because the Russian adjective and noun both change; the
// caller picks one by the number of words it lists in the second mark.
inline constexpr std::string_view ExtraWord = "лишнее слово для команды {}: {}.";
inline constexpr std::string_view ExtraWords = "лишние слова для команды {}: {}.";
// The first mark is the word just met, the second the command already taken: for "read set" they
// are set and read.
inline constexpr std::string_view SecondCommand =
    "«{}» — вторая команда: lptctl выполняет одну за раз (здесь уже {}).";
// What CLI11 refused when the words themselves looked right.
inline constexpr std::string_view ParserRefused = "ошибка в аргументах: {}.";
inline constexpr std::string_view RefusedMissing = "не хватает обязательного аргумента";
inline constexpr std::string_view RefusedCount = "неверное число значений у параметра";
inline constexpr std::string_view RefusedExtras = "лишние аргументы";
inline constexpr std::string_view RefusedValue = "значение не подходит параметру";
inline constexpr std::string_view RefusedTogether = "эти параметры нельзя указывать вместе";
inline constexpr std::string_view RefusedAlone = "параметру нужен другой параметр";
inline constexpr std::string_view RefusedOther = "командная строка не разобрана";
// Tells of a stop, not a warning: the work does not go on with privileges that could not be given
// up. The help lists this case under exit code 1.
inline constexpr std::string_view PrivilegesKept =
    "не удалось отказаться от привилегий; работа прекращена.";
// Used when there is no reason to name; OutputFailedBecause has a mark for the reason and puts the
// period after it, so the reason should come without one.
inline constexpr std::string_view OutputFailed = "не удалось записать вывод.";
inline constexpr std::string_view OutputFailedBecause = "не удалось записать вывод: {}.";
// The wording for exit code 10. It names several causes because a failed access alone does not
// tell an unplugged adapter from an unloaded driver or an I/O error.
inline constexpr std::string_view StoppedAnswering =
    "порт перестал отвечать (адаптер отключён, драйвер выгружен или ошибка ввода-вывода), "
    "команда прервана. Следующая команда lptctl захватит порт заново.";
// A notice, not a failure: the command continues with ordinary scheduling, so timing may be worse
// but the exit code need not change. The mark takes the reason for the refusal.
inline constexpr std::string_view NoRealtime =
    "режим реального времени не получен: {}. Разрешить: в /etc/security/limits.d/realtime.conf "
    "строки «@realtime - rtprio 99» и «@realtime - memlock unlimited», пользователь в группе "
    "realtime (или CAP_SYS_NICE); работа идёт без него.";
inline constexpr std::string_view RealtimeOption =
    "реальное время: SCHED_FIFO и mlockall, если ограничения позволяют";

// Values of options and of run lines

inline constexpr std::string_view BadNumber = "«{}» — не число от 0 до {} для {}.";
inline constexpr std::string_view BadLine =
    "«{}» — нет такой линии вывода (Data0…Data7, Control0…Control3).";
// Kept apart from BadLine: here the name is a real line, but one the port reads, such as Status3,
// so calling it unknown would mislead.
inline constexpr std::string_view InputLine = "{} — линия ввода, её нельзя установить.";
inline constexpr std::string_view BadAssignment =
    "«{}» — ожидается «data ЗНАЧЕНИЕ», «control ЗНАЧЕНИЕ» или ЛИНИЯ=0|1 (например, Data3=1).";
// The second mark is the top of the register's range: 255 for data with its eight lines, 15 for
// control with its four.
inline constexpr std::string_view MissingRegisterValue = "после «{}» не хватает значения (0–{}).";
// The marks are the extra word, then the register and the value before it. For "data 5 Data0=1"
// they are Data0=1, data and 5. A whole register sets all its lines, so a line beside it would be
// set twice or leave the intent unclear.
inline constexpr std::string_view AfterRegisterValue =
    "«{}» — лишнее после «{} {}»: регистр целиком задаётся один, без других слов; несколько "
    "линий — ЛИНИЯ=0|1 … (например, Data0=1 Control1=1).";
// The mirror case of AfterRegisterValue: the lines came first and a register name followed. The
// marks are the word met and the register to use alone.
inline constexpr std::string_view RegisterAmongLines =
    "«{}» среди линий: регистр целиком задаётся один, «{} ЗНАЧЕНИЕ»; с линиями — только "
    "ЛИНИЯ=0|1.";
// Shows the corrected form: «data=5» is answered with «data 5», so the second and third marks are
// the parts on either side of the equals sign.
inline constexpr std::string_view RegisterWithEquals =
    "«{}» — регистр целиком задаётся через пробел: «{} {}».";
// The first mark repeats the word as typed; the other two both take the line name, giving Data3=0
// or Data3=1.
inline constexpr std::string_view MissingLevel = "«{}» — не хватает уровня: {}=0 или {}=1.";
// For times where zero makes no sense. BadPeriodOrZero is for options such as --interval, --high
// and --low, where 0 means no pause; choosing the wrong one would tell the user a false range.
inline constexpr std::string_view BadPeriod =
    "«{}» — не время для {} (целое число больше нуля с единицей us, ms или s).";
inline constexpr std::string_view BadPeriodOrZero =
    "«{}» — не время для {} (целое число с единицей us, ms или s; 0 — без паузы).";
// The number goes in three times after the word and the option: for --interval 5 the hint offers
// 5us, 5ms or 5s. No unit is assumed, since the guesses differ by a factor of a thousand.
inline constexpr std::string_view PeriodWithoutUnit =
    "«{}» — время для {} без единицы: {}us, {}ms или {}s?";
// The limit is 2^31 - 1, so an accepted value fits the unsigned count of PulseOptions, where 0 has
// the same meaning of running until stopped.
inline constexpr std::string_view BadCount =
    "«{}» — не число импульсов для --count (десятичное от 0 до 2147483647; 0 — до Ctrl-C).";
inline constexpr std::string_view BadPort =
    "«{}» — не порт (номер N, /dev/parportN, адрес вроде 0x378, LPT1…LPT4 или sim).";
// The pins are listed in the order of Status0 to Status4, not in numeric order: pin10 is Status3
// and pin11 is Status4. Sorting them would break the pairing with the lines.
inline constexpr std::string_view BadInputLine =
    "«{}» — нет такой линии ввода (Status0…Status4 или контакты pin15, pin13, pin12, pin10, "
    "pin11).";
inline constexpr std::string_view OutputLineNotWatched =
    "{} — линия вывода; следить можно только за линиями ввода Status0…Status4.";
// Takes the option as its second mark, unlike BadCount, which names --count in the text. Zero
// means no limit here.
inline constexpr std::string_view BadEventCount =
    "«{}» — не число событий для {} (десятичное от 0 до 2147483647; 0 — без предела).";

// read

inline constexpr std::string_view ReadCommand =
    "прочитать порт: регистр Data, линии Control и Status, значение Status";
inline constexpr std::string_view JsonOption = "вывести один объект JSON";

// set

inline constexpr std::string_view SetCommand =
    "установить выходы: «data ЗНАЧЕНИЕ» (0–255), «control ЗНАЧЕНИЕ» (0–15) или ЛИНИЯ=0|1 …";
inline constexpr std::string_view SetItems = "data ЗНАЧЕНИЕ | control ЗНАЧЕНИЕ | ЛИНИЯ=0|1 …";
inline constexpr std::string_view HoldOption =
    "удерживать порт и установленные линии до Ctrl-C или SIGTERM";
// Warns that Control levels do not last beyond the command under ppdev: after "set control 5" the
// next claim, even by "read", pulls Control0 and Control2 low again. Data levels stay. Direct
// register access behaves differently, so the last two lines limit the warning to ppdev.
inline constexpr std::string_view ControlResetNote =
    "Через ppdev каждый захват порта ставит все четыре линии Control в низкий уровень\n"
    "(восстановление ядра при захвате подняло бы контакты 1, 14 и 16), поэтому\n"
    "«set control» не переживает команду: следующий захват порта вернёт их вниз.\n"
    "Линии Data сохраняют уровни. «set --hold» удерживает порт и линии до Ctrl-C.\n"
    "При прямом доступе к регистрам (ioperm на 0x378–0x37A) ничего не сбрасывается,\n"
    "и «read» не меняет ни одной линии.";
// The values can be checked by their bits: 0xA5 is 1010 0101, so bits 0, 2, 5 and 7 are set, and 5
// is 4 + 1, so Control2 and Control0. The explanations are lined up with spaces, so editing a
// command means realigning its row.
inline constexpr std::string_view SetExamples =
    "Примеры:\n"
    "  lptctl set data 0xA5             Data0, Data2, Data5, Data7 вверх, остальные вниз\n"
    "  lptctl set Data3=1 Control0=0    одна линия вверх, другая вниз, прочие как были\n"
    "  lptctl set --hold control 5      держать Control0 и Control2 до Ctrl-C\n"
    "  lptctl --port sim set data 1     то же без оборудования, на имитации порта";
inline constexpr std::string_view Holding = "порт удерживается; Ctrl-C — отпустить.";

// watch

inline constexpr std::string_view WatchCommand =
    "следить за линиями Status: одна строка на каждое изменение, в конце итог (в stderr)";
inline constexpr std::string_view WatchLines =
    "линии ввода: Status0…Status4 или контакты pin15, pin13, pin12, pin10, pin11 (по "
    "умолчанию все пять)";
// The default of 1ms is the initial value of WatchOptions::interval; the text is separate, so both
// must be changed together.
inline constexpr std::string_view IntervalOption =
    "период опроса (по умолчанию 1ms; 0 — опрос без пауз)";
inline constexpr std::string_view FormatOption =
    "формат строк: text, csv, jsonl, vcd или шаблон с полями %, они ниже (по умолчанию text)";
inline constexpr std::string_view DurationOption = "остановиться через это время";
inline constexpr std::string_view EdgesOption =
    "какие фронты сообщать: rising (вверх), falling (вниз) или both (по умолчанию both)";
// Counts reported edges, so those dropped by --edges or by debouncing do not use up N. The initial
// record is not an edge either.
inline constexpr std::string_view NumEventsOption =
    "закончить (код 0) после N сообщённых фронтов (по умолчанию 0 — без предела)";
// Reaching the timeout counts as a normal end. Because reported edges are what matters, a line
// that keeps changing in a direction not asked for does not hold the timeout off.
inline constexpr std::string_view IdleTimeoutOption =
    "закончить (код 0), если за это время не было ни одного сообщённого фронта";
inline constexpr std::string_view DebounceOption =
    "подавление дребезга кнопок и реле: новый уровень должен продержаться это время (ниже)";
inline constexpr std::string_view EventClockOption =
    "часы поля %S шаблона: monotonic (по умолчанию) или realtime";
// Comes after the claim and the initial state, so a script can wait for it before it starts
// causing edges. It goes to stderr to keep the records on stdout readable by a program.
inline constexpr std::string_view BannerOption =
    "строка «Готово: …» в stderr, как только порт захвачен и начальное состояние выведено";
// An example for debouncing with T = 20 ms and a 1 ms interval: a new level first seen at 100 ms
// and in each later sample is reported once a sample is 20 ms or more away, at about 120 to 121
// ms, yet the record carries the time 100 ms. The output is thus later than its timestamps. In a
// template the initial state gives one row per watched line, so five rows by default.
inline constexpr std::string_view WatchFooter =
    "Первая запись — состояние линий сразу после захвата порта; затем по записи на каждый\n"
    "отсчёт, увидевший сообщаемый фронт. Фронты считаются по логическим уровням\n"
    "(rising — линия стала 1).\n"
    "\n"
    "--debounce-period T: новый уровень линии сообщается, только если его видел каждый\n"
    "отсчёт начиная с первого, увидевшего его, а последний из них отстоит от первого на T\n"
    "или больше. Фронт получает время и значение Status первого из этих отсчётов; запись\n"
    "выходит через T…T+--interval после него. Уровень короче T не сообщается совсем, как и\n"
    "уровень, не продержавшийся T к концу наблюдения.\n"
    "\n"
    "Шаблон --format — любой текст со знаком %: строка на каждый фронт (начальная запись —\n"
    "строка на каждую линию), например --format '%S %l %E'. Поля:\n"
    "  %l  линия (Status3)         %o  N в StatusN (3)         %p  контакт (10)\n"
    "  %e  фронт числом: 1 вверх, 2 вниз, 0 начальная запись\n"
    "  %E  фронт словом: rising, falling, initial\n"
    "  %v  уровень линии после фронта (0 или 1)\n"
    "  %s  значение Status (0–31), прочитанное тем же отсчётом\n"
    "  %S  время в секундах с наносекундами по часам --event-clock\n"
    "  %M  то же по монотонным часам (CLOCK_MONOTONIC, как ns в журнале run)\n"
    "  %R  то же по часам машины (секунды с 1970-01-01 UTC)\n"
    "  %U  время по часам машины, ISO 8601 в UTC, с наносекундами\n"
    "  %L  то же в местном времени, со смещением зоны\n"
    "  %b  как увиден фронт: poll (чтение порта) или irq (прерывание nAck)\n"
    "  %k  число прерываний этого фронта (больше 1 — слитые фронты; 0 у чтения)\n"
    "  %%  знак %\n"
    "\n"
    "Прерывание nAck: если у порта есть IRQ, фронты вверх Status3 (контакт 10) приходят по\n"
    "прерыванию порта, а не опросом (--no-irq — опросом): время — сразу после пробуждения,\n"
    "%k и irq=N — число прерываний (больше 1 — слитые фронты). Сразу после прерывания порт\n"
    "читается; фронты вниз и остальные линии опрашиваются, как прежде. «watch Status3\n"
    "--edges rising» между прерываниями порт не читает. Без IRQ Status3 опрашивается, и об\n"
    "этом одна строка в stderr.\n"
    "\n"
    "Коды завершения: 0 — конец по --duration, --num-events, --idle-timeout (тайм-аут — не\n"
    "ошибка), Ctrl-C, SIGTERM, SIGHUP или закрытому выводу; 1 — не удалось записать вывод;\n"
    "2 — неверный параметр; 10 — порт перестал отвечать (или его прерывание); прочие — порт\n"
    "не получен (lptctl --help).\n"
    "\n"
    "Примеры:\n"
    "  lptctl watch Status3 --edges rising --debounce-period 20ms   нажатия кнопки\n"
    "  lptctl watch pin10 --edges rising --num-events 36            36 импульсов сканера\n"
    "  lptctl watch --format '%M %l %E %s' --idle-timeout 10s       до 10 с тишины";
// A % sign is what makes a format a template, so a misspelt name such as cvs ends here, while a
// template with a wrong field gets BadTemplateField.
inline constexpr std::string_view BadFormat =
    "«{}» — неизвестный формат (text, csv, jsonl, vcd или шаблон с полями %, например "
    "«%S %l %E»).";
// The marks are the bad field and the whole template. The list of fields repeats the one in
// WatchFooter, so a new field belongs in both.
inline constexpr std::string_view BadTemplateField =
    "«{}» — нет такого поля в шаблоне «{}» (поля: %l %o %p %e %E %v %s %S %M %R %U %L %b %k "
    "%%).";
inline constexpr std::string_view BadEdges =
    "«{}» — не фронты для --edges (rising, falling или both).";
inline constexpr std::string_view BadEventClock =
    "«{}» — не часы для --event-clock (monotonic или realtime).";
inline constexpr std::string_view NoIrqOption =
    "не ждать прерывания nAck (контакт 10): Status3 опрашивается, как остальные линии";
// No space stands between the two marks: the second takes WatchByIrq, which brings its own
// semicolon and space, or nothing at all.
inline constexpr std::string_view WatchBanner = "Готово: порт захвачен, наблюдение за {}{}.";
inline constexpr std::string_view WatchByIrq = "; Status3 — по прерыванию nAck";
// The mark is the polling interval in milliseconds. An interval of 0 has its own text below, where
// "every 0 ms" would say nothing useful.
inline constexpr std::string_view WatchNoIrq =
    "прерывания nAck нет (у порта нет IRQ или доступ к нему не через ppdev): Status3 "
    "опрашивается, как остальные линии, каждые {} мс.";
inline constexpr std::string_view WatchNoIrqBackToBack =
    "при --interval 0 прерывание nAck не используется: Status3 опрашивается без пауз.";
// Ends the watch, unlike RunIrqFailed, after which the session goes on and Status3 is polled. The
// help of watch puts this under exit code 10.
inline constexpr std::string_view WatchIrqFailed =
    "прерывание nAck перестало работать, наблюдение прервано.";
inline constexpr std::string_view WatchInterrupts =
    "Прерывания nAck: пробуждений {}, прерываний {}, слитых фронтов {}.";
// The marks are samples, seconds, samples per second and the largest gap: 5000 samples in 5 s make
// 1000 per second, with the gap in milliseconds.
inline constexpr std::string_view WatchSummary =
    "Итог: отсчётов {} за {} с ({} в секунду), наибольший промежуток между отсчётами {} мс.";
// Without pauses the clock is read once in many samples, so a single gap is not measured. The
// longest time between two clock readings covers any gap inside it, hence "not more than" and the
// extra last mark with the number of samples per reading.
inline constexpr std::string_view WatchSummaryBackToBack =
    "Итог: отсчётов {} за {} с ({} в секунду), наибольший промежуток между отсчётами не больше "
    "{} мс (без пауз часы читаются раз в {} отсчётов).";
inline constexpr std::string_view WatchChanges = "Изменения (вверх/вниз):";
// Printed when the queue fills, so the final number of lost lines is not yet known; the marks give
// the queue size and the time the loss began, and the count is left to the "lost" line.
inline constexpr std::string_view WatchOverflow =
    "вывод не успевает к читателю: очередь полна ({} строк), строки с {} теряются (отсчёты "
    "идут по-прежнему); сколько потеряно — в строке «lost».";
// A genitive for the first mark of RecordsLost and RecordsAbandoned, in the same role as TheLog
// and TheVcd.
inline constexpr std::string_view TheWatch = "вывода";
inline constexpr std::string_view WatchEndedAfterEvents = "Конец: фронтов {} (--num-events).";
inline constexpr std::string_view WatchEndedIdle =
    "Конец: {} с без сообщённых фронтов (--idle-timeout).";

// pulse

inline constexpr std::string_view PulseCommand =
    "импульсы на одной линии вывода; в конце линия возвращается к исходному уровню";
inline constexpr std::string_view PulseLine = "линия вывода: Data0…Data7 или Control0…Control3";
inline constexpr std::string_view HighOption = "время высокого уровня (0 — без паузы)";
inline constexpr std::string_view LowOption = "время низкого уровня (0 — без паузы)";
inline constexpr std::string_view CountOption = "число импульсов (по умолчанию 1; 0 — до Ctrl-C)";
// "Not more than" for the 99 % figure agrees with LatenessTally, whose quantile is rounded up to
// its step: 1.23 us is given as 1.3 us, while the worst is exact. The percent sign is plain text;
// the marks here are {}.
inline constexpr std::string_view PulseSummary =
    "Итог: импульсов {}, фронтов {}, из них по сроку {}; опоздание фронта по сроку: наибольшее "
    "{} мс, у 99 % — не больше {} мс.";
// With no pauses there is no deadline an edge could miss, so lateness is left out instead of being
// shown as zero. PulseSummaryStoppedEarly covers a run that had deadlines but ended before the
// first of them.
inline constexpr std::string_view PulseSummaryNoDeadlines =
    "Итог: импульсов {}, фронтов {}, без пауз.";
inline constexpr std::string_view PulseSummaryStoppedEarly =
    "Итог: импульсов {}, фронтов {}; остановлено до первого фронта по сроку.";
// The first mark is the limit in milliseconds: LateEdge is 10 us, which is 0.01. The comparison is
// strict, so an edge exactly 10 us late is not counted.
inline constexpr std::string_view LateEdges =
    "Фронтов по сроку, опоздавших больше чем на {} мс: {} из {}.";

// run

inline constexpr std::string_view RunCommand =
    "удерживать порт и выполнять команды построчно из stdin, файла или именованного канала, "
    "с журналом (одна запись на команду) и, по желанию, диаграммой VCD";
// The default differs from that of watch, which is text; the log of run is meant first for another
// program.
inline constexpr std::string_view RunFormatOption = "формат журнала: jsonl (по умолчанию) или text";
inline constexpr std::string_view RunWatchOption =
    "записывать и изменения линий Status: каждое изменение, замеченное любым чтением (опрос с "
    "периодом --interval, чтение после команды, read), — запись status с временем этого чтения; "
    "если у порта есть IRQ и не задан --no-irq, каждое прерывание nAck во время ожиданий сразу "
    "даёт запись status с \"by\":\"irq\",\"count\":N";
inline constexpr std::string_view RunIrqFailed =
    "прерывание nAck перестало работать: Status3 дальше опрашивается.";
inline constexpr std::string_view RunIntervalOption =
    "период опроса линий Status для --watch (по умолчанию 1ms)";
inline constexpr std::string_view RestoreOption =
    "в конце вернуть линиям Data и Control значения, бывшие в начале";
// The end of the work depends on the kind of input: a regular file or an unnamed pipe ends it at
// end of file, while a named pipe outlives its writers and needs a signal. A script that feeds a
// FIFO therefore cannot stop the session just by closing it.
inline constexpr std::string_view InputOption =
    "читать команды из файла: обычный файл читается один раз, работа кончается в его конце, "
    "как у stdin; именованный канал (FIFO) писатели могут открывать и закрывать сколько "
    "угодно, работа кончается по Ctrl-C, SIGTERM или SIGHUP; неименованный канал "
    "(/dev/stdin, /dev/fd/N) читается до конца один раз, как stdin";
inline constexpr std::string_view VcdOption =
    "записать все линии за время работы в файл VCD (для PulseView, GTKWave, sigrok-cli)";
// The onset record is written at the first edge, before the command's own record, which comes
// after the hold time. A reader has to expect two records for one code or pulse line.
inline constexpr std::string_view OnsetRecordsOption =
    "у каждой строки code и pulse — запись onset в момент её первого фронта (line, ns, time, "
    "read_ns), раньше записи самой команды: отправитель узнаёт момент метки, не дожидаясь "
    "конца её длительности";
// The limits of 4096 bytes, 16384 records, 4 MiB, 200 us, 256 records and 20 ms are written out
// here, so they do not follow a change in the code. An example of the timed commands: with Data at
// 0, "code 5 10ms" writes 5 and then, 10 ms later, 0 again. The doubled backslashes print one, so
// the user sees \x1b as text and no control byte.
inline constexpr std::string_view RunFooter =
    "Команды, по одной в строке:\n"
    "  data ЗНАЧЕНИЕ          регистр Data (0–255)\n"
    "  control ЗНАЧЕНИЕ       линии Control (0–15)\n"
    "  ЛИНИЯ=0|1 …            отдельные линии, одна запись на регистр (Data3=1 Control0=0)\n"
    "  code ЗНАЧЕНИЕ ВРЕМЯ    Data = ЗНАЧЕНИЕ на ВРЕМЯ, затем прежнее значение (метка события)\n"
    "  pulse ЛИНИЯ ВРЕМЯ      линия в противоположный уровень на ВРЕМЯ и обратно\n"
    "  wait ВРЕМЯ             пауза\n"
    "  waitfor ЛИНИЯ=0|1 [ВРЕМЯ]   ждать уровня линии ввода (Status3 или pin10; сразу, если\n"
    "                         он уже есть), не дольше ВРЕМЕНИ\n"
    "  waitedge ЛИНИЯ rising|falling|both [ВРЕМЯ]   ждать следующего фронта линии ввода\n"
    "                         (Status3 rising — по прерыванию nAck, если у порта есть IRQ\n"
    "                         и не задан --no-irq; строки, пришедшие тем временем, читаются\n"
    "                         сразу)\n"
    "  read                   прочитать все регистры\n"
    "  # …                    комментарий; пустые строки пропускаются\n"
    "На каждую выполненную команду — одна запись в stdout: что сделано, значения регистров\n"
    "после неё, время каждой записи в порт (ns по монотонным часам и ISO 8601 с мкс).\n"
    "Неверная строка ничего не пишет в порт: запись об ошибке в stdout, причина в stderr,\n"
    "работа продолжается, код завершения в конце — 2. Строки длиннее 4096 байт (не считая\n"
    "перевода строки и \\r перед ним) отбрасываются. Строка кончается переводом строки:\n"
    "последняя строка писателя канала без него сливается со строкой другого писателя, если\n"
    "тот уже открыл канал. В stderr и журнале text управляющие байты и байты не UTF-8\n"
    "видны как \\x1b, \\xff.\n"
    "В конце линии остаются как были установлены (с --restore — как в начале).\n"
    "У записей строки есть read_ns — когда строка прочитана (строка, пришедшая во время code,\n"
    "pulse или wait, читается сразу: видно, насколько позже она выполнена). Часы — монотонные\n"
    "(CLOCK_MONOTONIC, как time.monotonic_ns() в Python), ns у каждой записи.\n"
    "Журнал пишет отдельный поток: порт никогда не ждёт читателя. Очередь — до 16384 записей\n"
    "или 4 МиБ; при переполнении записи теряются, об этом сразу говорит stderr, а в журнале\n"
    "запись lost (сколько, с ns по to_ns); код завершения 1. Поток будят, когда есть время:\n"
    "перед ожиданием от 200 мкс и когда run ждёт строки; коды подряд — каждые 256 записей\n"
    "или 20 мс. Закрытый вывод — остановка\n"
    "(код 0, с --restore линии возвращаются). После остановки журнал дописывается, пока его\n"
    "читают; вторая остановка бросает недописанное. --vcd в канал без читателя не открывается.";
// The mark takes the expected form of the command, for example code ЗНАЧЕНИЕ ВРЕМЯ, so the user
// sees what is missing or extra.
inline constexpr std::string_view RunArguments = "неверное число слов: ожидается «{}».";
inline constexpr std::string_view UnknownRunWord =
    "«{}» — неизвестная команда (data, control, ЛИНИЯ=0|1, code, pulse, wait, waitfor, "
    "waitedge, read).";
inline constexpr std::string_view BadWaitFor =
    "«{}» — ожидается ЛИНИЯ=0|1 (например, Status3=1 или pin10=0).";
inline constexpr std::string_view BadEdge = "«{}» — не фронт (rising, falling или both).";
inline constexpr std::string_view LineTooLong = "строка длиннее {} байт отброшена.";
// Wraps another message with its line number. The inner text brings its own period, so none stands
// here.
inline constexpr std::string_view RunBadLine = "строка {}: {}";
inline constexpr std::string_view BadRunFormat = "«{}» — неизвестный формат (jsonl или text).";
// The reason stands as a sentence of its own with the period supplied here, so it should be passed
// without one. InputLost below is built the same way.
inline constexpr std::string_view InputFailed = "--input {}: не удалось открыть. {}.";
inline constexpr std::string_view InputEmpty =
    "--input: пустое имя файла. Чтобы читать команды из stdin, не указывайте --input.";
// The second mark takes one of the nouns below, such as InputIsDirectory: they stand in the
// nominative and without a capital to fit after "это".
inline constexpr std::string_view InputRefused =
    "--input {}: это {}, а команды читаются только из обычного файла или именованного канала "
    "(FIFO).";
inline constexpr std::string_view InputIsDirectory = "каталог";
inline constexpr std::string_view InputIsSocket = "сокет";
inline constexpr std::string_view InputIsDevice = "файл устройства";
inline constexpr std::string_view InputLost =
    "канал {} не открывается заново; работа закончена. {}.";
inline constexpr std::string_view VcdFailed = "не удалось записать файл VCD {}.";
inline constexpr std::string_view VcdFailedBecause = "не удалось записать файл VCD {}: {}.";
// Opening a FIFO for writing normally waits for a reader, and that wait would keep the port
// claimed; the command refuses and asks for the reader to be started first.
inline constexpr std::string_view VcdWithoutReader =
    "{} — именованный канал без читателя: запись в него ждала бы, пока порт захвачен. "
    "Сначала запустите читателя (например, gtkwave или cat), затем lptctl.";
// With Mebibytes this builds the queue size for the parentheses of LogOverflow and VcdOverflow, as
// in 16384 записей или 4 МиБ. Unlike Or, it has no outer spaces, so the caller adds them.
inline constexpr std::string_view RecordsOr = "записей или";
inline constexpr std::string_view Mebibytes = "МиБ";
inline constexpr std::string_view LogOverflow =
    "журнал не успевает к читателю: очередь полна ({}), записи с {} теряются (порт работает "
    "по-прежнему); сколько потеряно — в записи «lost» журнала.";
// The marks are the file, the queue size and the time the loss began. The run itself is not said
// to stop: what suffers is the diagram, which lacks the changes from then on.
inline constexpr std::string_view VcdOverflow =
    "файл VCD {} не успевает: очередь полна ({}), изменения с {} теряются.";
// Goes into the VCD file and not to the user. The $comment and $end words are VCD syntax and must
// stay, each set off by spaces, or a viewer would read the note as data.
inline constexpr std::string_view VcdLostComment =
    "$comment lptctl: {} records lost, {} to {} ns on the monotonic clock $end";
inline constexpr std::string_view TheLog = "журнала";
// Has a mark of its own for the path, which must be filled before the phrase is put into
// RecordsLost or RecordsAbandoned.
inline constexpr std::string_view TheVcd = "файла VCD {}";
// The marks are whose records, how many, and the start and end of the last loss. A run may lose
// records several times, so the times cover the latest stretch while the count is the total.
inline constexpr std::string_view RecordsLost =
    "потеряно записей {}: {} (последние — с {} по {}): читатель не успевал.";
// A different loss from RecordsLost: the queue still held these records when a stop cut the
// writing short, so no reader was too slow for the queue.
inline constexpr std::string_view RecordsAbandoned =
    "остановка до конца записи: не записано записей {}: {}.";
inline constexpr std::string_view VcdTimescaleOption =
    "единица времени VCD (по умолчанию 1us, точность меток; мельче — дольше читать в sigrok)";
inline constexpr std::string_view BadVcdTimescale =
    "«{}» — неизвестная единица времени VCD (1ns, 10ns, 100ns или 1us).";
// The mark is the option it depends on, --vcd; a time unit without a diagram would have no effect,
// so it is refused.
inline constexpr std::string_view VcdTimescaleAlone = "--vcd-timescale действует только с {}.";

// ports

inline constexpr std::string_view PortsCommand =
    "параллельные порты машины: имя LPT, устройство ppdev, адреса, IRQ, режимы, кто держит "
    "порт, можно ли его открыть, плата PCI или USB-устройство за ним";
inline constexpr std::string_view PortsJsonOption =
    "вывести один объект JSON: порты и USB-адаптеры принтера";
// Spells out how names are given: on a machine whose only port is at 0xD010, LPT1 means that port,
// since nothing is at 0x378. The same rule stands in PortOption.
inline constexpr std::string_view PortsFooter =
    "LPT1 — порт по адресу 0x378, а если его нет, первый порт; LPT2 и LPT3 — порты по адресам\n"
    "0x278 и 0x3BC; остальные имена получают остальные порты по порядку номеров.\n"
    "Почему порт не открывается: lptctl doctor.";
inline constexpr std::string_view NoPorts = "Параллельных портов не найдено.";
inline constexpr std::string_view LoadDrivers =
    "Загрузите драйверы: sudo modprobe parport_pc ppdev. USB-адаптер принтера (/dev/usb/lp…) "
    "не в счёт: это не параллельный порт для линий. Подробнее: lptctl doctor.";
// Opens with a fixed English word, which can be searched for whatever the language of the rest.
// Such an adapter is listed but offers no lines to set or read.
inline constexpr std::string_view PrinterOnly =
    "printer-only: USB-адаптер принтера, драйвер usblp даёт только печать, не линии";
inline constexpr std::string_view BaseAddress = "адрес";
inline constexpr std::string_view EcpAddress = "ECP";
inline constexpr std::string_view Irq = "IRQ";
inline constexpr std::string_view NoIrq = "нет";
inline constexpr std::string_view CanOpen = "открыть можно";
// The mark takes the reason in brief, since it stands inside parentheses in a table row.
inline constexpr std::string_view CannotOpen = "открыть нельзя ({})";
inline constexpr std::string_view HeldBy = "{} (PID {})";
inline constexpr std::string_view Modes = "режимы";
inline constexpr std::string_view NoPpdev = "нет ppdev";
inline constexpr std::string_view Unknown = "?";
// Ends with a colon and a space because the holder follows, for instance in the form of HeldBy;
// Free stands alone. Registered is also a label with its value after it.
inline constexpr std::string_view ClaimedBy = "занят: ";
inline constexpr std::string_view Free = "свободен";
inline constexpr std::string_view Registered = "устройства: ";

// doctor

inline constexpr std::string_view DoctorCommand =
    "проверить, можно ли работать с портом, по порядку: модули, порты ядра, устройство и "
    "права, кто держит порт, платы PCI, USB-адаптеры, прямой доступ, другая копия, проверка "
    "самого порта; первая причина и как её исправить";
inline constexpr std::string_view DoctorJsonOption =
    "вывести один объект JSON: каждая проверка, первая причина, код завершения";
// The check is not free of effects on the lines: the last step claims the port and leaves Data and
// Control low, so connected equipment may react. Under sudo the permission checks see root, and a
// pass there says nothing about the ordinary user.
inline constexpr std::string_view DoctorFooter =
    "Каждая строка: ✓ — в порядке, ✗ — проблема, – — не проверялось или не нужно;\n"
    "под ней, где нужно, одна команда или шаг, который её исправляет.\n"
    "Ничего не меняет в системе: где нужен root, команда только называет исправление.\n"
    "Проверка порта в конце берёт его, как окно при запуске: линии Data и Control\n"
    "становятся низкими. Запущенная через sudo, команда проверяет права root, а не\n"
    "пользователя.\n"
    "Код завершения: 0, если порт можно использовать, иначе код первой причины\n"
    "(как у других команд, см. lptctl --help).";
inline constexpr std::string_view DoctorPort = "Порт {}:";
inline constexpr std::string_view DoctorFix = "исправить: ";
inline constexpr std::string_view DoctorUsable = "Итог: {} можно использовать.";
// For a port that works although some check failed; the exit code is still 0, since it follows
// usability and not the number of ✗ marks.
inline constexpr std::string_view DoctorUsableWithNotes =
    "Итог: {} можно использовать; отмеченное ✗ стоит исправить.";
// The marks are the port, the name of the check and its reason. The exit code is that of the first
// cause, so the check named here should be the one that set it.
inline constexpr std::string_view DoctorBlocked =
    "Итог: {} использовать нельзя. Первая причина — {}: {}.";
inline constexpr std::string_view DoctorBlockedByProbe = "Итог: {} использовать нельзя.";
// A simulated port has no modules, permissions or device to check, so doctor says so instead of
// showing a list of passed checks.
inline constexpr std::string_view DoctorSimulated =
    "doctor проверяет порт машины; у имитации (--port sim) проверять нечего.";

} // namespace cli_texts
