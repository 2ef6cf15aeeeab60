// The Debian packages as a hotel's IT gets them: lintian's verdict, what each holds, the units
// under systemd-analyze, and the unpacked trees at work (the program with its own encoder
// library, Ostrel's development files building a host program).

#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/LoopbackClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Exit status and captured output of one finished tool run, so a test can check the status and
// print the output when it fails.
struct TRun {
    int Status;
    std::string Output;
};

// Starts the program, waits up to the timeout (five minutes unless given) and returns its status
// with everything it wrote. The lintian run passes ten minutes instead.
TRun RunTool(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env = {},
             std::chrono::seconds timeout = std::chrono::seconds(300)) {
    TChildProcess process(program, args, env);
    const int status = process.Wait(timeout);
    return {status, process.Output()};
}

// The one package file whose name starts with `name` + "_".
std::string Package(const std::string& name) {
    // Collects every match rather than stopping at the first, so two builds of one package left in
    // the folder fail the count check below instead of one being picked silently. The "_" after
    // the name keeps "halvane" from matching "halvane-server_" files.
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(HALVANE_PACKAGES))
        if (entry.path().filename().string().starts_with(name + "_") &&
            entry.path().extension() == ".deb")
            found.push_back(entry.path().string());
    // EXPECT rather than ASSERT, so the test goes on. With no match, the empty path makes the
    // later dpkg-deb call fail as well.
    EXPECT_EQ(found.size(), 1u) << name;
    return found.empty() ? "" : found.front();
}

// The five packages the tests inspect; lintian checks all of them in one run.
const char* const PackageNames[] = {"halvane-server", "halvane", "libostrel1", "libostrel-dev",
                                    "ostrel-sim"};

// Unpacks the packages into a fresh folder, as dpkg would lay them out.
void Unpack(const TTempDir& root, std::initializer_list<const char*> names) {
    // Each package is extracted with dpkg-deb -x into the same root, so later ones lay their files
    // beside earlier ones as on an installed system. ASSERT in this void helper returns only from
    // the helper, not from the calling test.
    for (const char* name : names) {
        const TRun run = RunTool("/usr/bin/dpkg-deb", {"-x", Package(name), root.Path().string()});
        ASSERT_EQ(run.Status, 0) << run.Output;
    }
}

// Returns one control field as dpkg-deb -f prints it, trailing newline included, which is why the
// exact comparisons below end in "\n".
std::string Field(const std::string& package, const char* field) {
    return RunTool("/usr/bin/dpkg-deb", {"-f", package, field}).Output;
}

// Issues a card through `program` of the unpacked tree, which must use the stand-in encoder
// library unpacked with it, whatever the system has.
void ServesWithItsOwnEncoderLibrary(const TTempDir& root, const std::string& program,
                                    const std::vector<std::string>& args) {
    // A fresh home holds the settings and the encoder's call log, so nothing from an earlier run
    // is seen.
    TTempDir home;
    // The free port is handed to the program through DoorlockPortNo in the Option.ini written into
    // the home.
    const uint16_t port = FreePort();
    WriteFile(home.File("Option.ini"),
              "[SysOption]\nDoorlockPortNo=" + std::to_string(port) + "\n");
    // LD_LIBRARY_PATH is set empty so no outside search path can redirect the library load.
    // HALVANE_HOME and TARNEL_SIM_DIR both point at the fresh home, where the call log is read
    // back below.
    TChildProcess process((root.Path() / "usr/bin" / program).string(), args,
                          {{"HALVANE_HOME", home.Path().string()},
                           {"TARNEL_SIM_DIR", home.Path().string()},
                           {"LD_LIBRARY_PATH", ""}});
    std::string answer;
    // Polls until the program answers: up to 500 tries with a 20 ms wait after each refused
    // connection, so about ten seconds of start-up at most. The appended '\0' is part of the
    // string sent.
    for (int i = 0; i < 500 && answer.empty(); ++i) {
        try {
            answer = TLoopbackClient::Exchange(
                port,
                std::string("<Request type=\"IssueCard\"><RequestID/><RegisterId>R1</RegisterId>"
                            "<Building>1</Building><Floor>2</Floor><Room>3</Room>"
                            "<Guest>张三</Guest><InDate>2008-05-06</InDate>"
                            "<InTime>14:35:00</InTime><OutDate>2008-05-08</OutDate>"
                            "<OutTime>12:00:00</OutTime><Copy>0</Copy></Request>") +
                    '\0');
        } catch (const std::runtime_error&) {
            // A refused connection is expected while the program starts. Wait(20ms) serves as the
            // pause between tries, and its -1 shows the program is still running. If the program
            // has exited, the assertion fails at once with its output instead of polling on.
            ASSERT_EQ(process.Wait(20ms), -1) << process.Output();
        }
    }
    // Result code 200 in the reply is taken as the card having been issued.
    EXPECT_NE(answer.find("<ResultCode>200</ResultCode>"), std::string::npos) << answer;
    // The encoder library that wrote the card is the one unpacked beside the program.
    const std::string maps = ReadFile("/proc/" + std::to_string(process.Pid()) + "/maps");
    // The process's memory map in /proc lists every loaded shared object. Finding the path inside
    // the unpacked tree shows the program loaded that copy and not one elsewhere on the system.
    EXPECT_NE(maps.find((root.Path() / "usr/lib/halvane/tarnel-sim/libtarnel.so").string()),
              std::string::npos);
    // "MakeGuestCard 1" in the call log shows the issue request reached the library's card-making
    // call.
    EXPECT_NE(ReadFile(home.File("tarnel-calls.log")).find("MakeGuestCard 1"), std::string::npos);
    // SIGTERM followed by a zero status checks that the program shuts down cleanly on the signal a
    // service manager sends.
    process.Signal(SIGTERM);
    EXPECT_EQ(process.Wait(), 0);
}

} // namespace

// lintian runs once over all five packages. --fail-on error gives a non-zero status for any error
// tag, and --no-tag-display-limit keeps repeated tags from being cut short in the output.
TEST(Packages, LintianFindsNoError) {
    std::vector<std::string> args{"--fail-on", "error", "--no-tag-display-limit"};
    for (const char* name : PackageNames)
        args.push_back(Package(name));
    const TRun run = RunTool("/usr/bin/lintian", args, {}, std::chrono::seconds(600));
    EXPECT_EQ(run.Status, 0) << run.Output;
    // Lines starting "E: " are lintian's error tags, so the text is checked as well as the status.
    EXPECT_EQ(run.Output.find("E: "), std::string::npos) << run.Output;
    std::cout << run.Output; // the warnings that stay, for the record of the run
}

TEST(Packages, EachHoldsItsFilesAndDependenciesComeFromTheLibraries) {
    struct {
        const char* Name;
        std::vector<std::string> Files; // regular expressions on "./path" lines of dpkg-deb -c
        std::vector<std::string> Depends;
    } cases[] = {
        {"halvane-server",
         {"./usr/bin/halvane-server$", "./usr/bin/halvane-pms$",
          "./usr/lib/halvane/tarnel-sim/libtarnel.so$", "./usr/lib/halvane/halvane-age-logs$",
          "./usr/lib/systemd/system/halvane.service$",
          "./usr/lib/systemd/system/halvane-logs.service$",
          "./usr/lib/systemd/system/halvane-logs.timer$", "./usr/lib/sysusers.d/halvane.conf$",
          "./usr/lib/tmpfiles.d/halvane.conf$", "./usr/share/halvane/Option.ini$",
          "./usr/share/man/man1/halvane.1.gz$", "./usr/share/man/man1/halvane-pms.1.gz$",
          "./usr/share/man/man1/halvane-server.1.gz -> halvane.1.gz$",
          "./usr/share/doc/halvane-server/copyright$",
          "./usr/share/doc/halvane-server/changelog.Debian.gz$"},
         {"libc6", "libsqlite3-0", "libpugixml1v5", "libpq5", "libsystemd0"}},
        {"halvane",
         {"./usr/bin/halvane$", "./usr/share/applications/halvane.desktop$",
          "./usr/share/icons/hicolor/scalable/apps/halvane.svg$",
          "./usr/share/doc/halvane/copyright$", "./usr/share/doc/halvane/changelog.Debian.gz$"},
         {"halvane-server (= ", "libqt6widgets6"}},
        {"libostrel1",
         {"./usr/lib/[^/]+/libostrel.so.1 -> libostrel.so.1.0.0$",
          "./usr/lib/[^/]+/libostrel.so.1.0.0$", "./usr/share/doc/libostrel1/copyright$"},
         {"libc6"}},
        {"libostrel-dev",
         {"./usr/include/ostrel.h$", "./usr/lib/[^/]+/libostrel.so -> libostrel.so.1$",
          "./usr/lib/[^/]+/pkgconfig/ostrel.pc$",
          "./usr/lib/[^/]+/cmake/Ostrel/OstrelConfig.cmake$",
          "./usr/lib/[^/]+/cmake/Ostrel/OstrelTargets.cmake$",
          "./usr/share/doc/libostrel-dev/copyright$"},
         {"libostrel1 (= "}},
        {"ostrel-sim",
         {"./usr/bin/ostrel-sim$", "./usr/share/man/man1/ostrel-sim.1.gz$"},
         {"libc6"}},
    };
    // For each package, every expected path must appear in its listing and every expected
    // dependency in its Depends field. All packages must also carry the same Maintainer field.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string package = Package(c.Name);
        // dpkg-deb -c prints one line per entry, with the path last. The space put before each
        // pattern anchors it to the start of the path column, and multiline lets "$" match at each
        // line's end, so "./usr/bin/halvane$" does not match "./usr/bin/halvane-server".
        const std::string listing = RunTool("/usr/bin/dpkg-deb", {"-c", package}).Output;
        for (const std::string& file : c.Files)
            EXPECT_TRUE(std::regex_search(listing, std::regex(" " + file, std::regex::multiline)))
                << file << "\n"
                << listing;
        // Dependencies are matched as substrings, so "halvane-server (= " requires an
        // exact-version dependency without naming the version.
        const std::string depends = Field(package, "Depends");
        for (const std::string& dependency : c.Depends)
            EXPECT_NE(depends.find(dependency), std::string::npos) << depends;
        EXPECT_EQ(Field(package, "Maintainer"),
                  "The Halvane developers <maintainers@halvane.example.org>\n");
    }
    // The windows' one font family comes with the program where the windows are wanted.
    EXPECT_EQ(Field(Package("halvane"), "Recommends"), "fonts-noto-cjk\n");
    // The files that moved out of the single package of earlier releases are taken over.
    for (const char* field : {"Breaks", "Replaces"})
        EXPECT_EQ(Field(Package("halvane-server"), field), "halvane (<< 1.0.0-2)\n") << field;
    // The stand-in's name is managed by the alternatives system, never shipped: an upgrade
    // cannot overwrite a vendor build chosen there.
    const std::string listing =
        RunTool("/usr/bin/dpkg-deb", {"-c", Package("halvane-server")}).Output;
    // The library's fixed path must be absent from the package's file list.
    EXPECT_EQ(listing.find(" ./usr/lib/halvane/libtarnel.so"), std::string::npos) << listing;
    // Instead, the maintainer script that dpkg-deb -I prints must register that path with
    // update-alternatives.
    EXPECT_NE(RunTool("/usr/bin/dpkg-deb", {"-I", Package("halvane-server"), "postinst"})
                  .Output.find("update-alternatives --install /usr/lib/halvane/libtarnel.so"),
              std::string::npos);
}

// A server without a desktop: neither the package nor the program pulls in Qt or X.
TEST(Packages, ServerPullsNoWindowLibraries) {
    // A case-insensitive pattern for window-system, GL and font libraries and for font packages.
    // It is applied both to the control fields and to ldd's output.
    const std::regex window("qt|x11|xcb|libgl|libegl|fontconfig|freetype|fonts-",
                            std::regex::icase);
    // Depends and Recommends are joined so that one search covers both fields.
    const std::string pulled = Field(Package("halvane-server"), "Depends") +
                               Field(Package("halvane-server"), "Recommends");
    EXPECT_FALSE(std::regex_search(pulled, window)) << pulled;

    TTempDir root;
    Unpack(root, {"halvane-server"});
    // ldd lists the shared libraries the unpacked binary needs at load time. A zero status is
    // required before its output is searched.
    const TRun ldd = RunTool("/usr/bin/ldd", {(root.Path() / "usr/bin/halvane-server").string()});
    ASSERT_EQ(ldd.Status, 0) << ldd.Output;
    EXPECT_FALSE(std::regex_search(ldd.Output, window)) << ldd.Output;
    // The encoder library is loaded at run time (the serving test finds the stand-in mapped), so
    // a missing one cannot keep the program from starting.
    EXPECT_EQ(ldd.Output.find("libtarnel"), std::string::npos) << ldd.Output;
}

TEST(Packages, ServiceUnitsVerify) {
    TTempDir root;
    Unpack(root, {"halvane-server"});
    // The units as installed, but pointing into the unpacked tree.
    TTempDir units;
    const fs::path from = root.Path() / "usr/lib/systemd/system";
    std::vector<std::string> args{"verify", "--man=no"};
    // Each unit is copied with its ExecStart path rewritten into the unpacked tree, because verify
    // checks that the executable exists. Only the first occurrence of each prefix in a unit is
    // replaced.
    for (const char* name : {"halvane.service", "halvane-logs.service", "halvane-logs.timer"}) {
        std::string text = ReadFile((from / name).string());
        for (const char* installed :
             {"/usr/bin/halvane-server", "/usr/lib/halvane/halvane-age-logs"}) {
            const std::string prefix = std::string("ExecStart=") + installed;
            if (const auto at = text.find(prefix); at != std::string::npos)
                text.replace(at, prefix.size(), "ExecStart=" + root.Path().string() + installed);
        }
        WriteFile(units.File(name), text);
        args.push_back(units.File(name));
    }
    // SYSTEMD_LOG_LEVEL=notice keeps informational lines out, so the empty-output check fails on
    // any warning or error that verify prints.
    const TRun run = RunTool("/usr/bin/systemd-analyze", args, {{"SYSTEMD_LOG_LEVEL", "notice"}});
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_EQ(run.Output, "");

    // systemd's own measure of what the service could still do, on its 0 to 100 scale.
    const TRun exposure =
        RunTool("/usr/bin/systemd-analyze", {"security", "--offline=true", "--threshold=25",
                                             "--no-pager", units.File("halvane.service")});
    // --threshold=25 makes the security check exit non-zero when the service's exposure score is
    // above 25. --offline=true reads the unit file instead of asking a running manager.
    EXPECT_EQ(exposure.Status, 0) << exposure.Output;

    // The unit text is read from the unpacked tree, not the rewritten copy, so ExecStart is
    // matched with its installed path. "CapabilityBoundingSet=\n" includes the newline, so the
    // setting must be empty.
    const std::string service = ReadFile((from / "halvane.service").string());
    for (const char* line :
         {"Type=notify", "ExecStart=/usr/bin/halvane-server --require-allowed-clients",
          "User=halvane", "StateDirectory=halvane", "Environment=TARNEL_SIM_DIR=/var/lib/halvane",
          "NoNewPrivileges=yes", "ProtectSystem=strict", "ProtectHome=yes", "PrivateTmp=yes",
          "CapabilityBoundingSet=\n", "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX",
          "SystemCallFilter=@system-service", "WatchdogSec="})
        EXPECT_NE(service.find(line), std::string::npos) << line;
}

// Both programs, the server and the window program run headless, as unpacked from the two
// packages.
TEST(Packages, UnpackedProgramsServeWithTheirOwnEncoderLibrary) {
    TTempDir root;
    Unpack(root, {"halvane-server", "halvane"});
    // Both programs run against the same unpacked root, each with its own fresh home set up inside
    // the helper. The window program is started with --headless.
    for (const auto& [program, args] :
         {std::pair<const char*, std::vector<std::string>>{"halvane-server", {}},
          {"halvane", {"--headless"}}}) {
        SCOPED_TRACE(program);
        ServesWithItsOwnEncoderLibrary(root, program, args);
    }
    // halvane-pms is only checked to start from the unpacked tree and report its version.
    const TRun pms = RunTool((root.Path() / "usr/bin/halvane-pms").string(), {"--version"});
    EXPECT_EQ(pms.Status, 0) << pms.Output;
}

TEST(Packages, UnpackedProgramKeepsItsFilesInTheStateFolder) {
    TTempDir root;
    Unpack(root, {"halvane-server"});
    TTempDir state;
    const fs::path folder = state.Path() / "halvane";
    fs::create_directory(folder);
    const uint16_t port = FreePort();
    WriteFile((folder / "Option.ini").string(),
              "[SysOption]\nDoorlockPortNo=" + std::to_string(port) + "\n");
    // Run as root here, so the program could write beside itself: being installed is enough.
    // HALVANE_HOME must be absent, not empty: set to nothing it stops the start.
    ::unsetenv("HALVANE_HOME");
    // TARNEL_SIM_DIR is empty and HALVANE_HOME has been removed from the environment, so the test
    // expects the program to find its settings and write its files under XDG_STATE_HOME/halvane.
    TChildProcess process((root.Path() / "usr/bin/halvane-server").string(), {},
                          {{"TARNEL_SIM_DIR", ""}, {"XDG_STATE_HOME", state.Path().string()}});
    std::string answer;
    for (int i = 0; i < 500 && answer.empty(); ++i) {
        try {
            // A minimal EraseCard request, enough to make the program call into the encoder
            // library.
            answer = TLoopbackClient::Exchange(port, std::string("<x type=\"EraseCard\"/>") + '\0');
        } catch (const std::runtime_error&) {
            ASSERT_EQ(process.Wait(20ms), -1) << process.Output();
        }
    }
    EXPECT_NE(answer.find("<ResultCode>200</ResultCode>"), std::string::npos) << answer;
    process.Signal(SIGTERM);
    EXPECT_EQ(process.Wait(), 0);
    // After shutdown, the state folder must hold both the encoder's call log with the erase call
    // and at least one .LOG file.
    EXPECT_NE(ReadFile((folder / "tarnel-calls.log").string()).find("ClearCardData 1"),
              std::string::npos);
    bool logged = false;
    for (const auto& entry : fs::directory_iterator(folder))
        logged = logged || entry.path().extension() == ".LOG";
    EXPECT_TRUE(logged);
    // The install folders must hold nothing but the packaged files, judged by name. This shows the
    // program wrote nothing beside itself even though it could have.
    for (const char* beside : {"usr/bin", "usr/lib/halvane/tarnel-sim"})
        for (const auto& entry : fs::directory_iterator(root.Path() / beside))
            EXPECT_TRUE(entry.path().filename().string().starts_with("halvane") ||
                        entry.path().filename() == "libtarnel.so")
                << entry.path();
}

TEST(Packages, OstrelDevelopmentFilesBuildAHostProgram) {
    TTempDir root;
    Unpack(root, {"libostrel1", "libostrel-dev"});
    std::string pcDir;
    // The pkg-config folder is found by searching, because the multiarch folder name under usr/lib
    // depends on the build machine.
    for (const auto& entry : fs::recursive_directory_iterator(root.Path()))
        if (entry.path().filename() == "ostrel.pc")
            pcDir = entry.path().parent_path().string();
    ASSERT_FALSE(pcDir.empty());
    // The parent of the pkgconfig folder is the library folder holding libostrel.so. It serves as
    // LD_LIBRARY_PATH when the built programs run.
    const std::string libDir = fs::path(pcDir).parent_path().string();

    TTempDir work;
    WriteFile(work.File("host.c"), "#include <ostrel.h>\n#include <stdio.h>\n"
                                   "int main(void) {\n"
                                   "    char version[64] = {0};\n"
                                   "    if (GetRfDllVersion_0(version) != 1) return 1;\n"
                                   "    puts(version);\n"
                                   "    return 0;\n"
                                   "}\n");
    // pkg-config
    const TRun flags = RunTool("/usr/bin/pkg-config", {"--cflags", "--libs", "ostrel"},
                               {{"PKG_CONFIG_PATH", pcDir}});
    ASSERT_EQ(flags.Status, 0) << flags.Output;
    std::vector<std::string> args{work.File("host.c"), "-o", work.File("host")};
    std::istringstream words(flags.Output);
    // pkg-config's output is split on whitespace, since each vector entry is passed as a single
    // argument.
    for (std::string word; words >> word;)
        args.push_back(word);
    TRun run = RunTool("/usr/bin/cc", args);
    ASSERT_EQ(run.Status, 0) << run.Output;
    run = RunTool(work.File("host"), {}, {{"LD_LIBRARY_PATH", libDir}});
    EXPECT_EQ(run.Status, 0) << run.Output;
    // The host program returns 1 if the version call does not return 1, and prints the version
    // otherwise, so a zero status with non-empty output shows the call succeeded.
    EXPECT_FALSE(run.Output.empty());

    // find_package(Ostrel) and its imported target
    WriteFile(work.File("CMakeLists.txt"), "cmake_minimum_required(VERSION 3.25)\n"
                                           "project(Host C)\n"
                                           "find_package(Ostrel 1 REQUIRED)\n"
                                           "add_executable(host_cmake host.c)\n"
                                           "target_link_libraries(host_cmake Ostrel::ostrel)\n");
    // CMAKE_PREFIX_PATH points at the unpacked usr folder, so find_package locates
    // OstrelConfig.cmake under lib/<multiarch>/cmake/Ostrel.
    run = RunTool("/usr/bin/cmake", {"-S", work.Path().string(), "-B", work.File("build"),
                                     "-DCMAKE_PREFIX_PATH=" + (root.Path() / "usr").string()});
    ASSERT_EQ(run.Status, 0) << run.Output;
    run = RunTool("/usr/bin/cmake", {"--build", work.File("build")});
    ASSERT_EQ(run.Status, 0) << run.Output;
    run = RunTool(work.File("build/host_cmake"), {}, {{"LD_LIBRARY_PATH", libDir}});
    EXPECT_EQ(run.Status, 0) << run.Output;
    // Linked by its SONAME, as an installed program finds it.
    run = RunTool("/usr/bin/objdump", {"-p", work.File("build/host_cmake")});
    // A NEEDED entry naming libostrel.so.1 shows the link went through the development symlink to
    // the versioned name, which is the name an installed system resolves at run time.
    EXPECT_NE(run.Output.find("NEEDED               libostrel.so.1"), std::string::npos)
        << run.Output;
}
