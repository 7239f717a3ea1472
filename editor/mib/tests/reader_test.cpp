// The line reader, statement assembly and the type table's order.

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "editor/mib/line_reader.h"
#include "editor/mib/statement.h"
#include "editor/mib/type_table.h"

namespace orvalis::mib {
namespace {

// CleanLine cuts a -- comment only outside quotes and trims both ends. Each tab, form feed or
// vertical tab becomes one space, which is why \f\v gives two. Inside a string, -- shrinks to -,
// and the quote flag carries an open string across lines. In the fourth case the line starts
// inside a string, so that string closes at the first quote and the following -- is a real
// comment.
TEST(LineReader, CutsCommentsOutsideQuotesOnly) {
    struct Case {
        const char* raw;
        bool quoteBefore;
        const char* line;
        bool quoteAfter;
    } cases[] = {
        {"  foo OBJECT-TYPE   -- a comment", false, "foo OBJECT-TYPE", false},
        {"\tSYNTAX\tInteger32\t", false, "SYNTAX Integer32", false},
        {"DESCRIPTION \"a -- b\" -- c", false, "DESCRIPTION \"a - b\"", false},
        {"continued -- text\" -- gone", true, "continued - text\"", false},
        {"DESCRIPTION \"opens here", false, "DESCRIPTION \"opens here", true},
        {"-- whole line", false, "", false},
        {"", true, "", true},
        {"SYNTAX\f\vInteger32", false, "SYNTAX  Integer32", false},
    };
    for (const auto& c : cases) {
        bool quote = c.quoteBefore;
        EXPECT_EQ(CleanLine(c.raw, &quote), c.line) << c.raw;
        EXPECT_EQ(quote, c.quoteAfter) << c.raw;
    }
}

TEST(LineReader, EndsLinesAtEveryLineEnding) {
    // Unix, DOS and old Macintosh line ends, mixed as files edited on several systems are.
    LineSource source("a\nb\r\nc\rd\r\re");
    std::vector<std::string> lines;
    std::string_view line;
    while (source.Next(&line))
        lines.emplace_back(line);
    // \r\n is one line end, but \r\r is two old Macintosh ends, which gives the empty line between
    // d and e.
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "d", "", "e"}));
}

// Reads every statement, copying each one because the reader refills the same st on every call.
std::vector<Statement> All(std::string_view text) {
    StatementReader reader(text);
    std::vector<Statement> out;
    Statement st;
    while (reader.Next(&st))
        out.push_back(st);
    return out;
}

// Continuation lines are joined with single spaces. A ::= { } inside the quoted DESCRIPTION does
// not end foo. Bar's { a(1) } on the next line stays part of Bar, and Tc runs past the word SYNTAX
// in its DESCRIPTION to its real SYNTAX clause.
TEST(StatementReader, AssemblesStatementsAsTheirKindEnds) {
    const auto statements = All(
        "FOO-MIB DEFINITIONS\n ::= BEGIN\n"
        "IMPORTS a, b\n FROM X-MIB c FROM Y-MIB;\n"
        "foo OBJECT-TYPE\n SYNTAX INTEGER { up(1),\n down(2) }\n MAX-ACCESS read-only\n"
        " DESCRIPTION \"x ::= { y }\n more\"\n ::= { bar 1 }\n"
        "Bar ::= INTEGER\n  { a(1) }\n"
        "Tc ::= TEXTUAL-CONVENTION\n STATUS current\n DESCRIPTION \"SYNTAX in text\"\n SYNTAX OCTET STRING\n"
        "baz OBJECT IDENTIFIER ::= { foo 2 }\n"
        "END\n");
    ASSERT_EQ(statements.size(), 7u);
    EXPECT_EQ(statements[0].text, "FOO-MIB DEFINITIONS ::= BEGIN");
    EXPECT_EQ(statements[1].text, "IMPORTS a, b FROM X-MIB c FROM Y-MIB;");
    // 13 is the length of "::= { bar 1 }", so the statement ends at its own clause and not at the
    // one quoted in the description.
    EXPECT_EQ(statements[2].text.substr(statements[2].text.size() - 13), "::= { bar 1 }");
    // code keeps the statement without the contents of its strings, so the quoted ::= is absent
    // from it.
    EXPECT_EQ(statements[2].code.find("::= { y }"), std::string::npos);  // inside the string
    EXPECT_EQ(statements[3].text, "Bar ::= INTEGER { a(1) }");
    // 19 is the length of "SYNTAX OCTET STRING".
    EXPECT_EQ(statements[4].text.substr(statements[4].text.size() - 19), "SYNTAX OCTET STRING");
    EXPECT_EQ(statements[5].text, "baz OBJECT IDENTIFIER ::= { foo 2 }");
    EXPECT_EQ(statements[6].text, "END");
    for (const auto& st : statements)
        EXPECT_TRUE(st.complete);
}

// At the end of the text an unfinished statement is still returned, with complete false and the
// state that held it open: an unclosed quote in the first case, one unmatched { in the second.
TEST(StatementReader, ReportsTextThatEndsInsideAStatement) {
    auto quote = All("foo OBJECT-TYPE\n DESCRIPTION \"never closed\n ::= { a 1 }\n");
    ASSERT_EQ(quote.size(), 1u);
    EXPECT_FALSE(quote[0].complete);
    EXPECT_TRUE(quote[0].inQuote);
    auto brace = All("foo OBJECT-TYPE\n ::= { a 1\n");
    ASSERT_EQ(brace.size(), 1u);
    EXPECT_FALSE(brace[0].complete);
    EXPECT_EQ(brace[0].openBraces, 1);
}

TEST(TypeTable, BucketsFollowTheHashAndIterationIsNewestFirst) {
    // h = h * 33 + c (signed bytes, 32-bit) modulo 17, worked out by hand for these keys.
    EXPECT_EQ(TypeTable::Bucket("BITS"), 6u);
    EXPECT_EQ(TypeTable::Bucket("Counter"), 3u);
    EXPECT_EQ(TypeTable::Bucket("Counter64"), 14u);
    EXPECT_EQ(TypeTable::Bucket("Counter32"), 15u);
    EXPECT_EQ(TypeTable::Bucket("Gauge32"), 15u);
    EXPECT_EQ(TypeTable::Bucket("DisplayString"), 11u);
    EXPECT_EQ(TypeTable::Bucket("OCTET STRING"), 11u);
    EXPECT_EQ(TypeTable::Bucket("Trap"), 11u);
    // A byte of 0xe9 counts as 233 - 256 = -23 because bytes are signed, while t is 116; the
    // arithmetic is done in unsigned 32-bit and reduced mod 17 only at the end.
    EXPECT_EQ(TypeTable::Bucket("\xe9t\xe9"), (((0u * 33 - 23) * 33 + 116) * 33 - 23) % 17);

    TypeTable table;
    // A new table holds 32 built-in types.
    EXPECT_EQ(table.Size(), 32u);
    std::vector<std::string> bucket11;
    // ForEach stops as soon as the callback returns true; returning false here visits every entry.
    table.ForEach([&](const std::string& key, const std::string&) {
        if (TypeTable::Bucket(key) == 11)
            bucket11.push_back(key);
        return false;
    });
    // Inserted in the order OCTET STRING, DisplayString, Trap: walked newest first.
    ASSERT_GE(bucket11.size(), 3u);
    EXPECT_EQ(bucket11.front(), "Trap");
    EXPECT_LT(std::find(bucket11.begin(), bucket11.end(), "DisplayString"),
              std::find(bucket11.begin(), bucket11.end(), "OCTET STRING"));

    // Substring ties go to the key met first: "Counter" (bucket 3) before "Counter64" (14).
    EXPECT_EQ(table.CodeOf("Counter64"), "3");
    EXPECT_EQ(table.CodeOf("Counter64 (0..10)"), "9");
    EXPECT_EQ(table.CodeOf("DisplayString (SIZE (0..255))"), "4");
    // No key occurs anywhere in "Float", so there is no code.
    EXPECT_EQ(table.CodeOf("Float"), std::nullopt);
    table.Set("Counter", "7");  // an existing key keeps its place and takes the new code
    // Replacing a code adds no entry.
    EXPECT_EQ(table.Size(), 32u);
    EXPECT_EQ(table.CodeOf("Counter"), "7");
}

// 3000 learned keys (T0, T7x, T14x, T21, …), some sharing prefixes. FirstKeyIn must agree with the
// first match in ForEach order, including texts with several matches, built-in names, keys run
// together, or no match at all.
TEST(TypeTable, ManyLearnedTypesGiveTheSameAnswersAsTryingEveryKey) {
    TypeTable table;
    for (int i = 0; i < 3000; ++i)
        table.Set("T" + std::to_string(i * 7) + (i % 3 ? "x" : ""), std::to_string(i));
    auto byIteration = [&](std::string_view text) {
        std::optional<std::string> found;
        table.ForEach([&](const std::string& key, const std::string& code) {
            if (text.find(key) == std::string_view::npos)
                return false;
            found = code;
            return true;
        });
        return found;
    };
    for (std::string_view text :
         {"T14x T21", "Counter64 T7x", "T700 T7000x Gauge", "none here", "T2100xT35x"})
        EXPECT_EQ(table.FirstKeyIn(text), byIteration(text)) << text;
}

}  // namespace
}  // namespace orvalis::mib
