// The orders of a header click: by name with the subfolder rule, by WAV size as numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/rowsort.h"

namespace {

using qar::FileRow;

std::vector<FileRow> Rows(const std::vector<std::pair<std::string, std::string>>& nameAndSize) {
    std::vector<FileRow> rows;
    for (const auto& [name, size] : nameAndSize) {
        FileRow r;
        r.name = name;
        r.row = static_cast<int>(rows.size());
        r.Cell(qar::kColWavSize) = size;
        rows.push_back(r);
    }
    return rows;
}

std::vector<std::string> Names(const std::vector<FileRow>& rows) {
    std::vector<std::string> names;
    for (const FileRow& r : rows)
        names.push_back(r.name);
    return names;
}

const std::string kJapanese = "\xe3\x81\x82\xe3\x81\x84.wav";  // あい.wav

TEST(RowSort, ByName) {
    const struct {
        std::vector<std::string> in;
        bool ascending;
        std::vector<std::string> out;
    } cases[] = {
        // Subfolder rows come after names that start with a digit or a letter...
        {{"../live/b.wav", "take1.wav"}, true, {"take1.wav", "../live/b.wav"}},
        {{"../live/b.wav", "take1.wav"}, false, {"take1.wav", "../live/b.wav"}},
        // ...and before Japanese names, whose first byte counts as negative, either way.
        {{kJapanese, "../live/b.wav"}, true, {"../live/b.wav", kJapanese}},
        {{kJapanese, "../live/b.wav"}, false, {"../live/b.wav", kJapanese}},
        // and before names starting with a space or "-".
        {{"-x.wav", "../a/b.wav"}, true, {"../a/b.wav", "-x.wav"}},
        // Letters compare without case; the direction reverses them.
        {{"b.wav", "A.wav", "c.wav"}, true, {"A.wav", "b.wav", "c.wav"}},
        {{"b.wav", "A.wav", "c.wav"}, false, {"c.wav", "b.wav", "A.wav"}},
        // Subfolder rows among themselves sort as texts too.
        {{"../b/x.wav", "../a/x.wav"}, true, {"../a/x.wav", "../b/x.wav"}},
    };
    for (const auto& c : cases) {
        std::vector<FileRow> rows;
        for (const std::string& n : c.in)
            rows.push_back(Rows({{n, "1K"}})[0]);
        ASSERT_TRUE(qar::SortRows(rows, qar::kColName, c.ascending));
        EXPECT_EQ(Names(rows), c.out) << c.in[0] << " asc=" << c.ascending;
    }
}

TEST(RowSort, BySizeAsNumbers) {
    std::vector<FileRow> rows = Rows({{"a", "10K"}, {"b", "9K"}, {"c", "100K"}, {"d", "9K"}});
    ASSERT_TRUE(qar::SortRows(rows, qar::kColWavSize, true));
    EXPECT_EQ(Names(rows), (std::vector<std::string>{"b", "d", "a", "c"}));  // equal keep order
    ASSERT_TRUE(qar::SortRows(rows, qar::kColWavSize, false));
    EXPECT_EQ(Names(rows), (std::vector<std::string>{"c", "a", "b", "d"}));
}

TEST(RowSort, OtherColumnsSortNothing) {
    std::vector<FileRow> rows = Rows({{"b", "1K"}, {"a", "2K"}});
    for (int column : {1, 3, 4, 5, 6})
        EXPECT_FALSE(qar::SortRows(rows, column, true)) << column;
    EXPECT_EQ(Names(rows), (std::vector<std::string>{"b", "a"}));
}

TEST(RowSort, NonTransitiveNamesStillSortSafely) {
    // "." against "t" and "-" is decided by signed first bytes, "t" against "-" by text:
    // no order fits all three. The sort must still end with every row in place once.
    std::vector<std::pair<std::string, std::string>> in;
    for (int i = 0; i < 200; ++i) {
        const char* stems[] = {"t", "-", "../d/", "\xe3", "A", " "};
        in.push_back({stems[i % 6] + std::to_string(i * 7919 % 200), "1K"});
    }
    for (bool ascending : {true, false}) {
        std::vector<FileRow> rows = Rows(in);
        ASSERT_TRUE(qar::SortRows(rows, qar::kColName, ascending));
        std::vector<int> seen(in.size(), 0);
        for (const FileRow& r : rows)
            ++seen[static_cast<std::size_t>(r.row)];
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 200);
    }
}

}  // namespace
