// The safe writer on its own: a file appears whole under its name or not at all, a name that may
// not be replaced is refused, links and devices are handled as the caller would want, and the
// temporary file never outlives a failure.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/safe_write.h"

namespace {

namespace fs = std::filesystem;

class SafeWrite : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zorva-safe-write-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Read(const fs::path& path) const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }

    fs::path dir;
};

std::span<const uint8_t> Bytes(const std::string& text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }

TEST_F(SafeWrite, ReplacesOrKeepsAnExistingFileAsAsked) {
    const fs::path path = dir / "out.bin";
    ASSERT_TRUE(WriteBytesSafely(path.string(), Bytes("first"), ExistingFile::keep));
    EXPECT_EQ(Read(path), "first");
    const Result<void> kept = WriteBytesSafely(path.string(), Bytes("second"), ExistingFile::keep);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.Error().phrase, path.string() + ": a file of that name exists already");
    EXPECT_EQ(Read(path), "first");
    ASSERT_TRUE(WriteBytesSafely(path.string(), Bytes("third"), ExistingFile::replace));
    EXPECT_EQ(Read(path), "third");
    EXPECT_EQ(Entries(), 1u);  // no temporary file left beside it
}

TEST_F(SafeWrite, TheModeComesFromTheUmask) {
    const mode_t previous = umask(027);
    ASSERT_TRUE(WriteBytesSafely((dir / "private").string(), Bytes("x"), ExistingFile::keep));
    umask(previous);
    EXPECT_EQ(fs::status(dir / "private").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(SafeWrite, AFailureMidwayLeavesTheOldFileAndNoTemporaryOne) {
    const fs::path path = dir / "out.bin";
    ASSERT_TRUE(WriteBytesSafely(path.string(), Bytes("good"), ExistingFile::replace));
    const Result<void> failed = WriteFileSafely(path.string(), ExistingFile::replace, [](int fd) -> Result<void> {
        if (Result<void> half = WriteAllBytes(fd, Bytes("half of it")); !half) return half;
        return Problem{ProblemKind::ioError, "No space left on device"};
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.Error().phrase, path.string() + ": No space left on device");
    EXPECT_EQ(Read(path), "good");
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(SafeWrite, LinksAreNeverWrittenThroughAndDevicesAreWrittenTo) {
    std::ofstream(dir / "target") << "theirs";
    fs::create_symlink("target", dir / "link");
    // Kept: the link is a name that is taken.
    EXPECT_FALSE(WriteBytesSafely((dir / "link").string(), Bytes("mine"), ExistingFile::keep));
    // Replaced: the link itself gives way to the file, its target untouched.
    ASSERT_TRUE(WriteBytesSafely((dir / "link").string(), Bytes("mine"), ExistingFile::replace));
    EXPECT_FALSE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(Read(dir / "link"), "mine");
    EXPECT_EQ(Read(dir / "target"), "theirs");
    // A device (also behind a link, as /dev/stdout is) is written to, never replaced by a file.
    fs::create_symlink("/dev/null", dir / "to-null");
    EXPECT_TRUE(WriteBytesSafely((dir / "to-null").string(), Bytes("gone"), ExistingFile::replace));
    EXPECT_TRUE(fs::is_symlink(dir / "to-null"));
    const Result<void> full = WriteBytesSafely("/dev/full", Bytes("more"), ExistingFile::replace);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.Error().phrase, "/dev/full: No space left on device");
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(SafeWrite, NamesThatCannotBeWrittenSayWhy) {
    std::ofstream(dir / "file") << "x";
    fs::create_directories(dir / "folder");
    const struct {
        std::string path;
        ProblemKind kind;
        std::string reason;
    } cases[] = {
        {(dir / "missing/out").string(), ProblemKind::notFound, "No such file or directory"},
        {(dir / "file/out").string(), ProblemKind::notFound, "Not a directory"},
        {(dir / "folder").string(), ProblemKind::ioError, "Is a directory"},
        {(dir / "folder").string() + "/", ProblemKind::ioError, "Is a directory"},
    };
    for (const auto& c : cases) {
        const Result<void> written = WriteBytesSafely(c.path, Bytes("x"), ExistingFile::replace);
        ASSERT_FALSE(written) << c.path;
        EXPECT_EQ(written.Error().kind, c.kind) << c.path;
        EXPECT_EQ(written.Error().phrase, c.path + ": " + c.reason);
    }
    EXPECT_EQ(Entries(), 2u);
}

}  // namespace
