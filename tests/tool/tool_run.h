// Running the built zorva-axis in the tests: a scratch folder per test, both streams and the exit
// status captured, and small readers for its output lines.
#pragma once

// GCC 12 reports a std::function inside its own <regex> automaton as maybe uninitialised once it is
// inlined here (a known false alarm of that compiler); nothing of this file is concerned.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

inline const std::string tool = std::string(ZORVA_BINARY_DIR) + "/zorva-axis";
inline const std::string examples = std::string(ZORVA_SOURCE_DIR) + "/examples";

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

inline std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs `program` with these arguments from `cwd` (when given), standard input read from `input` and
// both streams captured in `dir`, and gives the exit status with them.
inline ToolRun RunProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
                          const fs::path& input = "/dev/null", const fs::path& cwd = {}) {
    std::string command = cwd.empty() ? "" : "cd " + Quote(cwd.string()) + " && ";
    command += Quote(program);
    for (const auto& a : args)
        command += " " + Quote(a);
    command += " >" + Quote((dir / "out").string()) + " 2>" + Quote((dir / "err").string()) + " <" + Quote(input.string());
    const int raw = std::system(command.c_str());
    ToolRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = Slurp(dir / "out");
    run.err = Slurp(dir / "err");
    return run;
}

class ZorvaAxis : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zorva-axis-test-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the tool with these arguments from `cwd`, capturing both streams and the exit status.
    ToolRun Tool(const std::vector<std::string>& args, const fs::path& cwd = {}) const {
        return ToolWithInput(args, "/dev/null", cwd);
    }

    // The same with standard input read from `input`.
    ToolRun ToolWithInput(const std::vector<std::string>& args, const fs::path& input, const fs::path& cwd = {}) const {
        return RunProgram(tool, args, dir, input, cwd);
    }

    fs::path Write(const std::string& name, const std::string& bytes) const {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    fs::path dir;
};

inline std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// The numbers of a JSON array field, as written.
inline std::vector<std::string> JsonArray(const std::string& line, const std::string& key) {
    const std::regex pattern("\"" + key + "\": \\[([^\\]]*)\\]");
    std::smatch match;
    if (!std::regex_search(line, match, pattern)) return {};
    std::vector<std::string> items;
    std::stringstream stream(match[1].str());
    for (std::string item; std::getline(stream, item, ',');)
        items.push_back(item.substr(item.find_first_not_of(' ')));
    return items;
}

inline std::string JsonScalar(const std::string& line, const std::string& key) {
    const std::regex pattern("\"" + key + "\": (\"[^\"]*\"|[-0-9.e+]+)");
    std::smatch match;
    return std::regex_search(line, match, pattern) ? match[1].str() : "";
}

inline uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
