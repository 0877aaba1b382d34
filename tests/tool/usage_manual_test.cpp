// The usage text (--help) and the manual page describe one command line: the same options, each one
// the tool takes, and the same exit statuses.
#include <algorithm>
#include <regex>
#include <set>
#include <string>

#include "tool_run.h"

namespace {

const std::string manualPath = std::string(ZORVA_SOURCE_DIR) + "/docs/man/zorva-axis.1.in";

// The options named in `text` ("--overlay-size", "-j"), found by `pattern`.
std::set<std::string> OptionsIn(const std::string& text, const std::regex& pattern) {
    std::set<std::string> options;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
        options.insert((*it)[1].str());
    }
    return options;
}

// The manual page's section `name`, up to the next section, in roff with its '\-' read as '-'.
std::string ManualSection(const std::string& name) {
    std::string manual = Slurp(manualPath);
    manual = std::regex_replace(manual, std::regex(R"(\\-)"), "-");
    const size_t start = manual.find(".SH " + name + "\n");
    if (start == std::string::npos) return {};
    return manual.substr(start, manual.find("\n.SH ", start + 1) - start);
}

// Each option the manual describes heads an entry (the line after .TP); the usage text starts each
// entry with its options, two spaces in.
const std::regex manualEntryOptions(R"((?:^|[ "])(--?[a-z0-9][a-z0-9-]*))");

std::set<std::string> ManualOptions() {
    std::set<std::string> options;
    const std::string section = ManualSection("OPTIONS");
    for (size_t at = section.find(".TP\n"); at != std::string::npos; at = section.find(".TP\n", at + 1)) {
        const size_t lineStart = at + 4;
        const std::string heading = section.substr(lineStart, section.find('\n', lineStart) - lineStart);
        for (const std::string& option : OptionsIn(heading, manualEntryOptions))
            options.insert(option);
    }
    options.erase("--");  // the end of the options is no option
    return options;
}

TEST_F(ZorvaAxis, UsageTextAndManualPageNameTheSameOptions) {
    const ToolRun help = Tool({"--help"});
    ASSERT_EQ(help.status, 0);
    std::set<std::string> usage;
    for (const std::string& line : Lines(help.out)) {
        if (!line.starts_with("  -")) continue;  // an entry's first line starts with its options
        const std::string options = line.substr(0, line.find("  ", 2));
        for (const std::string& option : OptionsIn(options, std::regex(R"((--?[a-z0-9][a-z0-9-]*))"))) {
            usage.insert(option);
        }
    }
    const std::set<std::string> manual = ManualOptions();
    ASSERT_GE(usage.size(), 10u) << help.out;  // the reading of the usage text found its entries
    for (const std::string& option : usage)
        EXPECT_TRUE(manual.contains(option)) << option << " is not in the manual";
    for (const std::string& option : manual) {
        // The manual may name a short form the usage text leaves out (-h); every long one is in both.
        if (option.starts_with("--")) {
            EXPECT_TRUE(usage.contains(option)) << option << " is not in --help";
        }
    }
}

TEST_F(ZorvaAxis, EveryOptionTheManualDescribesIsOneTheToolTakes) {
    for (const std::string& option : ManualOptions()) {
        const ToolRun run = Tool({option});
        EXPECT_EQ(run.err.find("unknown option"), std::string::npos) << option << ": " << run.err;
    }
}

TEST_F(ZorvaAxis, UsageTextAndManualPageGiveTheSameExitStatuses) {
    const ToolRun help = Tool({"--help"});
    const std::string exitStatus = ManualSection("EXIT STATUS");
    ASSERT_FALSE(exitStatus.empty());
    for (const char* status : {"0", "1", "2", "129", "130", "143"}) {
        EXPECT_NE(help.out.find(std::string(status) + " "), std::string::npos) << status;
        EXPECT_TRUE(std::regex_search(exitStatus, std::regex(std::string(R"(\.TP\n\.BR? [^\n]*\b)") + status + R"(\b)")))
            << status << " is not in the manual's EXIT STATUS";
    }
}

}  // namespace
