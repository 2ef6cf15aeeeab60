// The sample Option.ini of the README is what a newcomer copies: every key in it must be read
// back with the value written there.
#include "shell/IniFileUnit.h"
#include "shell/SysOptionUnit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The first ```ini block after the "## Configuring" heading.
std::string SampleBlock() {
    const std::string readme = ReadFile(README_PATH);
    const size_t section = readme.find("## Configuring");
    const size_t open = readme.find("```ini\n", section);
    const size_t close = readme.find("```", open + 7);
    if (section == std::string::npos || open == std::string::npos || close == std::string::npos)
        return {};
    return readme.substr(open + 7, close - open - 7);
}

TEST(ReadmeSample, EveryKeyReadsBackAsWritten) {
    const std::string sample = SampleBlock();
    ASSERT_FALSE(sample.empty()) << "no ```ini block under ## Configuring in " << README_PATH;
    TTempDir dir;
    WriteFile(dir.File("Option.ini"), sample);
    const TIniFile ini(dir.File("Option.ini"));

    std::istringstream lines(sample);
    std::string line, section;
    int keys = 0;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        const size_t eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        const std::string key = line.substr(0, eq);
        EXPECT_EQ(ini.ReadString(section, key, "<missing>"), line.substr(eq + 1))
            << "[" << section << "] " << key;
        ++keys;
    }
    EXPECT_GE(keys, 11);

    // And the program reads the documented defaults from it.
    TSysOption options(dir.File("Option.ini"));
    options.Load();
    EXPECT_EQ(options.Password, "wexoti");
    EXPECT_EQ(options.DoorlockPortNo, 8886);
    EXPECT_EQ(options.ReadTimeoutSeconds, 30);
    EXPECT_EQ(options.MaxConnections, 64);
    EXPECT_FALSE(options.SaveDoorlockRecord);
}

} // namespace
