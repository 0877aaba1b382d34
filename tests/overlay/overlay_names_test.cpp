// Overlay file names: named after the picture, made safe, and never shared within a batch.
#include <gtest/gtest.h>

#include <unordered_set>

#include "overlay/overlay_names.h"

namespace {

TEST(OverlayFileName, ThePicturesNameMadeSafe) {
    const std::pair<std::string, std::string> cases[] = {
        {"holiday/photo.jpg", "photo.axis.png"},
        {"photo", "photo.axis.png"},
        {"a.b.png", "a.b.axis.png"},
        {"/x/caf\xc3\xa9.bmp", "caf\xc3\xa9.axis.png"},  // UTF-8 stays
        {"-rf.jpg", "_rf.axis.png"},                     // never taken for an option
        {".hidden.png", "_hidden.axis.png"},             // never hidden
        {"x/..", "_.axis.png"},                          // never a folder of its own
        {"tab\there\n.jpg", "tab_here_.axis.png"},
        {"bad\xff\xc3.jpg", "bad__.axis.png"},  // bytes that are not UTF-8
        {"folder/", "picture.axis.png"},
        {"", "picture.axis.png"},
        {std::string(300, 'x') + ".jpg", std::string(200, 'x') + ".axis.png"},
        // A long name ends before a character that no longer fits, never inside it.
        {std::string(199, 'x') + "\xc3\xa9.jpg", std::string(199, 'x') + ".axis.png"},
    };
    for (const auto& [path, name] : cases) {
        EXPECT_EQ(OverlayFileName(path), name) << path;
    }
}

TEST(OverlayNames, ClashesGetANumberInTheOrderAsked) {
    OverlayNames names;
    EXPECT_EQ(names.Next("x/a.jpg"), "a.axis.png");
    EXPECT_EQ(names.Next("y/a.jpg"), "a-2.axis.png");
    EXPECT_EQ(names.Next("a.png"), "a-3.axis.png");
    EXPECT_EQ(names.Next("a-2.jpg"), "a-2-2.axis.png");  // a picture named like a numbered clash
    EXPECT_EQ(names.Next("b.jpg"), "b.axis.png");
}

TEST(OverlayNames, ManyPicturesOfOneNameAndNumberedNamesAmongThem) {
    // Thousands of "image.jpg" (the naming must not try every number given before: that was
    // quadratic), with pictures whose own names look like clash numbers mixed in, before and after
    // their number comes up: every name given once, each numbered one the next free number.
    OverlayNames names;
    std::unordered_set<std::string> seen;
    EXPECT_EQ(names.Next("x/image-3.jpg"), "image-3.axis.png");
    int64_t expected = 2;
    for (int i = 0; i < 5000; ++i) {
        if (i == 10) {
            EXPECT_EQ(names.Next("y/image-500.png"), "image-500.axis.png");
        }
        const std::string name = names.Next("photos/" + std::to_string(i % 7) + "/image.jpg");
        if (i == 0) {
            EXPECT_EQ(name, "image.axis.png");
        } else {
            if (expected == 3 || expected == 500) ++expected;
            EXPECT_EQ(name, "image-" + std::to_string(expected) + ".axis.png") << i;
            ++expected;
        }
        EXPECT_TRUE(seen.insert(name).second) << name;
    }
    EXPECT_EQ(names.Next("image-500.jpg"), "image-500-2.axis.png");
}

}  // namespace
