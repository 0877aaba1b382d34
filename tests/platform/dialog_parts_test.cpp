// The open-file dialog's pure parts: filter groups, their case-insensitive patterns, the initial path.
#include <gtest/gtest.h>

#include "platform/desktop_helpers.h"

// ParseFileFilter reads "name:ext,ext;" into one group per ';'-ended part, keeping the extensions
// in the order written.
TEST(FileFilter, TheToolsFilterIsOneGroupOfThreeExtensions) {
    const std::vector<FileFilterGroup> groups = ParseFileFilter("Images:jpg,png,bmp;");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "Images");
    EXPECT_EQ(groups[0].extensions, (std::vector<std::string>{"jpg", "png", "bmp"}));
}

// Spaces around names and extensions are trimmed, a leading "*." or "." is dropped, and empty
// parts between ";;" are skipped. Groups left with no extension ("Empty:" and "Bare:,") are
// dropped, so six parts give three groups.
TEST(FileFilter, SeveralGroupsAndLooseSpelling) {
    const std::vector<FileFilterGroup> groups = ParseFileFilter(" Pictures : *.jpg, .png ;;Targa:tga;Empty:;Bare:,;Last:bmp");
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].name, "Pictures");
    EXPECT_EQ(groups[0].extensions, (std::vector<std::string>{"jpg", "png"}));
    EXPECT_EQ(groups[1].name, "Targa");
    EXPECT_EQ(groups[1].extensions, (std::vector<std::string>{"tga"}));
    // The last group needs no closing ';'.
    EXPECT_EQ(groups[2].name, "Last");
    EXPECT_EQ(groups[2].extensions, (std::vector<std::string>{"bmp"}));
}

// With no ':' the whole list text also serves as the group's name.
TEST(FileFilter, GroupWithoutNameIsNamedByItsList) {
    const std::vector<FileFilterGroup> groups = ParseFileFilter("jpg,png;");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "jpg,png");
    EXPECT_EQ(groups[0].extensions, (std::vector<std::string>{"jpg", "png"}));
}

// Both an empty string and one of separators alone give no groups.
TEST(FileFilter, EmptyFilterHasNoGroups) {
    EXPECT_TRUE(ParseFileFilter("").empty());
    EXPECT_TRUE(ParseFileFilter(";;").empty());
}

// Each letter becomes a bracket of its two cases, so "jpg" turns into "[jJ][pP][gG]"; digits and
// dots pass through unchanged.
TEST(FileFilter, PatternsMatchAnyLetterCase) {
    EXPECT_EQ(CaseInsensitivePattern("jpg"), "*.[jJ][pP][gG]");
    EXPECT_EQ(CaseInsensitivePattern("PNG"), "*.[pP][nN][gG]");
    EXPECT_EQ(CaseInsensitivePattern("mp4"), "*.[mM][pP]4");
    EXPECT_EQ(CaseInsensitivePattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
    // Glob characters in an extension are taken literally.
    EXPECT_EQ(CaseInsensitivePattern("a*?["), "*.[aA][*][?][[]");
}

// The split falls at the last '/'. The root keeps "/" as its folder, a trailing '/' leaves an
// empty name, and a path with no '/' has an empty folder.
TEST(InitialPathSplit, SplitsAtTheLastSeparator) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"/work/main/build", "/work/main", "build"},
        {"/x", "/", "x"},
        {"/", "/", ""},
        {"/a/b/", "/a/b", ""},
        {"picture.png", "", "picture.png"},
        {"", "", ""},
        {"relative/picture.png", "relative", "picture.png"},
    };
    for (const Case& c : cases) {
        const InitialPath split = SplitInitialPath(c.path);
        EXPECT_EQ(split.folder, c.folder) << c.path;
        EXPECT_EQ(split.name, c.name) << c.path;
    }
}
