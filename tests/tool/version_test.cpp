// --version of both built programs: the project version, on stdout, exit status 0, and for the window
// program without any display to open a window on (it must answer before the window starts).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "version/version.h"

namespace fs = std::filesystem;

namespace {

struct VersionRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Runs `program ASKED` with no display and no input, bounded in time, its output going to `out`
// (a file of its own when none is named).
VersionRun AskVersion(const std::string& program, const std::string& asked = "--version", const std::string& out = "") {
    const fs::path dir = fs::temp_directory_path() / ("zorva-version-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 '" + program + "' " + asked + " >'" +
                                (out.empty() ? (dir / "out").string() : out) + "' 2>'" + (dir / "err").string() + "' </dev/null";
    const int raw = std::system(command.c_str());
    VersionRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = Slurp(dir / "out");
    run.err = Slurp(dir / "err");
    fs::remove_all(dir);
    return run;
}

// The programs built here that answer --version and --help: the window's only when it is built.
std::vector<std::string> Programs() {
    std::vector<std::string> programs = {"zorva-axis"};
#ifdef ZORVA_HAS_WINDOW
    programs.push_back("zorva");
#endif
    return programs;
}

TEST(Version, BothProgramsPrintTheProjectVersionAndEnd) {
    for (const std::string& name : Programs()) {
        const VersionRun run = AskVersion(std::string(ZORVA_BINARY_DIR) + "/" + name);
        EXPECT_EQ(run.status, 0) << name << ": " << run.err;
        EXPECT_EQ(run.out, name + " " + zorvaVersion + "\n");
        EXPECT_EQ(run.err, "") << name;
    }
}

TEST(Version, AnAnswerThatCannotBeWrittenIsAFailureSaid) {
    for (const std::string& name : Programs()) {
        for (const char* asked : {"--version", "--help"}) {
            const VersionRun run = AskVersion(std::string(ZORVA_BINARY_DIR) + "/" + name, asked, "/dev/full");
            EXPECT_EQ(run.status, 1) << name << " " << asked;
            EXPECT_EQ(run.err, name + ": cannot write to standard output: No space left on device\n") << name << " " << asked;
        }
    }
}

}  // namespace
