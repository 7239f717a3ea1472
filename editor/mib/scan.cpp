/*
 * Finds the modules in MIB text and orders them for generation. ScanMibText opens a module at a
 * statement with DEFINITIONS and no MACRO, gathers its FROM imports, and closes it at a statement
 * that is just END, copying the raw lines from header to END. OrderModules returns pointers into
 * the vector it is given, which must outlive the result and stay unchanged.
 */
#include "editor/mib/scan.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <unordered_set>

#include "editor/mib/mib_texts.h"
#include "editor/mib/statement.h"
#include "editor/pointfile/point_text_file.h"

namespace orvalis::mib {

namespace {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int n = 0;
        std::uint32_t cp = 0;
        if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Every continuation byte must lie inside the text, so a lead byte among the last n bytes
        // fails.
        if (i + n >= s.size())
            return false;
        for (int k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, values past 0x10FFFF and surrogates fail; for example C0 80 decodes to 0
        // with n 1, which is below 0x80.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// Searches for FROM in the code, where strings are blanked, and takes the next word from the text
// at the same position; duplicates and empty names are left out.
void AddImports(const Statement& st, ModuleRecord* module) {
    std::size_t pos = 0;
    while ((pos = FindWord(st.code, "FROM", pos)) != std::string::npos) {
        pos += 4;
        std::string_view name = WordAt(st.text, pos);
        // A name written against its semicolon, as in FROM B-MIB;, loses the semicolon.
        name = name.substr(0, name.find(';'));
        if (!name.empty() &&
            std::find(module->imports.begin(), module->imports.end(), name) == module->imports.end())
            module->imports.emplace_back(name);
    }
}

}  // namespace

ScanResult ScanMibText(std::string_view text, const std::string& file) {
    ScanResult result;
    StatementReader reader(text);
    Statement st;
    bool inModule = false;
    ModuleRecord current;
    std::size_t moduleBegin = 0;
    auto fail = [&](std::string error) {
        result.ok = false;
        result.modules.clear();
        result.error = std::move(error);
        return result;
    };
    while (reader.Next(&st)) {
        // The reader returns an incomplete statement only when the text runs out, so this is the
        // last statement.
        if (!st.complete) {
            if (!inModule)
                break;  // trailing text after the last module does not matter
            return fail(
                Format(texts::kUnterminated, {current.name, st.inQuote ? "quoted string" : "braced value"}));
        }
        const bool definitions = FindWord(st.code, "DEFINITIONS") != std::string::npos &&
                                 FindWord(st.code, "MACRO") == std::string::npos;
        if (definitions) {
            // A second header before END means the open module has no END.
            if (inModule)
                return fail(Format(texts::kNoEnd, {current.name}));
            inModule = true;
            current = ModuleRecord{};
            // The first word up to a blank or comma: FOO-MIB DEFINITIONS ::= BEGIN gives FOO-MIB.
            current.name = FirstName(st.text);
            current.file = file;
            moduleBegin = st.begin;
            continue;
        }
        if (!inModule)
            continue;
        const std::string_view first = WordAt(st.code, 0);
        if (first == "IMPORTS") {
            AddImports(st, &current);
        } else if (first == "END" && TrimView(st.code) == "END") {
            // st.end can be one past the text when the last line has no line ending, since the
            // line source then steps past the end.
            const std::size_t end = std::min(st.end, text.size());
            std::string_view body = text.substr(moduleBegin, end - moduleBegin);
            current.text.reserve(body.size() + 1);
            // Lines end with a line feed only, whatever the file used.
            for (std::size_t i = 0; i < body.size(); ++i)
                if (!(body[i] == '\r' && (i + 1 == body.size() || body[i + 1] == '\n')))
                    current.text += body[i];
            // A last line without a line ending gets one, so each line of the module text ends
            // with a line feed.
            if (current.text.empty() || current.text.back() != '\n')
                current.text += '\n';
            result.modules.push_back(std::move(current));
            current = ModuleRecord{};
            inModule = false;
        }
    }
    if (inModule)
        return fail(Format(texts::kNoEnd, {current.name}));
    if (result.modules.empty())
        return fail(texts::kNoModule);
    result.ok = true;
    return result;
}

bool ReadMibFile(const std::string& path, std::string* text, std::string* error) {
    // Binary mode passes carriage returns through; the line source handles all three line endings.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    *text = std::move(bytes).str();
    // Valid UTF-8, which includes plain ASCII, is kept as read; otherwise the whole file is
    // decoded as windows-1252.
    if (!IsUtf8(*text))
        *text = pointfile::DecodeText(*text, "WINDOWS-1252");
    return true;
}

ScanResult ScanMibFile(const std::string& path) {
    std::string text;
    ScanResult result;
    if (!ReadMibFile(path, &text, &result.error))
        return result;
    return ScanMibText(text, path);
}

void AddToIndex(ModuleIndex* index, const std::vector<ModuleRecord>& modules) {
    // Map assignment replaces an earlier module of the same name with a copy of the later one.
    for (const auto& m : modules)
        (*index)[m.name] = m;
}

bool IsPublicModule(std::string_view name) {
    static constexpr std::string_view kPublic[] = {"IF-MIB",      "SNMPv2-MIB", "SNMPv2-CONF", "SNMPv2-TC",
                                                   "SNMPv2-SMI",  "RFC1212",    "RFC1212-MIB", "RFC-1212",
                                                   "RFC1213-MIB", "RFC-1215",   "RFC1155-SMI"};
    // Compares case-insensitively after a length check, so if-mib matches IF-MIB.
    return std::any_of(std::begin(kPublic), std::end(kPublic), [name](std::string_view p) {
        return p.size() == name.size() && std::equal(p.begin(), p.end(), name.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    });
}

ModuleOrder OrderModules(const std::vector<ModuleRecord>& modules) {
    ModuleOrder result;
    // A later module of the same name replaces an earlier one, as in the module index.
    std::vector<const ModuleRecord*> pending;
    {
        std::set<std::string_view> seen;
        // Walks from the back so the last module of each name is the one kept, then reverses to
        // restore file order: for modules named A, B, A the list is B, then the second A.
        for (auto it = modules.rbegin(); it != modules.rend(); ++it)
            if (seen.insert(it->name).second)
                pending.push_back(&*it);
        std::reverse(pending.begin(), pending.end());
    }
    // Public imports never hold a module back, so a module importing only SNMPv2-SMI is placed in
    // the first round.
    auto needs = [](const ModuleRecord& m) {
        std::vector<std::string_view> list;
        for (const auto& i : m.imports)
            if (!IsPublicModule(i))
                list.push_back(i);
        return list;
    };
    // Passes over the pending modules: each places every module whose imports all count as
    // placed at the pass's start (so the order within a pass does not depend on the file order),
    // until a pass places none. What is left stays in `pending`.
    std::unordered_set<std::string_view> placed;
    // A module goes to now or rest before any of this round's modules is marked placed: with A
    // importing B, the first round places B and the second places A.
    auto passes = [&](std::vector<const ModuleRecord*>* out, auto&& counts) {
        bool progress = true;
        while (!pending.empty() && progress) {
            progress = false;
            std::vector<const ModuleRecord*> rest;
            std::vector<const ModuleRecord*> now;
            for (const ModuleRecord* m : pending) {
                const auto list = needs(*m);
                (std::all_of(list.begin(), list.end(), counts) ? now : rest).push_back(m);
            }
            for (const ModuleRecord* m : now) {
                placed.insert(m->name);
                out->push_back(m);
                progress = true;
            }
            pending = std::move(rest);
        }
    };
    passes(&result.order, [&](std::string_view n) { return placed.count(n) > 0; });
    // What could not be placed is still put in the best order there is: imports that none of the
    // given modules defines are left out, and what remains (import cycles) follows as given.
    const std::vector<const ModuleRecord*> unsatisfied = pending;
    std::unordered_set<std::string_view> defined;
    for (const auto& m : modules)
        defined.insert(m.name);
    // Imports that no given module defines also count as met here: C whose only import is an
    // absent X-MIB is placed, and modules importing C follow it; cycles and their importers stay
    // pending.
    passes(&result.unsatisfied, [&](std::string_view n) { return placed.count(n) > 0 || !defined.count(n); });
    result.unsatisfied.insert(result.unsatisfied.end(), pending.begin(), pending.end());
    // Each line lists all of the module's non-public imports, placed ones included, not only the
    // missing ones.
    if (!unsatisfied.empty()) {
        result.message = std::string(texts::kUnsatisfied) + "\n";
        for (const ModuleRecord* m : unsatisfied) {
            std::string joined;
            for (std::string_view n : needs(*m)) {
                if (!joined.empty())
                    joined += ", ";
                joined += n;
            }
            result.message += Format(texts::kModuleNeeds, {m->name, m->file}) + " " + joined + "\n";
        }
    }
    return result;
}

}  // namespace orvalis::mib
