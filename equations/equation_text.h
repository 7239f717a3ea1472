#pragma once
// Turning a user's equation into the text that is stored and the text that is compiled.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis::equations {

struct RewrittenEquation {
    // What get_Equation shows: every val( Name ) written as val("Name").
    std::string stored;
    // What is compiled: the same, with each Name written as an escaped script string literal,
    // so that quotes, backslashes or line breaks in a name cannot change the script around it.
    std::string script;
    // The names in order of first use, each once.
    std::vector<std::string> names;
};

// nullopt when a "val(" has no ")" after it. The rewriting knows nothing of script syntax:
// "val(" inside a string or comment is rewritten too, and a name ends at the first ")".
std::optional<RewrittenEquation> RewriteEquation(std::string_view text);

// A double-quoted script string literal whose value is exactly the bytes of `text`
// (which must be valid UTF-8 for that; other bytes make the script fail to compile).
std::string ScriptStringLiteral(std::string_view text);

// The equation as a function body of the script.
std::string WrapAsFunction(std::string_view body);

}  // namespace orvalis::equations
