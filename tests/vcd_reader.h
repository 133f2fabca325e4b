/*
 * Splits the text at white space and walks it once, token by token. Declarations map each
 * identifier code to a wire name, and later value tokens are looked up through that map, so a wire
 * has to be declared before its first level. The last level per wire is kept to tell real changes
 * from repeats. Bad input ends the walk early with valid still false.
 */
#pragma once

// Reads what a VCD document says: the wires' names, their levels at time 0 and every change
// after it, in the document's time unit.

#include <istream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

struct VcdChange {
    long long time;
    std::string wire;
    bool high;
    bool operator==(const VcdChange&) const = default;
    // Orders by time, then wire, then level with low before high, so changes at one time can be
    // sorted independently of document order.
    bool operator<(const VcdChange& other) const {
        return std::tie(time, wire, high) < std::tie(other.time, other.wire, other.high);
    }
};

struct VcdDocument {
    // While this is false, the other fields may hold the part read before the walk stopped.
    bool valid = false;
    std::string timescale;
    std::vector<std::string> wires; // in declaration order
    std::map<std::string, bool> initial;
    std::vector<VcdChange> changes; // level changes only, in document order
};

inline VcdDocument readVcd(std::istream& in) {
    VcdDocument document;
    std::map<std::string, std::string> names; // by identifier code
    std::map<std::string, bool> levels;
    std::string token;
    long long time = 0;
    bool definitions = true;
    while (in >> token) {
        if (token == "$var") {
            std::string type, width, code, name, end;
            in >> type >> width >> code >> name;
            // Skips whatever stands between the name and $end, such as a bit range.
            while (in >> end && end != "$end") {
            }
            names[code] = name;
            document.wires.push_back(name);
        } else if (token == "$timescale") {
            std::string part;
            while (in >> part && part != "$end")
                document.timescale += (document.timescale.empty() ? "" : " ") + part;
        } else if (token == "$enddefinitions") {
            definitions = false;
        } else if (token == "$dumpvars" || token == "$end") {
        } else if (token[0] == '$') {
            std::string skipped;
            while (in >> skipped && skipped != "$end") {
            }
        } else if (token[0] == '#') {
            const long long next = std::stoll(token.substr(1));
            // An equal time is accepted; a step backwards makes the document invalid.
            if (next < time)
                return document;
            time = next;
        } else if (!definitions && (token[0] == '0' || token[0] == '1') && token.size() > 1) {
            const auto name = names.find(token.substr(1));
            if (name == names.end())
                return document;
            const bool high = token[0] == '1';
            const auto known = levels.find(name->second);
            if (time == 0 && document.changes.empty()) {
                document.initial[name->second] = high;
            } else if (known == levels.end() || known->second != high) {
                // With 0! at #0, a 1! at #5 is recorded and another 1! at #7 is not. A wire
                // without an earlier level counts as changed.
                document.changes.push_back({time, name->second, high});
            }
            levels[name->second] = high;
        } else if (!definitions) {
            // Vector values and the levels x and z end up here, so only plain 0 and 1 are
            // readable.
            return document;
        } // before the definitions end, stray words (a tool's banner) are no part of it
    }
    document.valid = !definitions;
    return document;
}

inline VcdDocument readVcd(const std::string& text) {
    std::istringstream in(text);
    return readVcd(in);
}
