#pragma once

// What `lptpanel` and `lptpanel-demo` say on their command lines, in UTF-8. Qt's own words in the
// help and in its error messages ("Использование:", "Неизвестный параметр") come from Qt's Russian
// texts.

#include <string_view>

namespace command_line_texts {

inline constexpr std::string_view Name = "lptpanel";
inline constexpr std::string_view DemoName = "lptpanel-demo";
inline constexpr std::string_view Description =
    "Показывает и устанавливает линии параллельного (LPT) порта: 8 выходов данных, "
    "4 управляющих выхода и 5 входов состояния.\n"
    "Подробнее: man lptpanel; те же линии из сценариев: lptctl(1).";
inline constexpr std::string_view DemoDescription =
    "Окно lptpanel над имитацией параллельного порта с петлёй: контакты данных 2–6 "
    "соединены с контактами состояния 15, 13, 12, 10, 11. Порт компьютера не трогает.";
inline constexpr std::string_view TraceStatusOption =
    "При выходе записать в ФАЙЛ время каждого чтения регистра состояния (нс, монотонные "
    "часы), по одному в строке.";
inline constexpr std::string_view TraceStatusValue = "ФАЙЛ";
inline constexpr std::string_view PortOption =
    "Параллельный порт: номер N, устройство /dev/parportN, адрес (0x378, 378h, 0xD010 или "
    "десятичный от 256: 53264) или LPT1…LPT4 (по умолчанию 0, первый порт). LPT1 — порт по "
    "адресу 0x378, а если его нет, первый порт; LPT2 и LPT3 — порты по адресам 0x278 и 0x3BC; "
    "остальные имена получают остальные порты по порядку номеров. Что с портами: lptctl doctor.";
inline constexpr std::string_view PortValue = "N|/dev/parportN|АДРЕС|LPTn";
inline constexpr std::string_view HelpOption = "Показать эту справку и выйти.";
inline constexpr std::string_view VersionOption = "Показать версию программы и выйти.";
inline constexpr std::string_view BadPort =
    "«%1» — не порт (номер N, /dev/parportN, адрес вроде 0x378 или LPT1…LPT4).";
inline constexpr std::string_view SimulatedIsDemo =
    "имитация порта («sim») — это окно lptpanel-demo: запустите lptpanel-demo.";
inline constexpr std::string_view ExtraArgument = "Лишний аргумент «%1».";
// "{}" is the program's name.
inline constexpr std::string_view SeeHelp = "Справка: {} --help";
inline constexpr std::string_view NoPrivilegeDrop =
    "не удалось отказаться от привилегий; программа не запущена.";
// lptpanel-demo with --trace-status: "{}" is the file, then the system's reason.
inline constexpr std::string_view TraceNotWritten = "--trace-status {}: не удалось записать. {}.";
// The reason follows.
inline constexpr std::string_view StopSignalsNotCaught =
    "не удалось перехватить SIGTERM и SIGINT, по которым окно закрывается с записью "
    "--trace-status; программа не запущена. {}.";
inline constexpr std::string_view TraceReadsDropped =
    "--trace-status: чтения состояния после заполнения трассы не сохранены, их {}.";
// Between the program's caption and the device of a port other than the first.
inline constexpr std::string_view CaptionSeparator = " — ";

} // namespace command_line_texts
