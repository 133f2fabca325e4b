/*
 * Keeps the program's wording apart from its logic, as compile-time views of string literals that
 * stay valid for the whole run and can be shared by every source that includes them. Whole
 * sentences stand beside fragments that are joined at run time, so a leading semicolon, comma or
 * space, or a trailing one, is part of the text. "{}" slots are filled in order and "%1" is the
 * form Qt's arg() replaces; a rewording has to keep the number and order of the slots. The panel
 * picks its status line messages here, and the hints and port checks build longer explanations
 * from the later groups.
 */
#pragma once

// Every text the program shows, in UTF-8.

#include <string_view>

namespace texts {

inline constexpr std::string_view Caption = "Программатор LPT порта - Лумвек";
// The leading space lets it be appended straight to Caption.
inline constexpr std::string_view DemoCaptionSuffix = " (демо)";

inline constexpr std::string_view NotReady = "Не готов";
// Panel::FormActivate puts this in status panel 0 whatever the port check says; the port's verdict
// goes to panel 1.
inline constexpr std::string_view Ready = "Готов";
inline constexpr std::string_view PortReady = "LPT порт готов к работе.";
// Shown for a failed verdict, and also by Panel::postDataSet when the driver is not ready after a
// typed entry, so that a dropped write does not read as success.
inline constexpr std::string_view PortNotReady = "Ошибка: LPT порт не готов.";
// Follows a value typed into Edit1 or Edit2, not a click on a line. An entry that is no number or
// is out of range becomes 0, is written as 0 and still gets this message.
inline constexpr std::string_view DataSet = "Данные установлены.";

inline constexpr std::string_view ExitCaption = "Выход";
inline constexpr std::string_view ExitQuestion = "Вы действительно хотите выйти из программы?";

inline constexpr std::string_view Heading = "Индикатор состояния контактов LPT порта";
// The bracketed numbers are those pinLabel appends: "Data0 (2)" is line Data0 on pin 2.
inline constexpr std::string_view PinNote =
    "Примечание: В скобках указаны номера контактов на разьёме LPT";
inline constexpr std::string_view ManualGroup = "Ручная установка портов";
// 255 is the sum of the weights 1 to 128 of Data0 to Data7. The figure is plain text here, so it
// has to be kept equal to the limit that Panel::takeEntry is given.
inline constexpr std::string_view DataLimit = "Data порт (max 255)";
// 15 is 1 + 2 + 4 + 8, the four logical control bits; Panel::Edit2KeyUp passes the entry through
// ControlCode before writing it.
inline constexpr std::string_view ControlLimit = "Control порт (max 15)";
// 31 is 1 + 2 + 4 + 8 + 16, the weights LineMap gives the five status lines. It is not the raw
// register value, where the same lines sit in bits 3 to 7.
inline constexpr std::string_view StatusLimit = "Status порт (max 31)";
inline constexpr std::string_view CloseButton = "Закрыть";
inline constexpr std::string_view ResetButton = "Сброс";
inline constexpr std::string_view ReadButton = "Читать порты";
inline constexpr std::string_view HelpButton = "?";

// What an indicator tells assistive technology: "Data3, контакт 5: высокий".
inline constexpr std::string_view PinWord = "контакт";
inline constexpr std::string_view LevelHigh = "высокий";
inline constexpr std::string_view LevelLow = "низкий";
// True of the Data and Control lines, the clickable ones in LineMap. Panel::ToggleLine returns
// early for a Status line, which is why inputs have a text of their own.
inline constexpr std::string_view OutputUse = "Выход: щелчок или пробел переключает уровень.";
inline constexpr std::string_view InputUse = "Вход: только показывает уровень.";
// The "?" button's name, and what the picture shows, for the same readers.
inline constexpr std::string_view HelpButtonName = "Справка";
inline constexpr std::string_view PictureName = "Разъём LPT (DB-25)";
inline constexpr std::string_view PictureDescription =
    "Схема разъёма DB-25: номер каждого контакта и его линия (Data, Control, Status или GND). "
    "Щелчок открывает страницу о программе.";

// A file name and not wording: translating it would break the lookup. It contains a space, so it
// needs quoting in a shell command.
inline constexpr std::string_view HelpDocument = "Lumvek Help.doc";

// Printed on stderr, after the program's name, when there is no screen to open the window on.
inline constexpr std::string_view NoDisplay = "нет графического экрана: ";
// Starts in lower case because it continues NoDisplay, which ends in a colon and a space.
inline constexpr std::string_view NoDisplayVariables =
    "не задана ни переменная DISPLAY, ни WAYLAND_DISPLAY";
// "{}" is the variable, then the platform chosen.
inline constexpr std::string_view NoDisplayVariable = "не задана переменная {} (платформа {})";

inline constexpr std::string_view UnknownError = "Неизвестная ошибка";
// What "?" and the picture open, when it could not be opened; the reason and the file follow.
inline constexpr std::string_view HelpNotOpened = "Не удалось открыть справку.";
inline constexpr std::string_view AboutNotOpened = "Не удалось открыть страницу «О программе».";
// The desktop's opener of the help document and the maker's page could not be started.
inline constexpr std::string_view OpenerFailed =
    "Не удалось запустить xdg-open, которая открывает документы и веб-страницы "
    "(пакет xdg-utils).";
// It started and gave up; "%1" is its exit status.
inline constexpr std::string_view OpenerGaveUp =
    "xdg-open завершилась с кодом %1: на этом рабочем столе не нашлось программы, "
    "которая открывает такие файлы, или она не запустилась.";
// "%1" is the file's path, or the address of a page that is no file.
inline constexpr std::string_view OpenByHand = "Файл: %1 — его можно открыть в браузере вручную.";

// Hints on the status line while the port is not ready, one per reason. "{}" is the ppdev
// device tried, /dev/parportN.
inline constexpr std::string_view HintNoPort =
    "Параллельный порт не найден: нет устройства {} и нет доступа к портам "
    "0x378–0x37A. Проверьте, что порт включён и загружены модули parport_pc и ppdev.";
// Any port but the first: there is no raw path to it.
inline constexpr std::string_view HintNoOtherPort =
    "Параллельный порт не найден: нет устройства {}. Проверьте, что порт включён и "
    "загружены модули parport_pc и ppdev.";
// $USER is left for the user's shell to expand. The new login is needed because a running session
// keeps the groups it started with.
inline constexpr std::string_view HintPermissionDenied =
    "Нет прав на {}. Добавьте пользователя в группу lp "
    "(sudo adduser $USER lp) и войдите в систему заново.";
inline constexpr std::string_view HintUsedByOtherCopy =
    "Порт занят другой копией этой программы. Закройте её и запустите программу снова.";
inline constexpr std::string_view HintHeldByOtherProgram =
    "Порт занят другой программой (например, печатью). Освободите порт и запустите "
    "программу снова.";
// The raw registers are the fallback for a missing ppdev device, hence both remedies. When Reset
// finds the device still missing, Panel::reacquirePort keeps the earlier refusal of the raw path,
// so such advice stays on show.
inline constexpr std::string_view HintRawAccessRefused =
    "Нет {}, а прямой доступ к портам 0x378–0x37A требует права CAP_SYS_RAWIO. "
    "Загрузите модуль ppdev или выдайте программе это право командой setcap (см. справку).";
// Offers no setcap, unlike the hint above: under lockdown the kernel refuses port access whatever
// capabilities the process has.
inline constexpr std::string_view HintKernelLockdown =
    "Нет {}, а ядро заблокировано (lockdown, обычно при Secure Boot) и запрещает "
    "прямой доступ к портам даже с правом CAP_SYS_RAWIO. Загрузите модули parport_pc и ppdev.";
// Here parport_pc already holds the addresses, so only ppdev is left to load.
inline constexpr std::string_view HintOwnedByDriver =
    "Нет {}, а порты 0x378–0x37A заняты драйвером ядра (parport_pc). "
    "Загрузите модуль ppdev (sudo modprobe ppdev).";
inline constexpr std::string_view HintPrinterOnlyAdapter =
    "USB-адаптер принтера (/dev/usb/lp…) — не параллельный порт для линий: драйвер ядра "
    "usblp понимает только протокол принтера и не даёт управлять контактами. Нужен "
    "параллельный порт на материнской плате или плата PCIe (устройство /dev/parportN).";
// A call on an existing ppdev device failed: "{}" is the device, then what failed.
inline constexpr std::string_view HintDeviceFailed =
    "Устройство {} есть, но {} не удалось. Проверьте порт и его драйвер (сообщения ядра: "
    "sudo dmesg) и попробуйте снова.";
// The Call texts fill the second slot of HintDeviceFailed, so they are infinitive phrases without
// a capital or full stop: "Устройство /dev/parport0 есть, но захватить порт (ioctl PPCLAIM) не
// удалось."
inline constexpr std::string_view CallOpen = "открыть его (open)";
inline constexpr std::string_view CallLock = "закрыть его для других копий программы (flock)";
// ppdev wants PPEXCL before PPCLAIM, because the exclusive use is only requested from the kernel
// at the claim.
inline constexpr std::string_view CallExclusive =
    "захватить порт в единоличное пользование (ioctl PPEXCL)";
inline constexpr std::string_view CallClaim = "захватить порт (ioctl PPCLAIM)";
inline constexpr std::string_view CallControl =
    "сразу после захвата поставить линии Control в низкий уровень (ioctl PPWCONTROL)";
// The raw registers' lock, which keeps a second copy off them. The first "{}" is the ppdev
// device tried, then the lock (or its directory) as each text says.
inline constexpr std::string_view HintRawLockMissing =
    "Нет {}, а для прямого доступа к портам 0x378–0x37A нет замка {}, который не даёт двум "
    "копиям программы работать с портом сразу. Его создают пакет lptpanel (systemd-tmpfiles) и "
    "запуск программы от root; иначе: sudo install -d -m 755 {} && sudo install -m 644 "
    "/dev/null {}.";
// The six slots are device, directory, lock, directory, directory, lock. An argument out of turn
// would put the wrong path into an "rm -r" that the user runs as root.
inline constexpr std::string_view HintRawLockUnsafeDirectory =
    "Нет {}, а каталог {} не годится для замка прямого доступа к портам 0x378–0x37A: это должен "
    "быть каталог (не ссылка) пользователя root, писать в который может только он, иначе другой "
    "пользователь может подменить замок {}. Исправьте: sudo rm -r {} && sudo install -d -m 755 "
    "{} && sudo install -m 644 /dev/null {}.";
// Slots: device, lock, what was found there (one of the LockIs texts), lock, lock. "rm -r" also
// covers the case where a directory stands in the lock's place.
inline constexpr std::string_view HintRawLockNotAFile =
    "Нет {}, а на месте замка прямого доступа к портам 0x378–0x37A {} — {}, а не обычный файл. "
    "Исправьте: sudo rm -r {} && sudo install -m 644 /dev/null {}.";
inline constexpr std::string_view LockIsSymlink = "символьная ссылка";
inline constexpr std::string_view LockIsFifo = "именованный канал (FIFO)";
inline constexpr std::string_view LockIsDirectory = "каталог";
inline constexpr std::string_view LockIsSocket = "сокет";
inline constexpr std::string_view LockIsDevice = "файл устройства";
// The device comes first, then the lock's path three times.
inline constexpr std::string_view HintRawLockUnsafeFile =
    "Нет {}, а замок прямого доступа к портам 0x378–0x37A {} принадлежит другому пользователю "
    "или открыт другим на запись: так его можно подменить или закрыть для остальных. Исправьте: "
    "sudo chown root:root {} && sudo chmod 644 {}.";
inline constexpr std::string_view HintRawLockFailed =
    "Нет {}, а замок прямого доступа к портам 0x378–0x37A {} не удалось открыть или взять.";
inline constexpr std::string_view HintProbeFailed =
    "Порт открыт, но не прошёл проверку: регистры не отвечают так, как у параллельного порта.";
// Reset helps because Panel::BitBtn1Click sets the driver's Ready again and reruns CheckPort.
inline constexpr std::string_view HintStoppedAnswering =
    "Порт перестал отвечать (адаптер отключён или драйвер выгружен). Нажмите «Сброс», "
    "чтобы проверить его снова.";
inline constexpr std::string_view HintOsError = "Системная ошибка: ";
// Beside the hint, or alone when the port is ready.
inline constexpr std::string_view HintRawAsRoot =
    "Порт открыт напрямую (регистры 0x378–0x37A) с правами root, потому что нет "
    "/dev/parport0: проверка порта записывала в эти адреса. Без root: загрузите модуль ppdev "
    "и войдите в группу lp.";

// The port checks, in the order `lptctl doctor` makes them: a title each, what it saw, the
// one command or step that fixes it. The window's hint quotes the first that keeps the port
// from being used. "{}" are filled in order.
inline constexpr std::string_view CheckModules = "Модули ядра";
// Titles carry no colon; HintFirstProblem adds it after its first slot.
inline constexpr std::string_view CheckPorts = "Порты ядра";
inline constexpr std::string_view CheckDevice = "Устройство";
inline constexpr std::string_view CheckGroup = "Группа";
inline constexpr std::string_view CheckHolder = "Кто держит порт";
inline constexpr std::string_view CheckPciCards = "Платы PCI";
inline constexpr std::string_view CheckUsbPrinters = "USB-адаптеры принтера";
inline constexpr std::string_view CheckRawRights = "Право на прямой доступ";
inline constexpr std::string_view CheckLockdown = "Блокировка ядра";
inline constexpr std::string_view CheckOtherCopy = "Другая копия";
inline constexpr std::string_view CheckProbe = "Проверка порта";

inline constexpr std::string_view SeenUnknown = "?";
inline constexpr std::string_view SeenNone = "нет";
inline constexpr std::string_view SeenYes = "есть";
// Spaces on both sides, as it goes between two alternatives.
inline constexpr std::string_view SeenOr = " или ";

// What a check saw ends without a full stop, since HintFirstProblem sets one after its second
// slot.
inline constexpr std::string_view ModulesLoaded = "загружены: {}";
inline constexpr std::string_view ModulesMissing = "не загружены: {}";
// Kept apart from ModulesMissing: an unreadable list does not prove that a module is absent.
inline constexpr std::string_view ModulesUnknown = "список модулей не прочитан (/proc/modules)";
inline constexpr std::string_view FixLoadModules = "sudo modprobe {}";

inline constexpr std::string_view PortsNone =
    "ядро не зарегистрировало ни одного параллельного порта";
// The first slot takes the bare number, as the word parport is already there: 3 gives "нет
// parport3".
inline constexpr std::string_view PortsChosenMissing = "нет parport{}; ядро знает: {}";
// A registered port: its name, addresses, IRQ and modes.
inline constexpr std::string_view PortsPort = "{}: {}, IRQ {}, режимы {}";
inline constexpr std::string_view PortsEcpBase = "ECP {}";
// A step for the user to carry out is a sentence with a full stop; a bare command such as
// FixLoadModules has none, so it can be copied whole.
inline constexpr std::string_view FixEnablePort =
    "Включите параллельный порт в настройках BIOS/UEFI (или вставьте плату) и перезагрузите "
    "компьютер.";
inline constexpr std::string_view FixChoosePort = "Выберите порт, который есть: --port {}.";

inline constexpr std::string_view DeviceNode = "{}: владелец {}, группа {}, права {}";
// This and the next two tell apart the causes of a missing node, as each needs another remedy:
// load ppdev, pick or enable a port, or have udev create the node.
inline constexpr std::string_view DeviceWithoutPpdev = "нет {}: модуль ppdev не загружен";
inline constexpr std::string_view DeviceWithoutPort = "нет {}: такого порта ядро не знает";
inline constexpr std::string_view DeviceMissing = "нет {}, хотя порт есть и ppdev загружен";
// Continues DeviceNode, hence the semicolon; the same goes for DeviceRefusedAnyway.
inline constexpr std::string_view DeviceGroupLacksRights =
    "; группа {} не может ни читать, ни писать";
inline constexpr std::string_view DeviceRefusedAnyway =
    "; доступ запрещён, хотя права разрешают (ACL или модуль безопасности: AppArmor, SELinux)";
// Changes the existing node only; one created anew, as after a reboot, gets its mode from the udev
// rules again.
inline constexpr std::string_view FixDeviceMode = "sudo chmod g+rw {}";
inline constexpr std::string_view FixDeviceRefused =
    "getfacl {} покажет ACL; отказ модуля безопасности виден в sudo dmesg.";
// Replays the add event for the ppdev devices, so udev applies its rules without a module reload.
// The action is spelled out because udevadm trigger sends "change" by default.
inline constexpr std::string_view FixCreateNodes =
    "sudo udevadm trigger --action=add --subsystem-match=ppdev";

inline constexpr std::string_view GroupWithoutNode = "нет устройства порта";
inline constexpr std::string_view GroupRoot = "запущено от root: группа не нужна";
// User, then device. For the owner the kernel checks the owner's bits and not the group's, so
// membership does not matter.
inline constexpr std::string_view GroupOwner = "{} — владелец {}";
inline constexpr std::string_view GroupOthers = "открыть может любой пользователь (права {})";
inline constexpr std::string_view GroupInSession = "{} в группе {}";
inline constexpr std::string_view GroupAllowedOtherwise = "{} может открыть {} (ACL)";
// The user database already lists the member, so adding the user again would change nothing;
// FixRelogin is the remedy here, FixAddToGroup where the user is no member.
inline constexpr std::string_view GroupNotInSession =
    "{} в группе {} по базе пользователей, но у этого сеанса её нет: он начат раньше, чем "
    "пользователя добавили в группу";
inline constexpr std::string_view GroupNotMember = "{} не в группе {}";
// newgrp starts a new shell with the group, so it helps only programs started from that terminal.
inline constexpr std::string_view FixRelogin =
    "Выйдите из сеанса и войдите снова (в этом терминале сразу: newgrp {}).";
inline constexpr std::string_view FixAddToGroup =
    "sudo adduser {} {}, затем выйдите из сеанса и войдите снова";

inline constexpr std::string_view HolderNoPort = "нет такого порта";
inline constexpr std::string_view HolderUnknown = "ядро не сообщает";
inline constexpr std::string_view HolderFree = "свободен";
// Appended to another holder text, hence the semicolon.
inline constexpr std::string_view HolderRegistered = "; зарегистрированы: {}";
inline constexpr std::string_view HolderActive = "занят: {}";
inline constexpr std::string_view HolderPrinting = "занят драйвером принтера {} (идёт печать)";
// Free is not enough for exclusive use: the kernel grants it only while no other driver is
// registered on the port, and lp stays registered between jobs.
inline constexpr std::string_view HolderPrinterRegistered =
    "свободен, но на нём зарегистрирован драйвер принтера lp: исключительный захват "
    "невозможен, программа берёт порт совместно, и задание печати может перехватить его";
// modprobe refuses to remove a module in use, so this fails while something still has the printer
// device open.
inline constexpr std::string_view FixRemovePrinterDriver = "sudo modprobe -r lp";
// fuser lists processes that have the node open, not kernel drivers; without sudo it may miss
// those of other users.
inline constexpr std::string_view FixFindHolder =
    "sudo fuser -v {} покажет, какая программа держит порт: закройте её.";

inline constexpr std::string_view PciNone = "плат с параллельным портом (класс 0x0701) нет";
// A card: its address, vendor:device, then how it is served.
inline constexpr std::string_view PciCard = "{} ({}): драйвер {}";
// Joined to the end of PciCard, hence the comma.
inline constexpr std::string_view PciCardPorts = ", {}";
inline constexpr std::string_view PciCardUnbound = "{} ({}): без драйвера";
inline constexpr std::string_view PciCardNoIo = "{} ({}): без драйвера и без портов ввода-вывода";
// The first slot abuts "sudo", so it takes either an empty text or FixRemoveDrivers, which ends in
// " && ". A loaded parport_pc has to go first because it reads io, io_hi and irq only when it is
// loaded.
inline constexpr std::string_view FixBindCard =
    "{}sudo modprobe parport_pc io={} io_hi={} irq={} && sudo modprobe ppdev";
inline constexpr std::string_view FixRemoveDrivers = "sudo modprobe -r {} && ";
inline constexpr std::string_view FixCardWithoutIo =
    "С этой платой parport_pc работать не может: нужна плата с портами ввода-вывода.";

// An adapter: vendor:product, its name, its USB address, its driver and device.
inline constexpr std::string_view UsbPrinter =
    "{} «{}» ({}, драйвер {}{}): только протокол принтера";
inline constexpr std::string_view UsbPrinterNode = "{}: только протокол принтера";
inline constexpr std::string_view FixUsbPrinter =
    "Нужен параллельный порт на материнской плате или плата PCI/PCIe: USB-адаптер принтера не "
    "даёт управлять линиями.";

inline constexpr std::string_view RawNotNeeded = "не нужно: есть {}";
// The raw path has a single base, RawPortBase; any other port is reached through ppdev alone.
inline constexpr std::string_view RawOnlyFirstPort = "не нужно: прямой доступ есть только у "
                                                     "первого порта (0x378)";
// The process and the program file are reported separately, because a file's capabilities take
// effect only when it is started. RawProgram continues this text with the file and what it
// carries.
inline constexpr std::string_view RawProcess = "у этого процесса CAP_SYS_RAWIO: {}";
inline constexpr std::string_view RawProgram = "; {}: {}";
inline constexpr std::string_view RawCapability = "cap_sys_rawio+ep";
// Without the effective flag the capability is permitted but not switched on at start, so port
// access is still refused.
inline constexpr std::string_view RawCapabilityIneffective = "cap_sys_rawio без +e (не действует)";
inline constexpr std::string_view RawRangeOwned =
    "; адреса 0x378–0x37A заняты драйвером ядра (parport_pc): прямой доступ невозможен";
inline constexpr std::string_view RawAsRoot = "запущено от root";
inline constexpr std::string_view RawNoLock =
    "; нет замка прямого доступа {} (одна копия за раз): его создают пакет (systemd-tmpfiles) и "
    "запуск от root";
// Directory first, then the lock inside it. Installing /dev/null creates an empty file with the
// given mode, owned by root under sudo.
inline constexpr std::string_view FixLock =
    "sudo install -d -m 755 {} && sudo install -m 644 /dev/null {}";
// The capability belongs to the file, so replacing the program, as an update does, loses it and
// the command has to be run again.
inline constexpr std::string_view FixSetcap = "sudo setcap cap_sys_rawio+ep {}";
inline constexpr std::string_view FixLoadPpdev = "sudo modprobe ppdev";

inline constexpr std::string_view LockdownUnknown = "нет сведений (/sys/kernel/security/lockdown)";
inline constexpr std::string_view LockdownOff = "нет (none)";
inline constexpr std::string_view LockdownOn =
    "{}: ядро запрещает прямой доступ к портам даже с CAP_SYS_RAWIO";
// For a machine where the port is reached through ppdev, which lockdown leaves alone; LockdownOn
// is for when the raw path would be needed.
inline constexpr std::string_view LockdownHarmless = "{}: прямой доступ запрещён, но он и не нужен";
inline constexpr std::string_view FixLockdown =
    "sudo modprobe parport_pc ppdev: через ppdev блокировка не мешает (прямой доступ вернёт "
    "только выключенный Secure Boot).";

inline constexpr std::string_view CopyUnknown = "нет сведений (/proc/locks)";
inline constexpr std::string_view CopyNone = "ни одна копия lptpanel или lptctl не держит порт";
// The last slot takes a device path, or CopyRawRegisters when the copy works on the raw registers.
inline constexpr std::string_view CopyHolding = "{} (PID {}) держит {}";
inline constexpr std::string_view CopyRawRegisters = "регистры 0x378–0x37A";
// Slots: name, PID, PID. A plain kill sends SIGTERM, on which the window closes in an orderly way.
inline constexpr std::string_view FixCloseCopy = "Закройте {} (PID {}) или: kill {}";

inline constexpr std::string_view ProbePassed = "{} открыт и прошёл проверку";
inline constexpr std::string_view ProbePassedRaw =
    "регистры 0x378–0x37A открыты напрямую и прошли проверку";

// A --port that names an address or LPTn with no port behind it.
inline constexpr std::string_view PortNameNoAddress = "по адресу {} нет параллельного порта.";
// Opens a refusal that PortNameThereAre or PortNameNoneRegistered and then PortNameSeeDoctor can
// continue; those begin with a space so they can be appended directly.
inline constexpr std::string_view PortNameNoLpt = "порта {} нет.";
inline constexpr std::string_view PortNameThereAre = " Порты ядра: {}.";
// LPT1 does not lead here: with no registered port, lptNames still maps it to port 0.
inline constexpr std::string_view PortNameNoneRegistered =
    " Ядро не зарегистрировало ни одного параллельного порта.";
inline constexpr std::string_view PortNameSeeDoctor = " Что с портами: {}.";

// The window's hint when a check explains why the port could not be had.
inline constexpr std::string_view HintFirstProblem = "{}: {}.\nИсправить: {}";
// Ends with the command itself and no full stop, so that it can be copied.
inline constexpr std::string_view HintRunDoctor = "Все проверки по порядку: {}";

} // namespace texts
