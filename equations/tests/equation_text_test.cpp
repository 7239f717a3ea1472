#include "equations/equation_text.h"

#include <gtest/gtest.h>

namespace orvalis::equations {
namespace {

struct RewriteCase {
    std::string input;
    std::string stored;
    std::vector<std::string> names;
};

TEST(RewriteEquation, QuotesEveryReferenceAndCollectsNamesOnce) {
    // The names keep the order they first appear in, unlike get_ItemsUsed, which lists them in
    // byte order.
    const RewriteCase cases[] = {
        {"return val( Dev.a ) * 2;", "return val(\"Dev.a\") * 2;", {"Dev.a"}},
        {"return 1;", "return 1;", {}},
        {"", "", {}},
        {"return val(b)+val(a)+val(b);", "return val(\"b\")+val(\"a\")+val(\"b\");", {"b", "a"}},
        {"x=val(\t\nA.b$iHist.pre\r\n );", "x=val(\"A.b$iHist.pre\");", {"A.b$iHist.pre"}},
        // The rewriting knows no script syntax: strings and comments are rewritten too.
        {"/* val(c) */ return 'val(d)';", "/* val(\"c\") */ return 'val(\"d\")';", {"c", "d"}},
        // The first ")" ends the name; an empty name is a name too.
        {"return val(f(x));", "return val(\"f(x\"));", {"f(x"}},
        {"return val();", "return val(\"\");", {""}},
        // "val (" and "Val(" are not references.
        {"return val (a) + Val(b);", "return val (a) + Val(b);", {}},
        // Putting the stored text again quotes once more.
        {"return val(\"Dev.a\");", "return val(\"\"Dev.a\"\");", {"\"Dev.a\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto r = RewriteEquation(c.input);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->stored, c.stored);
        EXPECT_EQ(r->names, c.names);
    }
}

TEST(RewriteEquation, UnclosedReferenceFails) {
    EXPECT_FALSE(RewriteEquation("return val(a;").has_value());
    // A later open reference fails the whole equation, even after a good first one.
    EXPECT_FALSE(RewriteEquation("return val(a) + val(b;").has_value());
}

TEST(RewriteEquation, ScriptTextEscapesNamesButKeepsTheirBytes) {
    // The stored text keeps the name's bytes between added quotes, while the script text escapes
    // them so the name cannot close its literal.
    const auto r = RewriteEquation("return val(a\"+1+\"\\b);");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->stored, "return val(\"a\"+1+\"\\b\");");
    EXPECT_EQ(r->script, "return val(\"a\\\"+1+\\\"\\\\b\");");
    EXPECT_EQ(r->names, std::vector<std::string>{"a\"+1+\"\\b"});
}

TEST(ScriptStringLiteral, EscapesWhatCouldEndTheLiteral) {
    EXPECT_EQ(ScriptStringLiteral("ab"), "\"ab\"");
    EXPECT_EQ(ScriptStringLiteral("a\"b\\"), "\"a\\\"b\\\\\"");
    // Length 5 keeps the embedded NUL, which becomes \x00.
    EXPECT_EQ(ScriptStringLiteral(std::string("a\nb\0c", 5)), "\"a\\x0Ab\\x00c\"");
    EXPECT_EQ(ScriptStringLiteral("\xE2\x80\xA8\xC3\xA9"), "\"\\u2028\xC3\xA9\"");
}

}  // namespace
}  // namespace orvalis::equations
