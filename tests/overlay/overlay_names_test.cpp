// Overlay file names: named after the picture, made safe, and never shared within a batch.
#include <gtest/gtest.h>

#include "overlay/overlay_names.h"

namespace {

TEST(OverlayFileName, ThePicturesNameMadeSafe) {
    const std::pair<std::string, std::string> cases[] = {
        {"holiday/photo.jpg", "photo.axis.png"},
        {"photo", "photo.axis.png"},
        {"a.b.png", "a.b.axis.png"},
        {"/x/caf\xc3\xa9.bmp", "caf\xc3\xa9.axis.png"},  // UTF-8 stays
        {"-rf.jpg", "_rf.axis.png"},                        // never taken for an option
        {".hidden.png", "_hidden.axis.png"},                // never hidden
        {"x/..", "_.axis.png"},                             // never a folder of its own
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

}  // namespace
