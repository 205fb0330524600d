// Wildcard matching of entry names, and the choice between include and exclude patterns.
#include "archive/name_list.h"

#include <gtest/gtest.h>

#include <string>

TEST(Wildcards, MatchEntryNames) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"*.txt", "a.b.txt", true},  // '*' stops at the first '.', the restarts carry on
        {"*.txt", "a.txt.bak", false},
        {"*ab", "aab", true},
        {"a*b", "axxbb", false},  // no restart without a leading '*'
        {"*.*", "README", true},
        {"*.*", "dir/sub/file.c", true},
        {"*.*", "dir/", true},
        {"README.", "README", true},
        {"a?c", "ac", false},
        {"a?", "a", true},
        {"*.TXT", "readme.txt", true},
        {"*.txt", "docs/a.txt", true},
        {"a.txt", "docs/a.txt", false},
        {"docs/*.txt", "docs/a.txt", true},
        {"d?cs/a.txt", "docs/a.txt", true},
        {"docs?/a", "docs/a", true},  // '?' matches nothing before '/'
        {"a?.c", "a.c", true},
        {"*", "any/thing", true},
        {"abc", "abcd", false},
        {"abc", "ab", false},
        {"", "a", false},
        {"", "", true},
        {"\xC1", "A", true},  // bytes that differ only in bit 7
        {"abc", "abc\x80", false},
    };
    for (const Case& c : cases) EXPECT_EQ(matchWildcard(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
}

TEST(NameListSelection, ExclusionWinsAndBackslashesBecomeSlashes) {
    NameList list;
    const std::string name = "readme.txt";
    EXPECT_TRUE(list.isSelected(name.data(), name.size()));  // no pattern: everything

    list.addInclude("readme.txt");
    list.addInclude("docs\\*.c");
    EXPECT_TRUE(list.isSelected("readme.txt", 10));
    EXPECT_TRUE(list.isSelected("docs/main.c", 11));
    EXPECT_TRUE(list.isSelected("docs\\main.c", 11));
    EXPECT_FALSE(list.isSelected("other.txt", 9));
    EXPECT_STREQ(list.includeAt(0), "docs/*.c");  // newest first until reversed

    list.addExclude("*.txt");
    EXPECT_FALSE(list.isSelected("readme.txt", 10));
    EXPECT_TRUE(list.isSelected("docs/main.c", 11));

    // The stored name is not NUL-terminated: only its length counts.
    EXPECT_TRUE(list.isSelected("docs/main.cXYZ", 11));

    list.reverseIncludes();
    EXPECT_STREQ(list.includeAt(0), "readme.txt");
    EXPECT_STREQ(list.includeAt(1), "docs/*.c");
    EXPECT_EQ(list.includeAt(2), nullptr);
    list.clearIncludes();
    EXPECT_EQ(list.includeCount(), 0u);
    EXPECT_EQ(list.excludeCount(), 1u);
}

TEST(NameListSelection, EmptyPatternAndLongNames) {
    NameList empty;
    empty.addInclude("");
    EXPECT_FALSE(empty.isSelected("a", 1));

    // Only the first 259 bytes of a name are compared.
    std::string name(300, 'n');
    NameList list;
    list.addInclude(std::string(259, 'n').c_str());
    EXPECT_TRUE(list.isSelected(name.data(), name.size()));
    NameList longer;
    longer.addInclude(std::string(260, 'n').c_str());
    EXPECT_FALSE(longer.isSelected(name.data(), name.size()));
}

TEST(NameListSelection, ManyPatternsAreReleasedWithoutDeepRecursion) {
    NameList list;
    for (int i = 0; i < 200000; ++i) list.addExclude("x");
    EXPECT_EQ(list.excludeCount(), 200000u);
}
