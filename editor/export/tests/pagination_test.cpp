#include "editor/export/pagination.h"

#include <gtest/gtest.h>

namespace orvalis::editor::exporting {
namespace {

TagRecord Plain(int i) {
    TagRecord r;
    r.name = "D.t" + std::to_string(i);
    r.variantType = 3;
    r.objectId = ".1";
    r.description = "d";
    return r;
}

// Line height 10: a record of four lines takes 50 units; the first starts at y = 20.
TEST(PaginationTest, PagesBreakAfterTheRecordThatReachesTheBottomMargin) {
    const PageMetrics m{10, 600, 300};
    struct Case {
        int records;
        std::vector<std::size_t> linesPerPage;
    } cases[] = {
        // After n records y = 20 + 50n; the page ends when y + 80 >= 300, so after the fourth record.
        {0, {0}},     {3, {12}},
        {4, {16}},  // the page is full, but no record follows: no page with only a footer
        {5, {16, 4}}, {10, {16, 16, 8}},
    };
    for (const Case& c : cases) {
        std::vector<TagRecord> records;
        for (int i = 0; i < c.records; ++i)
            records.push_back(Plain(i));
        const std::vector<PrintedPage> pages = Paginate(records, m);
        ASSERT_EQ(pages.size(), c.linesPerPage.size()) << c.records;
        for (std::size_t p = 0; p < pages.size(); ++p) {
            EXPECT_EQ(pages[p].lines.size(), c.linesPerPage[p]) << c.records << " page " << p;
            EXPECT_EQ(pages[p].footer.text, FooterText(static_cast<int>(p) + 1));
            EXPECT_EQ(pages[p].footer.x, 600 - 90);
            EXPECT_EQ(pages[p].footer.y, 300 - 60);
        }
    }
}

TEST(PaginationTest, LinesAreOneLineHeightApartWithAnEmptyLineBetweenRecords) {
    TagRecord history = Plain(1);
    history.history = "pre  ";
    const std::vector<PrintedPage> pages = Paginate({Plain(0), history}, {12, 1000, 1000});
    ASSERT_EQ(pages.size(), 1u);
    std::vector<int> ys;
    for (const PlacedText& t : pages[0].lines) {
        ys.push_back(t.y);
        EXPECT_EQ(t.x, 0);
    }
    EXPECT_EQ(ys, (std::vector<int>{24, 36, 48, 60, 84, 96, 108, 120, 132}));
    EXPECT_EQ(pages[0].lines[6].text, " HISTORY:pre  ");
    EXPECT_EQ(FooterText(7), "Page:  7");
    EXPECT_EQ(FooterText(123), "Page: 123");
}

}  // namespace
}  // namespace orvalis::editor::exporting

namespace orvalis::editor::exporting {
namespace {

// Every character 10 units wide.
int Width(std::string_view text) {
    int n = 0;
    for (char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 10 : 0;
    return n;
}

TEST(PaginationTest, ARecordThatWouldReachTheFooterStartsOnTheNextPage) {
    // Line height 10, page height 300: the footer stands at y = 240. Records of five lines take
    // 60 units; the fourth would start at y = 200 and run into the footer.
    TagRecord r = Plain(0);
    r.history = "pre  ";
    const std::vector<PrintedPage> pages = Paginate({r, r, r, r}, {10, 600, 300, 0});
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].lines.size(), 15u);
    EXPECT_LT(pages[0].lines.back().y + 10, pages[0].footer.y);
    EXPECT_EQ(pages[1].lines.size(), 5u);
    EXPECT_EQ(pages[1].lines.front().y, 20);
}

TEST(PaginationTest, LongLinesGoOnInIndentedLines) {
    struct Case {
        std::string line;
        int width;
        std::vector<std::string> lines;
    } cases[] = {
        {"short", 100, {"short"}},
        {" DESCRIPTION:one two three four", 170, {" DESCRIPTION:one", "  two three four"}},
        {"abcdefghij", 40, {"abcd", "  ef", "  gh", "  ij"}},
        // Never inside a character; at least one character per line, however narrow the page.
        {"\xc3\xa9\xc3\xa9\xc3\xa9", 20, {"\xc3\xa9\xc3\xa9", "  \xc3\xa9"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WrapLine(c.line, c.width, Width), c.lines) << c.line;
    TagRecord r = Plain(0);
    r.description = std::string(100, 'x');
    const std::vector<PrintedPage> pages = Paginate({r}, {10, 600, 1000, 300}, Width);
    ASSERT_EQ(pages[0].lines.size(), 7u);  // the description line as 4 lines of at most 30 characters
    std::string description;
    for (const PlacedText& t : pages[0].lines) {
        EXPECT_LE(Width(t.text), 300) << t.text;
        if (&t >= &pages[0].lines[3])
            description += t.text.substr(&t == &pages[0].lines[3] ? 0 : 2);
    }
    EXPECT_EQ(description, " DESCRIPTION:" + r.description);  // nothing lost
}

}  // namespace
}  // namespace orvalis::editor::exporting
