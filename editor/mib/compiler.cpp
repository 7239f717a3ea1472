/*
 * Turns MIB modules into template point lines. GeneratePrivateMibs scans every file, indexes and
 * orders the modules, then feeds each module to one MibCompiler. CompileModule reads statements in
 * turn and sends each one, by its keywords, to a handler. The handlers resolve braced object
 * identifier values against a symbol table that keeps growing, record type names, and append lines
 * to the shared TemplateLines. Table columns become one line per device row, through
 * DeviceQueries, and trap variables are copied from lines written earlier. Because of this, the
 * order in which modules and statements are compiled decides what can be resolved.
 */
#include "editor/mib/compiler.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "editor/mib/mib_texts.h"
#include "editor/mib/point_line.h"

namespace orvalis::mib {

namespace {

constexpr std::size_t npos = std::string::npos;

// A number in an object identifier value: a decimal, or name(n) with a decimal in the
// parentheses.
std::optional<std::string_view> NumberOf(std::string_view word) {
    auto digits = [](std::string_view s) {
        return !s.empty() && s.size() <= 10 &&
               std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (digits(word))
        return word;
    const std::size_t open = word.find('(');
    if (open != npos && open > 0 && word.back() == ')') {
        const std::string_view inside = word.substr(open + 1, word.size() - open - 2);
        if (digits(inside))
            return inside;
    }
    return std::nullopt;
}

// Splits on IsBlank runs and yields no empty words. Each view points into `text`, so `text` must
// outlive the result.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !IsBlank(text[i]))
            ++i;
        if (i > start)
            words.push_back(text.substr(start, i - start));
    }
    return words;
}

// The first of several keywords after `from`.
std::size_t FindFirstWord(std::string_view code, std::initializer_list<std::string_view> words,
                          std::size_t from) {
    // npos is the largest size_t, so keywords that are not found never beat a real position.
    std::size_t best = npos;
    for (std::string_view w : words)
        best = std::min(best, FindWord(code, w, from));
    return best;
}

// The position of "OBJECT IDENTIFIER" (two words) in code before `limit`.
std::size_t FindObjectIdentifier(std::string_view code, std::size_t limit) {
    std::size_t pos = 0;
    // Adding 6 skips the word "OBJECT". IDENTIFIER must also end by `limit`, so text after "::="
    // cannot count as the type.
    while ((pos = FindWord(code, "OBJECT", pos)) != npos && pos < limit) {
        std::size_t end = 0;
        if (WordAt(code, pos + 6, &end) == "IDENTIFIER" && end <= limit)
            return pos;
        pos += 6;
    }
    return npos;
}

// The names inside the braces after a keyword (VARIABLES, OBJECTS), blanks and commas separating.
std::vector<std::string> NameList(const Statement& st, std::string_view keyword) {
    std::vector<std::string> names;
    const std::size_t at = FindWord(st.code, keyword);
    if (at == npos)
        return names;
    // Positions found in st.code are used directly to index st.text, so the two are taken to line
    // up character for character. Only the first brace pair after the keyword is read.
    const std::size_t open = st.code.find('{', at);
    if (open == npos)
        return names;
    const std::size_t close = st.code.find('}', open);
    if (close == npos)
        return names;
    std::string current;
    for (std::size_t i = open + 1; i < close; ++i) {
        const char c = st.text[i];
        if (c == ',' || IsBlank(c)) {
            if (!current.empty())
                names.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        names.push_back(std::move(current));
    return names;
}

std::string ValueOf(const Statement& st) {
    // The +3 skips "::=". A statement without an assignment yields an empty value.
    return st.assign == npos ? std::string()
                             : std::string(TrimView(std::string_view(st.text).substr(st.assign + 3)));
}

}  // namespace

// ---- TemplateLines ----

void TemplateLines::Add(std::string line) {
    const std::size_t index = lines_.size();
    const std::string_view view = line;
    // The tag name is the text up to the first comma, or the whole line when it has no comma.
    const std::string_view name = view.substr(0, view.find(','));
    // "##" header lines are never indexed. emplace keeps an existing entry, so the first line with
    // a name wins. "ifDescr.01" indexes both "ifDescr.01" and "ifDescr", letting a column's base
    // name find its first row.
    if (!name.starts_with("##")) {
        first_.emplace(std::string(name), index);
        const std::size_t dot = name.find('.');
        if (dot != npos)
            first_.emplace(std::string(name.substr(0, dot)), index);
    }
    lines_.push_back(std::move(line));
}

std::optional<std::size_t> TemplateLines::FirstLineOf(std::string_view name) const {
    auto it = first_.find(name);
    if (it == first_.end())
        return std::nullopt;
    return it->second;
}

std::string TemplateLines::Text() const {
    // The +1 per line reserves room for each line feed, so the appends below do not reallocate.
    std::size_t size = 0;
    for (const auto& l : lines_)
        size += l.size() + 1;
    std::string text;
    text.reserve(size);
    for (const auto& l : lines_) {
        text += l;
        text += '\n';
    }
    return text;
}

// ---- fields ----

std::string AccessOf(const Statement& st) {
    // Either keyword may appear. Searching for "ACCESS" from there lands inside "MAX-ACCESS" as
    // well, and the +6 moves past it to the value word.
    const std::size_t at = FindFirstWord(st.code, {"ACCESS", "MAX-ACCESS"}, 0);
    if (at == npos)
        return "no access";
    std::string_view word = WordAt(st.text, st.code.find("ACCESS", at) + 6);
    return word.empty() ? "no access" : std::string(word);
}

std::string SyntaxOf(const Statement& st) {
    const std::size_t at = FindWord(st.code, "SYNTAX");
    if (at == npos)
        return "no syntax";
    const std::size_t from = at + 6;
    // UNITS comes between SYNTAX and MAX-ACCESS in SMIv2; its text is no part of the type.
    std::size_t end = FindFirstWord(st.code, {"ACCESS", "MAX-ACCESS", "UNITS"}, from);
    if (end == npos)
        end = FindFirstWord(st.code, {"STATUS", "DESCRIPTION"}, from);
    std::string_view syntax = std::string_view(st.text).substr(from, end == npos ? npos : end - from);
    syntax = TrimView(syntax);
    // Cutting at "{" drops an enumeration or braced list. For example, "INTEGER { up(1), down(2)
    // }" becomes "INTEGER".
    syntax = TrimView(syntax.substr(0, syntax.find('{')));
    return std::string(syntax);
}

std::string DescriptionOf(const Statement& st) {
    const std::size_t at = FindWord(st.code, "DESCRIPTION");
    if (at == npos)
        return "no description";
    std::size_t i = st.text.find('"', at);
    if (i == npos)
        return "no description";
    std::string text;
    // Starts after the opening quote. An unterminated string returns everything up to the end of
    // the statement.
    for (++i; i < st.text.size(); ++i) {
        if (st.text[i] != '"') {
            text += st.text[i];
        } else if (i + 1 < st.text.size() && st.text[i + 1] == '"') {
            text += '"';  // "" is a quote inside the string
            ++i;
        } else {
            return text;
        }
    }
    return text;
}

// ---- MibCompiler ----

MibCompiler::MibCompiler(TemplateLines* out, CompileOptions options)
    : out_(out), options_(std::move(options)) {}

bool MibCompiler::Cancelled() const {
    // With no cancel flag, a run is never cancelled. A relaxed load is enough because only the
    // flag's own value is read.
    return options_.cancel && options_.cancel->load(std::memory_order_relaxed);
}

void MibCompiler::Show(const std::string& text) const {
    if (options_.message)
        options_.message(text);
}

std::string MibCompiler::DataType(std::string_view syntax) const {
    // A syntax without a known code is written out as its own text.
    if (auto code = types_.CodeOf(syntax))
        return *code;
    return std::string(syntax);
}

std::optional<std::string> MibCompiler::Resolve(std::string_view value, std::string_view identifier) {
    value = TrimView(value);
    // Drops the first and last characters, which are taken to be the braces. A value shorter than
    // 2 characters leaves nothing, so there is no parent and resolution fails.
    if (value.size() >= 2)
        value = TrimView(value.substr(1, value.size() - 2));
    else
        value = {};
    const auto words = Words(value);
    const std::string_view parent = words.empty() ? std::string_view() : words.front();
    std::string oid;
    // The parent is either a known symbol or a bare number. For example, if "a" is known as
    // ".1.2", then "{ a 3 x(4) }" becomes ".1.2.3.4", and "{ 1 3 }" becomes ".1.3".
    if (const std::string* known = symbols_.Find(parent)) {
        oid = *known;
    } else if (auto number = NumberOf(parent)) {
        oid = ".";
        oid += *number;
    } else {
        if (!options_.quiet)
            Show(Format(texts::kParentNotFound, {module_, parent, identifier}));
        return std::nullopt;
    }
    for (std::size_t i = 1; i < words.size(); ++i) {
        // Words that are neither numbers nor name(n) are skipped rather than rejected.
        if (auto number = NumberOf(words[i])) {
            oid += '.';
            oid += *number;
        }
    }
    return oid;
}

void MibCompiler::CompileModule(const ModuleRecord& module) {
    module_ = module.name;
    StatementReader reader(module.text);
    Statement st;
    // The cancel flag is checked before each statement, so a cancelled run stops between
    // statements.
    while (!Cancelled() && reader.Next(&st)) {
        // An unterminated quote or brace ends the module, because statement boundaries after it
        // cannot be relied on.
        if (!st.complete) {
            Show(Format(texts::kUnterminated, {module_, st.inQuote ? "quoted string" : "braced value"}));
            break;
        }
        const std::string_view code = st.code;
        const std::string_view first = WordAt(code, 0);
        if (first == "IMPORTS" || first == "EXPORTS")
            continue;
        if (FindWord(code, "MACRO") != npos)
            continue;
        // The module header becomes a four-line "##" section. These lines are not indexed as tag
        // names.
        if (FindWord(code, "DEFINITIONS") != npos) {
            const std::string name(FirstName(st.text));
            out_->Add("##");
            out_->Add("## Module " + name);
            out_->Add("## Private MIB File " + module.file);
            out_->Add("##");
            if (options_.progress)
                options_.progress(texts::kReadingModule + name);
            continue;
        }
        if (first == "END" && TrimView(code) == "END")
            break;
        // The order of these tests matters, because a statement can contain several keywords. For
        // example, OBJECT-TYPE is tested before OBJECT IDENTIFIER, and the plain type assignment
        // is only the fallback when nothing else matched.
        if (FindWord(code, "OBJECT-TYPE") != npos) {
            ObjectType(st);
        } else if (const std::size_t oi = FindObjectIdentifier(code, st.assign);
                   st.assign != npos && oi != npos) {
            ObjectIdentifier(st, oi);
        } else if (FindWord(code, "TRAP-TYPE") != npos) {
            Trap(st, false);
        } else if (FindWord(code, "SEQUENCE") != npos) {
            if (st.assign != npos)
                rowTypes_.emplace(FirstName(st.text));
        } else if (FindWord(code, "MODULE-IDENTITY") != npos || FindWord(code, "OBJECT-IDENTITY") != npos) {
            const std::string name(FirstName(st.text));
            if (auto oid = Resolve(ValueOf(st), name))
                symbols_.Define(name, std::move(*oid));
        } else if (FindWord(code, "NOTIFICATION-TYPE") != npos) {
            Trap(st, true);
        } else if (FindFirstWord(
                       code,
                       {"OBJECT-GROUP", "NOTIFICATION-GROUP", "MODULE-COMPLIANCE", "AGENT-CAPABILITIES"},
                       0) != npos) {
            continue;
        } else if (FindWord(code, "TEXTUAL-CONVENTION") != npos) {
            TextualConvention(st);
        } else if (st.assign != npos) {
            TypeAssignment(st);
        }
    }
}

void MibCompiler::ObjectIdentifier(const Statement& st, std::size_t objectWord) {
    // The name is the last word before OBJECT IDENTIFIER.
    const auto before = Words(std::string_view(st.text).substr(0, objectWord));
    if (before.empty())
        return;
    const std::string name(before.back());
    // An identifier that is already known keeps its first definition, and its value is not
    // resolved again.
    if (symbols_.Find(name))
        return;
    if (auto oid = Resolve(ValueOf(st), name))
        symbols_.DefineIfNew(name, std::move(*oid));
}

void MibCompiler::ObjectType(const Statement& st) {
    const std::string name(FirstName(st.text));
    const std::string value = ValueOf(st);
    auto oid = Resolve(value, name);
    if (!oid)
        return;
    // The symbol is defined before the access check, so tables and rows still serve as parents for
    // the objects below them.
    symbols_.Define(name, *oid);
    const std::string syntax = SyntaxOf(st);
    // An object is a row if it has INDEX or AUGMENTS, or if its SYNTAX names a SEQUENCE type seen
    // earlier.
    if (FindFirstWord(st.code, {"INDEX", "AUGMENTS"}, 0) != npos || rowTypes_.count(syntax))
        rows_.insert(name);
    const std::string access = AccessOf(st);
    const int accessCode = AccessCode(access);
    if (accessCode == 3)
        return;  // tables and rows
    const std::string type = DataType(syntax);
    const std::string description = DescriptionOf(st);
    std::string_view inner = TrimView(value);
    if (inner.size() >= 2)
        inner = inner.substr(1, inner.size() - 2);
    const auto words = Words(inner);
    // An object whose parent word is a known row is a table column. It expands into one line per
    // device row instead of a single scalar line.
    if (!words.empty() && rows_.count(std::string(words.front()))) {
        Column(name, *oid, accessCode, type, description);
        return;
    }
    PointLine line;
    line.name = name;
    // A scalar is addressed by its instance ".0".
    line.objectId = *oid + ".0";
    line.offset = "0";
    line.access = accessCode;
    line.dataType = type;
    line.description = description;
    out_->Add(FormatPointLine(line));
}

void MibCompiler::Column(const std::string& name, const std::string& oid, int access, const std::string& type,
                         const std::string& description) {
    // After the first failed walk, no later column queries the device, so the failure message is
    // shown only once per run.
    if (!options_.device || deviceFailed_)
        return;
    ColumnWalk walk = options_.device->WalkColumn(oid);
    if (!walk.ok) {
        deviceFailed_ = true;
        Show(walk.message);
        return;
    }
    PointLine line;
    line.offset = "0";
    line.access = access;
    line.dataType = type;
    line.description = description;
    char number[32];
    for (std::size_t j = 0; j < walk.rows.size(); ++j) {
        // Rows are numbered from 1 with at least two digits. The third row of "ifDescr" becomes
        // "ifDescr.03", and row 100 becomes "ifDescr.100".
        std::snprintf(number, sizeof number, ".%02zu", j + 1);
        line.name = name + number;
        line.objectId = walk.rows[j];
        out_->Add(FormatPointLine(line));
    }
}

void MibCompiler::Trap(const Statement& st, bool notification) {
    const std::string name(FirstName(st.text));
    std::string value = ValueOf(st);
    if (!notification) {
        // ::= n under the ENTERPRISE: the braced value { enterprise n }.
        const std::size_t at = FindWord(st.code, "ENTERPRISE");
        const std::string enterprise(at == npos ? std::string_view() : WordAt(st.text, at + 10));
        value = "{ " + enterprise + " " + std::string(WordAt(value, 0)) + " }";
    }
    auto oid = Resolve(value, name);
    if (!oid)
        return;
    symbols_.Define(name, *oid);
    PointLine line;
    line.name = name;
    line.objectId = *oid;
    line.access = AccessCode("read-write");
    line.dataType = DataType("Trap");
    line.description = DescriptionOf(st);
    out_->Add(FormatPointLine(line));
    // Each variable appears a second time, as a sub-item of the trap.
    for (const std::string& variable : NameList(st, notification ? "OBJECTS" : "VARIABLES")) {
        // Only variables that already have a line in the template are copied. Unknown variables
        // are skipped silently.
        const auto index = out_->FirstLineOf(variable);
        if (!index)
            continue;
        const std::string& source = out_->Lines()[*index];
        const std::size_t comma = source.find(',');
        const std::size_t second = source.find(',', comma + 1);
        if (comma == npos || second == npos)
            continue;
        // The copy keeps everything except the text between the first and second comma, which
        // becomes the trap's name.
        out_->Add(source.substr(0, comma + 1) + name + source.substr(second));
    }
}

void MibCompiler::TextualConvention(const Statement& st) {
    const std::string name(FirstName(st.text));
    // SYNTAX is searched from "::=" on, so a SYNTAX word earlier in the statement is not taken.
    const std::size_t at = FindWord(st.code, "SYNTAX", st.assign == npos ? 0 : st.assign);
    if (at == npos || name.empty())
        return;
    std::string_view syntax = TrimView(std::string_view(st.text).substr(at + 6));
    syntax = TrimView(syntax.substr(0, syntax.find('{')));
    // Only a convention whose underlying syntax already maps to a code is added. Others stay
    // unknown, and DataType then writes their name as it stands.
    if (auto code = types_.CodeOf(syntax)) {
        types_.Set(name, *code);
        if (options_.trace)
            options_.trace(Format(texts::kTcAdded, {std::to_string(types_.Size()), name}));
    }
}

void MibCompiler::TypeAssignment(const Statement& st) {
    const std::string name(FirstName(st.text));
    // A type reference begins with a capital letter; a value assignment (lower case) of a
    // macro the compiler does not know is no type.
    if (name.empty() || !std::isupper(static_cast<unsigned char>(name.front())) || types_.Contains(name))
        return;
    // The +3 skips "::=". The first known type name found in the value gives the new name its
    // code.
    const std::string_view value = std::string_view(st.code).substr(st.assign + 3);
    if (auto found = types_.FirstKeyIn(value))
        types_.Set(name, *found);
}

// ---- the whole private part ----

PrivateResult GeneratePrivateMibs(const std::vector<std::string>& files, TemplateLines* out,
                                  const CompileOptions& options) {
    PrivateResult result;
    auto show = [&](const std::string& text) {
        if (options.message)
            options.message(text);
    };
    std::vector<ModuleRecord> records;
    // Every file is scanned before returning, so each failed file is reported, not just the first.
    for (const std::string& file : files) {
        ScanResult scan = ScanMibFile(file);
        if (!scan.ok) {
            show(std::string(texts::kFileFailed) + " " + file + "\n" + scan.error);
            result.failedFiles.push_back(file + "\n" + scan.error);
            continue;
        }
        for (auto& m : scan.modules)
            records.push_back(std::move(m));
    }
    // Any scan failure ends the run before indexing, so no module is compiled and nothing is added
    // to `out`.
    if (!result.failedFiles.empty())
        return result;
    ModuleIndex index;
    AddToIndex(&index, records);
    const ModuleOrder order = OrderModules(records);
    if (!order.message.empty()) {
        result.unsatisfied = order.message;
        show(order.message);
    }
    // The modules that could not be placed follow the others: the user has been told what they
    // miss, and what they define themselves is still worth having.
    std::vector<const ModuleRecord*> sequence = order.order;
    sequence.insert(sequence.end(), order.unsatisfied.begin(), order.unsatisfied.end());
    MibCompiler compiler(out, options);
    for (const ModuleRecord* record : sequence) {
        if (compiler.Cancelled()) {
            result.cancelled = true;
            break;
        }
        if (options.progress)
            options.progress("Processing " + record->name);
        // The module to compile is looked up in the index by name. A name missing from the index
        // is reported and skipped, without counting it.
        auto it = index.find(record->name);
        if (it == index.end()) {
            show(Format(texts::kModuleMissing, {record->name}));
            continue;
        }
        compiler.CompileModule(it->second);
        ++result.modules;
    }
    // Also catches a cancel that arrives while the last module is being compiled.
    if (compiler.Cancelled())
        result.cancelled = true;
    return result;
}

}  // namespace orvalis::mib
