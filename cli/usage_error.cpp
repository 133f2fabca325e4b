/*
 * Explains in the program's own words what is wrong with a command line. One walk takes the words
 * in order and returns at the first fault; when the words run out it looks for a missing command,
 * extra words and missing required arguments. If it finds a fault, a second walk checks whether
 * help or the version was asked for, and then the fault is dropped. An error raised by CLI11
 * itself is put into words by its exception type. Each answer also names the command whose help
 * covers it, or the program alone.
 */
#include "usage_error.h"

#include "cli_texts.h"
#include "fill_text.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdint>

namespace {

namespace texts = cli_texts;

constexpr std::string_view Program = "lptctl";

std::string inQuotes(std::string_view word) {
    return "«" + std::string(word) + "»";
}

std::string lowerCase(std::string text) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which bytes outside ASCII may have in a plain char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "a", "a или b", "a, b или c".
std::string alternatives(const std::vector<std::string>& words, std::string_view last = texts::Or) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The separator goes before each word but the first. Of three words the second gets a
        // comma and the third gets `last`, which must bring its own spaces.
        if (i > 0)
            text += i + 1 == words.size() ? std::string(last) : std::string(", ");
        text += words[i];
    }
    return text;
}

// Edits between two words, a swap of neighbours counting as one ("raed" is one from "read").
std::size_t editDistance(const std::string& a, const std::string& b) {
    // d[i][j] is the distance between the first i bytes of `a` and the first j of `b`. The first
    // row and column are the cost of building a word from nothing or deleting it whole.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // The swap: for "raed" and "read" at i = j = 3 the last two letters are crossed, so
            // the cell becomes d[1][1] + 1 = 1, where single edits would give 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The names nearest to `word` (case aside), when one is near enough to be a slip of the hand.
std::vector<std::string> nearest(const std::string& word, const std::vector<std::string>& names) {
    constexpr std::size_t LongWord = 4;
    const std::string typed = lowerCase(word);
    // Words of four bytes or more may be two edits off, shorter ones just one, since two edits
    // would turn a short word into almost any other.
    const std::size_t bound = typed.size() >= LongWord ? 2 : 1;
    // One above the bound, so the first name that passes the bound replaces it. A nearer name
    // found later empties the list, and equally near ones are kept together.
    std::size_t best = bound + 1;
    std::vector<std::string> found;
    for (const std::string& name : names) {
        const std::size_t distance = editDistance(typed, lowerCase(name));
        if (distance > bound)
            continue;
        if (distance < best) {
            best = distance;
            found.clear();
        }
        // The same name can come twice, as when the command and the program both have a --help.
        if (distance == best && std::find(found.begin(), found.end(), name) == found.end())
            found.push_back(name);
    }
    return found;
}

bool isLong(const std::string& word) {
    // The length check keeps a bare "--" from counting as an option.
    return word.size() > 2 && word.starts_with("--");
}

// As CLI11 reads words: "-1ms" is a value, not an option named 1.
bool isShort(const std::string& word) {
    return word.size() > 1 && word[0] == '-' && word[1] != '-' &&
           std::isdigit(static_cast<unsigned char>(word[1])) == 0;
}

bool isOption(const std::string& word) {
    return isLong(word) || isShort(word);
}

// "--name" of "--name=value", "-x" of "-xvalue".
std::string optionName(const std::string& word) {
    // The dashes stay in the name, as the lookups expect them. Without a "=" find gives npos and
    // the whole word is kept.
    return isLong(word) ? word.substr(0, word.find('=')) : word.substr(0, 2);
}

// An empty value is not the same as none: `--name=` gives an empty string, while `--name` gives
// nullopt and sends the callers to the next word.
std::optional<std::string> attachedValue(const std::string& word) {
    if (isLong(word)) {
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos)
            return std::nullopt;
        return word.substr(equals + 1);
    }
    if (word.size() > 2)
        return word.substr(2);
    return std::nullopt;
}

bool isFlag(const CLI::Option& option) {
    return option.get_items_expected_max() == 0;
}

const CLI::Option* findOption(const CLI::App& app, const std::string& name) {
    for (const CLI::Option* option : app.get_options())
        if (!option->get_positional() && option->check_name(name))
            return option;
    return nullptr;
}

// The command's own options first, then lptctl's, which may also follow the command.
const CLI::Option* lookUp(const CLI::App& app, const CLI::App* command, const std::string& name) {
    if (command != nullptr)
        if (const CLI::Option* option = findOption(*command, name))
            return option;
    return findOption(app, name);
}

std::vector<const CLI::App*> commandsOf(const CLI::App& app) {
    // The filter that accepts everything is needed: called without one, CLI11 returns only the
    // subcommands it has already parsed.
    return app.get_subcommands([](const CLI::App*) { return true; });
}

const CLI::App* commandNamed(const CLI::App& app, const std::string& word) {
    for (const CLI::App* command : commandsOf(app))
        if (command->get_name() == word)
            return command;
    return nullptr;
}

// `option` must not be null, because an app without a help or version option has a null pointer
// there and would match.
bool answersByItself(const CLI::App& app, const CLI::App* command, const CLI::Option* option) {
    return option == app.get_help_ptr() || option == app.get_version_ptr() ||
           (command != nullptr && option == command->get_help_ptr());
}

// Whether the words ask for the help or the version, which CLI11 gives before any fault.
bool asksForHelp(const CLI::App& app, const std::vector<std::string>& args) {
    // Follows the words as firstFault does, but passes over unknown options and stray words
    // instead of stopping at them.
    const CLI::App* command = nullptr;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "--")
            return false;
        if (!isOption(word)) {
            if (command == nullptr)
                command = commandNamed(app, word);
            continue;
        }
        const CLI::Option* option = lookUp(app, command, optionName(word));
        if (option == nullptr)
            continue;
        if (answersByItself(app, command, option))
            return true;
        // The value is skipped so that it is not read as an option or a command's name.
        if (!isFlag(*option) && !attachedValue(word))
            ++i; // its value
    }
    return false;
}

std::string helpOf(const CLI::App* command) {
    return command == nullptr ? std::string(Program)
                              : std::string(Program) + " " + command->get_name();
}

// The type name set on an option decides the text: four names have their own wording, and the rest
// are read as choices parted by bars, so `jsonl|text` becomes two alternatives.
std::string whatValue(const CLI::Option& option) {
    const std::string type = option.get_type_name();
    if (type == "T")
        return std::string(texts::TimeValue);
    if (type == "N")
        return std::string(texts::NumberValue);
    if (type == "FIFO")
        return std::string(texts::FifoValue);
    if (type == "FILE")
        return std::string(texts::FileValue);
    std::vector<std::string> choices;
    for (std::size_t from = 0;;) {
        const std::size_t bar = type.find('|', from);
        // For the last choice `bar` is npos, and the length, though reduced by `from`, still
        // reaches past the end, so substr takes all that is left.
        choices.push_back(type.substr(from, bar - from));
        if (bar == std::string::npos)
            break;
        from = bar + 1;
    }
    return alternatives(choices);
}

// The option names `word` may have meant, for a command (or none) of `app`.
std::vector<std::string> meant(const CLI::App& app, const CLI::App* command,
                               const std::string& word) {
    std::vector<std::string> longNames;
    // `command` is null while no command has been met, and then the program's own options are the
    // only candidates.
    for (const CLI::App* options : {command, &app}) {
        if (options == nullptr)
            continue;
        for (const CLI::Option* option : options->get_options())
            for (const std::string& name : option->get_lnames())
                longNames.push_back("--" + name);
    }
    if (isLong(word))
        return nearest(optionName(word), longNames);
    // "-p" or "-port": the long names that begin with its letter.
    std::vector<std::string> found;
    // Index 2 is the first letter after the two dashes. The word is a short option here, so it has
    // a letter at index 1.
    for (const std::string& name : longNames)
        if (std::tolower(static_cast<unsigned char>(name[2])) ==
                std::tolower(static_cast<unsigned char>(word[1])) &&
            std::find(found.begin(), found.end(), name) == found.end())
            found.push_back(name);
    return found;
}

// Called for args[at] once lookUp has found no such option. The explanations are tried from the
// surest to the weakest: the option stands before its command, it belongs to other commands, or it
// is misspelt.
UsageError unknownOption(const CLI::App& app, const CLI::App* command,
                         const std::vector<std::string>& args, std::size_t at) {
    const std::string& word = args[at];
    // A long name is shown without its value. A short word is shown whole, because nothing tells
    // where its name was meant to end.
    const std::string shown = isLong(word) ? optionName(word) : word;
    std::string message =
        fillText(texts::UnknownOption,
                 {shown, command != nullptr ? fillText(texts::OfCommand, {command->get_name()})
                                            : std::string(Program)});
    // An option of other commands is named where it is, rather than a near one here.
    std::vector<std::string> owners;
    for (const CLI::App* other : commandsOf(app))
        if (other != command && findOption(*other, optionName(word)) != nullptr)
            owners.push_back(other->get_name());
    if (command == nullptr) {
        // A command's option before the command: say where it goes.
        for (auto later = args.begin() + static_cast<std::ptrdiff_t>(at); later != args.end();
             ++later)
            if (std::find(owners.begin(), owners.end(), *later) != owners.end())
                return {fillText(texts::OptionBeforeCommand, {shown, *later, *later, word}),
                        helpOf(commandNamed(app, *later))};
    }
    if (!owners.empty())
        return {message + fillText(texts::OptionElsewhere, {alternatives(owners, texts::And)}),
                helpOf(command)};

    // "-port" is "--port" with a dash lost, not "-p" with the value "ort".
    const bool dashLost = isShort(word) && lookUp(app, command, "-" + word) != nullptr;
    // With a lost dash the exact name is known and no guess is made; otherwise there may be
    // several candidates or none.
    std::vector<std::string> names = dashLost ? std::vector{"-" + word} : meant(app, command, word);
    if (names.size() == 1) {
        // "-p sim" meant "--port sim": the word after it is its value.
        const CLI::Option* option = lookUp(app, command, names[0]);
        // The next word is added only if the option takes a value and none is attached already. A
        // lost dash is exempt from the second test, since "-port" looks like "-p" with "ort"
        // attached. A next word that is itself an option is left alone.
        if (option != nullptr && !isFlag(*option) && (dashLost || !attachedValue(word)) &&
            at + 1 < args.size() && !isOption(args[at + 1]))
            names[0] += " " + args[at + 1];
    }
    std::vector<std::string> shownNames;
    shownNames.reserve(names.size());
    for (const std::string& name : names)
        shownNames.push_back(inQuotes(name));
    if (!shownNames.empty())
        message += fillText(texts::DidYouMean, {alternatives(shownNames)});
    return {message, helpOf(command)};
}

UsageError unknownCommand(const CLI::App& app, const std::string& word) {
    std::vector<std::string> names;
    for (const CLI::App* command : commandsOf(app))
        names.push_back(command->get_name());
    std::string message = fillText(texts::UnknownCommand, {word});
    // Nothing near enough gives an empty list, and the message then ends with the unknown word.
    if (const std::vector<std::string> near = nearest(word, names); !near.empty())
        message += fillText(texts::DidYouMean, {alternatives(near)});
    return {message, std::string(Program)};
}

// How many words without an option the command takes.
std::int64_t wordsTaken(const CLI::App& command) {
    // 64 bits, because a positional without an upper limit reports a very large maximum and
    // several are added up.
    std::int64_t taken = 0;
    for (const CLI::Option* option : command.get_options())
        if (option->get_positional())
            taken += option->get_items_expected_max();
    return taken;
}

// Returns nullopt both for a line without a fault and for one where help or the version comes
// before any fault. The first element of `args` is skipped as the program's name.
std::optional<UsageError> firstFault(const CLI::App& app, const std::vector<std::string>& args) {
    const CLI::App* command = nullptr;
    std::vector<const CLI::Option*> given;
    std::int64_t words = 0;
    std::vector<std::string> extras;
    // Set by "--": from then on a word with dashes counts as a plain word.
    bool wordsOnly = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (!wordsOnly && word == "--") {
            wordsOnly = true;
            continue;
        }
        if (!wordsOnly && isOption(word)) {
            const std::string name = optionName(word);
            const CLI::Option* option = lookUp(app, command, name);
            if (option == nullptr)
                return unknownOption(app, command, args, i);
            // lptctl's own options are explained by its own help.
            const std::string help = command != nullptr && findOption(*command, name) == option
                                         ? helpOf(command)
                                         : helpOf(nullptr);
            if (answersByItself(app, command, option))
                return std::nullopt;
            // Flags are not entered in `given`, so repeating one is no fault, but giving one a
            // value is.
            if (isFlag(*option)) {
                if (attachedValue(word))
                    return UsageError{fillText(texts::FlagValue, {word, name}), help};
                continue;
            }
            if (std::find(given.begin(), given.end(), option) != given.end())
                return UsageError{fillText(texts::RepeatedOption, {name}), help};
            given.push_back(option);
            if (!attachedValue(word)) {
                // The end of the line is tested first, which keeps the index in range. `-1ms`
                // passes as a value, since isShort turns down a digit after the dash.
                if (i + 1 == args.size() || isOption(args[i + 1]))
                    return UsageError{fillText(texts::MissingValue, {name, whatValue(*option)}),
                                      help};
                ++i;
            }
            continue;
        }
        // The first plain word has to be the command. Once found it stays, and later words are
        // counted against its positionals.
        if (command == nullptr) {
            command = commandNamed(app, word);
            if (command == nullptr)
                return unknownCommand(app, word);
            continue;
        }
        if (words < wordsTaken(*command)) {
            ++words;
            continue;
        }
        // Only the first surplus word is tested as a second command; after that a command's name
        // is just one more extra.
        if (extras.empty() && commandNamed(app, word) != nullptr)
            return UsageError{fillText(texts::SecondCommand, {word, command->get_name()}),
                              helpOf(command)};
        extras.push_back(inQuotes(word));
    }
    if (command == nullptr)
        return UsageError{std::string(texts::NoCommand), std::string(Program)};
    // Extras wait until the walk is over, so a bad option further along the line is reported
    // before them.
    if (!extras.empty()) {
        std::string list;
        for (const std::string& extra : extras)
            list += (list.empty() ? "" : " ") + extra;
        return UsageError{fillText(extras.size() == 1 ? texts::ExtraWord : texts::ExtraWords,
                                   {command->get_name(), list}),
                          helpOf(command)};
    }
    // Comes last, when all words are known. A required positional is judged by the number of plain
    // words, a required option by its presence in `given`.
    for (const CLI::Option* option : command->get_options()) {
        if (!option->get_required())
            continue;
        const bool missing = option->get_positional()
                                 ? words < option->get_items_expected_min()
                                 : std::find(given.begin(), given.end(), option) == given.end();
        if (!missing)
            continue;
        const std::string name = option->get_positional()
                                     ? option->get_name()
                                     : option->get_name() + " " + option->get_type_name();
        std::string what = option->get_description();
        // A description that already ends with an ellipsis gets no full stop after it.
        if (!what.ends_with("…"))
            what += '.';
        return UsageError{fillText(texts::MissingArgument, {command->get_name(), name, what}),
                          helpOf(command)};
    }
    return std::nullopt;
}

} // namespace

std::optional<UsageError> checkCommandLine(const CLI::App& app,
                                           const std::vector<std::string>& args) {
    std::optional<UsageError> fault = firstFault(app, args);
    // Help is looked for only when there is a fault to drop; without one the answer is nullopt
    // either way.
    if (fault && asksForHelp(app, args))
        return std::nullopt;
    return fault;
}

// Covers what checkCommandLine let through and CLI11 then refused, such as a value that failed its
// validator.
UsageError describeParseError(const CLI::App& app, const CLI::ParseError& error) {
    // Without a filter this gives the subcommands CLI11 had parsed before the error, so the list
    // can be empty, and the help is then the program's.
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    const std::string help = helpOf(chosen.empty() ? nullptr : chosen.front());
    // The general wording, kept when the exception is none of the types tested below.
    std::string_view what = texts::RefusedOther;
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr)
        what = texts::RefusedMissing;
    else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr)
        what = texts::RefusedCount;
    else if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr)
        what = texts::RefusedExtras;
    else if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr ||
             dynamic_cast<const CLI::ValidationError*>(&error) != nullptr)
        what = texts::RefusedValue;
    else if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr)
        what = texts::RefusedTogether;
    else if (dynamic_cast<const CLI::RequiresError*>(&error) != nullptr)
        what = texts::RefusedAlone;
    return {fillText(texts::ParserRefused, {std::string(what)}), help};
}
