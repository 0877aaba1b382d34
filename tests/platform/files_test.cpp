// Files: file types by stat() and the working directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/files.h"

namespace {

// A fresh folder with one file, one subfolder and a link to nowhere; left and removed on teardown.
class FilesTest : public testing::Test {
protected:
    // The process id in the folder name keeps runs that overlap apart. The dangling link points at
    // "missing", which is never created, and the starting folder is recorded because several tests
    // change the working directory.
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("zorva_files_test_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "sub");
        std::ofstream(folder / "file.png") << "x";
        std::filesystem::create_symlink(folder / "missing", folder / "dangling");
        std::filesystem::create_symlink(folder / "file.png", folder / "link.png");
        startFolder = std::filesystem::current_path();
    }
    // The working directory is restored before the folder is removed, so later tests never run
    // from inside a deleted directory.
    void TearDown() override {
        std::filesystem::current_path(startFolder);
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
    std::filesystem::path startFolder;
};

}  // namespace

// QueryFileType gives 1 for a regular file and 2 for a folder, following links. A dangling link, a
// path through a file, an empty path and a device all give 0.
TEST_F(FilesTest, QueryFileTypeTellsFilesFromFoldersAndNothing) {
    EXPECT_EQ(QueryFileType((folder / "file.png").string()), 1);
    EXPECT_EQ(QueryFileType((folder / "link.png").string()), 1);
    EXPECT_EQ(QueryFileType((folder / "sub").string()), 2);
    EXPECT_EQ(QueryFileType((folder / "sub/").string()), 2);
    EXPECT_EQ(QueryFileType((folder / "missing").string()), 0);
    EXPECT_EQ(QueryFileType((folder / "dangling").string()), 0);
    EXPECT_EQ(QueryFileType((folder / "file.png/inside").string()), 0);
    EXPECT_EQ(QueryFileType(""), 0);
    // Neither a regular file nor a folder.
    EXPECT_EQ(QueryFileType("/dev/null"), 0);
}

// "." is the working directory itself, so it reads as a folder.
TEST_F(FilesTest, QueryFileTypeTakesRelativePathsFromTheWorkingDirectory) {
    std::filesystem::current_path(folder);
    EXPECT_EQ(QueryFileType("file.png"), 1);
    EXPECT_EQ(QueryFileType("sub"), 2);
    EXPECT_EQ(QueryFileType("."), 2);
}

// The expected path is canonical because CurrentDirectory reports the directory with links
// resolved.
TEST_F(FilesTest, CurrentDirectoryHasNoTrailingSeparatorExceptAtTheRoot) {
    std::filesystem::current_path(folder / "sub");
    EXPECT_EQ(CurrentDirectory(), std::filesystem::canonical(folder / "sub").string());
    std::filesystem::current_path("/");
    EXPECT_EQ(CurrentDirectory(), "/");
}

// StartPlatform keeps every argument, the unused third one included, and moves to the folder of
// the running executable, which is read from /proc/self/exe.
TEST_F(FilesTest, StartPlatformKeepsAllArgumentsAndMovesToTheProgramsFolder) {
    std::filesystem::current_path(folder);
    std::string program = "./zorva";
    std::string first = "picture.png";
    std::string second = "ignored";
    // As in a real main, argv ends in a null pointer, and the strings are locals so the data()
    // pointers stay valid through the call.
    char* argv[] = {program.data(), first.data(), second.data(), nullptr};
    StartPlatform(3, argv);
    EXPECT_EQ(CommandLineArguments(), (std::vector<std::string>{"./zorva", "picture.png", "ignored"}));
    EXPECT_EQ(CurrentDirectory(), std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
}
