#pragma once

// What `lptpanel` says on its command line, in UTF-8. Qt's own words in the help and in its
// error messages ("Использование:", "Неизвестный параметр") come from Qt's Russian texts.

#include <string_view>

namespace command_line_texts {

inline constexpr std::string_view Prefix = "lptpanel: ";
inline constexpr std::string_view Description =
    "Показывает и устанавливает линии параллельного (LPT) порта: 8 выходов данных, "
    "4 управляющих выхода и 5 входов состояния.\n"
    "Подробнее: man lptpanel; те же линии из сценариев: lptctl(1).";
inline constexpr std::string_view PortOption =
    "Параллельный порт: номер N или устройство /dev/parportN (по умолчанию 0, первый порт).";
inline constexpr std::string_view PortValue = "N|/dev/parportN";
inline constexpr std::string_view HelpOption = "Показать эту справку и выйти.";
inline constexpr std::string_view VersionOption = "Показать версию программы и выйти.";
inline constexpr std::string_view BadPort = "«%1» — не порт (номер N или /dev/parportN).";
inline constexpr std::string_view ExtraArgument = "Лишний аргумент «%1».";
inline constexpr std::string_view SeeHelp = "Справка: lptpanel --help";
inline constexpr std::string_view NoPrivilegeDrop =
    "не удалось отказаться от привилегий; программа не запущена.";
// Between the program's caption and the device of a port other than the first.
inline constexpr std::string_view CaptionSeparator = " — ";

} // namespace command_line_texts
