// ostrel-sim as a host developer meets it: the real program on a pseudo-terminal, driven
// through libostrel, its card and faults in the state file.
#include "ostrel.h"
#include "sim_process.h"
#include "test_support.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/ioctl.h>
#include <thread>

using namespace ostrel_test;

namespace {

// One fault to switch on in the state file: the key and the value written for it, the library call
// that should meet it, and the result code that call must give.
struct FaultCase {
    const char* name;
    const char* key;
    const char* value;
    std::function<int16_t()> call;
    int16_t expected;
};

// Each test gets its own temporary folder, so the state file, the simulator's log and any link
// never outlive the test; sim and pty stay empty until start() is called.
class Sim : public ::testing::Test {
protected:
    // Starts the simulator and points port 1 at it.
    void start(const std::string& device, std::vector<std::string> extra = {"--fast"}) {
        // The state file is always the one in this test's folder; extra defaults to --fast, and
        // passing an empty vector runs the simulator with its bytes paced on the line.
        std::vector<std::string> args{"--device", device, "--state", statePath()};
        args.insert(args.end(), extra.begin(), extra.end());
        sim = std::make_unique<SimProcess>(dir.Path().string(), args);
        // The simulator prints its pseudo-terminal's path as its only line on standard output; an
        // empty line means it did not start in time, and its log then tells why.
        pty = sim->firstLine();
        ASSERT_FALSE(pty.empty()) << sim->log();
        ::setenv("OSTREL_COM1", pty.c_str(), 1);
    }

    // The library's port is closed before the simulator is told to stop; tests that end the
    // simulator themselves reset sim, so it is signalled once only.
    void TearDown() override {
        AT88RF256_12_CloseCommPort();
        if (sim) {
            sim->signal(SIGTERM);
            EXPECT_EQ(sim->wait(), 0) << sim->log();
            // After wait() the program has ended, so moreOutput() sees everything it ever wrote
            // past the path.
            EXPECT_EQ(sim->moreOutput(), "") << "only the path goes to standard output";
        }
    }

    std::string statePath() const { return dir.File("card.state"); }

    // The value of key in the state file as it is now.
    std::string state(const std::string& key) const {
        // Only lines that begin with key followed by "=" match, so state("page1") never picks up a
        // "page10" line; the last match wins, and a missing key yields an empty string.
        std::istringstream in(ReadFile(statePath()));
        std::string line, value;
        while (std::getline(in, line)) {
            if (line.rfind(key + "=", 0) == 0)
                value = line.substr(key.size() + 1);
        }
        return value;
    }

    // Changes one line of the state file as an editor would: a new file in its place.
    void edit(const std::string& key, const std::string& value) {
        // Lines are copied through unchanged except the one for key, so comments, unknown keys and
        // malformed values stay where they are.
        std::istringstream in(ReadFile(statePath()));
        std::string line, out;
        bool found = false;
        while (std::getline(in, line)) {
            if (line.rfind(key + "=", 0) == 0) {
                line = key + "=" + value;
                found = true;
            }
            out += line + "\n";
        }
        // A key absent from the file is added at its end; restoring a value that was empty
        // therefore leaves the key in the file with no value rather than removing it.
        if (!found)
            out += key + "=" + value + "\n";
        // The new content goes to a separate file that then replaces the state file by rename, so
        // the simulator reads either the old file or the new one, never one half written.
        const std::string temp = statePath() + ".edit";
        std::ofstream(temp) << out;
        std::filesystem::rename(temp, statePath());
    }

    // Each fault is switched on in the file while the simulator runs, gives the host its
    // result code, and once switched off again the good call succeeds.
    void runFaults(const std::vector<FaultCase>& cases, const std::function<int16_t()>& good,
                   int16_t goodResult) {
        // Order per case: remember the current value, switch the fault on, expect the faulty
        // result, put the old value back, and expect the good call to succeed, so a fault that
        // lingers shows up in its own case.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string before = state(c.key);
            edit(c.key, c.value);
            EXPECT_EQ(c.call(), c.expected);
            edit(c.key, before);
            EXPECT_EQ(good(), goodResult);
        }
    }

    TTempDir dir;
    std::unique_ptr<SimProcess> sim;
    std::string pty;
};

// ---- RF reader/writer ----

TEST_F(Sim, RfWritesReadBackThroughTheLibraryAndTheFile) {
    start("rf");
    ASSERT_EQ(AT88RF256_12_OpenCommPort(1), 1);

    const uint8_t page[4] = {0xA1, 0xB2, 0xC3, 0xD4};
    uint8_t out[28] = {};
    // The page is written and read back through the library, then checked in the state file, where
    // each byte is stored as two upper-case hex digits separated by spaces.
    EXPECT_EQ(AT88RF256_12_WritePage(page, 2), 1);
    EXPECT_EQ(AT88RF256_12_ReadPage(out, 2), 1);
    EXPECT_EQ(hex(area(out, 4)), "A1 B2 C3 D4");
    EXPECT_EQ(state("page2"), "A1 B2 C3 D4");

    uint8_t data[28];
    for (int i = 0; i < 28; ++i)
        data[i] = static_cast<uint8_t>(0x10 + i);
    // Data 0 to 27 fill pages 0 to 6 four bytes apiece; page 6 holds data bytes 24 to 27, which
    // are 0x10 + 24 = 0x28 up to 0x2B.
    EXPECT_EQ(AT88RF256_12_WriteData(data, 0, 28), 1);
    EXPECT_EQ(AT88RF256_12_ReadData(out, 0, 28), 1);
    EXPECT_EQ(hex(area(out, 28)), hex(area(data, 28)));
    EXPECT_EQ(state("page6"), "28 29 2A 2B");

    const uint8_t password[4] = {1, 2, 3, 4}, config[3] = {7, 8, 9};
    EXPECT_EQ(AT88RF256_12_WritePassword(password), 1);
    EXPECT_EQ(AT88RF256_12_CheckPassword(password), 1);
    EXPECT_EQ(AT88RF256_12_WriteConfigurationBits(config), 1);
    EXPECT_EQ(state("password"), "01 02 03 04");
    EXPECT_EQ(state("config"), "07 08 09");

    uint8_t ti[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}, type = 0;
    EXPECT_EQ(TI0036_Write(ti, &type), 1);
    std::fill(std::begin(ti), std::end(ti), 0);
    EXPECT_EQ(TI0036_Read(ti, &type), 1);
    EXPECT_EQ(hex(area(ti, 10)), hex(text("0123456789")));
    EXPECT_EQ(state("ti.data"), hex(text("0123456789")));

    const uint8_t value = 0x5A;
    uint8_t got = 0;
    // The two address bytes name the state file key: 0x01 and 0x02 give eeprom.0102.
    EXPECT_EQ(eeWriteByte(0x01, 0x02, &value), 1);
    EXPECT_EQ(eeReadByte(0x01, 0x02, &got), 1);
    EXPECT_EQ(got, 0x5A);
    EXPECT_EQ(eeReadByte(0x01, 0x03, &got), 1);
    EXPECT_EQ(got, 0xFF) << "an unwritten EEPROM byte";
    EXPECT_EQ(state("eeprom.0102"), "5A");

    uint8_t block[4] = {9, 8, 7, 6};
    // Command57 reports success with 0, not 1; with 2 the block is stored, with 3 it is read back,
    // and block 5 is kept under the key block5.
    EXPECT_EQ(Command57(0, 0, 0, 0, 2, 5, block), 0);
    std::fill(std::begin(block), std::end(block), 0);
    EXPECT_EQ(Command57(0, 0, 0, 0, 3, 5, block), 0);
    EXPECT_EQ(hex(area(block, 4)), "09 08 07 06");
    EXPECT_EQ(state("block5"), "09 08 07 06");

    // The state file counts beeps and keeps the value of the latest one in hex.
    EXPECT_EQ(AT88RF256_12_Beep(3), 1);
    EXPECT_EQ(AT88RF256_12_Beep(4), 1);
    EXPECT_EQ(state("beeps"), "2");
    EXPECT_EQ(state("last_beep"), "04");
}

TEST_F(Sim, ReadersOfTheStateFileNeverSeeHalfOfIt) {
    start("rf");
    ASSERT_EQ(AT88RF256_12_OpenCommPort(1), 1);
    // The file's size right after start is the size every complete read must have while the pages
    // change.
    const std::string whole = ReadFile(statePath());
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, partial{0};
    // The reader thread runs the whole time the host writes; a read of another size, or one
    // missing the block7 line, counts as seeing a file half written.
    std::thread reader([&] {
        while (!done) {
            const std::string now = ReadFile(statePath());
            // Every write changes one page's bytes and nothing else, so the size stays.
            if (now.size() != whole.size() || now.find("block7=") == std::string::npos)
                ++partial;
            ++reads;
        }
    });
    for (int i = 0; i < 20; ++i) {
        const uint8_t page[4] = {static_cast<uint8_t>(i), 0x11, 0x22, 0x33};
        // i % 7 walks pages 0 to 6 again and again, changing one page's bytes per write.
        EXPECT_EQ(AT88RF256_12_WritePage(page, static_cast<uint8_t>(i % 7)), 1);
    }
    done = true;
    reader.join();
    // More reads than writes show that the reader really overlapped the writes.
    EXPECT_GT(reads.load(), 20);
    EXPECT_EQ(partial.load(), 0);
    // Page 5 was last written at i = 19, since 19 % 7 = 5, so its first byte is 19 = 0x13.
    EXPECT_EQ(state("page5"), "13 11 22 33");
}

TEST_F(Sim, RfCardsAsTheFileDescribesThem) {
    start("rf");
    // The card is described before the port is opened; the simulator reads these values from the
    // file when it answers.
    edit("rom", "11 22 33 44");
    edit("em4100", "DE AD BE EF");
    edit("version", "V9.87");
    edit("datacard.00", hex(Bytes(64, 0x42)));
    ASSERT_EQ(AT88RF256_12_OpenCommPort(1), 1);

    uint8_t rom[8];
    std::fill(std::begin(rom), std::end(rom), 0xEE);
    EXPECT_EQ(AT88RF256_12_ReadRom(rom), 1);
    // The file gives four ROM bytes; the other four of the eight come back as zero, overwriting
    // the 0xEE filler.
    EXPECT_EQ(hex(area(rom, 8)), "11 22 33 44 00 00 00 00");
    uint8_t em[4] = {};
    EXPECT_EQ(EM4100_ReadRom(em), 1);
    EXPECT_EQ(hex(area(em, 4)), "DE AD BE EF");
    uint8_t version[7] = {};
    EXPECT_EQ(GetRfRwVersion_1(version), 1);
    EXPECT_EQ(hex(area(version, 5)), hex(text("V9.87")));
    // The blank transponder's ROM carries a CRC that the reader's own check accepts.
    uint8_t tiRom[10] = {};
    EXPECT_EQ(TI0034_ReadRom(tiRom, 3), 1);
    // A changed ROM no longer passes it.
    edit("ti.data", "00 00 12 34 56 78 9A BC 00 00");
    // Changing the ROM bytes makes the library's check fail with -3; changing the type as well
    // gives a different failure, -4.
    EXPECT_EQ(TI0034_ReadRom(tiRom, 2), -3);
    edit("ti.type", "57");
    EXPECT_EQ(TI0034_ReadRom(tiRom, 2), -4);

    // Only the first 65 bytes are checked: the 64 bytes of datacard.00 and the zero byte after
    // them.
    std::vector<uint8_t> card(2049);
    EXPECT_EQ(AT88RF256_12_ReadDataCard(card.data()), 1);
    EXPECT_EQ(hex(area(card.data(), 65)), hex(concat({Bytes(64, 0x42), bytes({0x00})})));
}

TEST_F(Sim, RfChipRules) {
    start("rf");
    ASSERT_EQ(AT88RF256_12_OpenCommPort(1), 1);
    const uint8_t page[4] = {1, 2, 3, 4}, wrong[4] = {9, 9, 9, 9};
    uint8_t out[4] = {};
    // Bit 3 of the lock byte locks page 3; lock bits are never cleared by a write.
    EXPECT_EQ(AT88RF256_12_WriteLockByte(0x08), 1);
    EXPECT_EQ(AT88RF256_12_WriteLockByte(0x01), 1);
    // The second lock write adds its bit without clearing 0x08; the file keeps every lock bit set
    // so far.
    EXPECT_EQ(state("lock"), "89");
    // After both lock writes pages 3 and 0 refuse writes with -5, while page 4 is still free.
    EXPECT_EQ(AT88RF256_12_WritePage(page, 3), -5);
    EXPECT_EQ(AT88RF256_12_WritePage(page, 0), -5);
    EXPECT_EQ(AT88RF256_12_WritePage(page, 4), 1);
    // A wrong password gives -4 even though the right one was written earlier in no test here; the
    // card's password is what the file holds.
    EXPECT_EQ(AT88RF256_12_CheckPassword(wrong), -4);
    // With the field off there is no card; the reader's own commands still work.
    EXPECT_EQ(AT88RF256_12_PowerOff(), 1);
    EXPECT_EQ(AT88RF256_12_ReadPage(out, 4), -3);
    EXPECT_EQ(AT88RF256_12_Beep(1), 1);
    EXPECT_EQ(AT88RF256_12_PowerOn(), 1);
    EXPECT_EQ(AT88RF256_12_ReadPage(out, 4), 1);
    // A disabled chip answers nothing more, until the file says otherwise.
    EXPECT_EQ(AT88RF256_12_DisableChip(), 1);
    EXPECT_EQ(state("disabled"), "1");
    EXPECT_EQ(AT88RF256_12_ReadPage(out, 4), -3);
    // Clearing disabled in the file is all it takes; the very next read works without reopening
    // the port.
    edit("disabled", "0");
    EXPECT_EQ(AT88RF256_12_ReadPage(out, 4), 1);
}

TEST_F(Sim, RfFaults) {
    start("rf");
    ASSERT_EQ(AT88RF256_12_OpenCommPort(1), 1);
    uint8_t out[4] = {};
    std::vector<uint8_t> card(2049);
    auto readPage = [&] { return AT88RF256_12_ReadPage(out, 1); };
    // The same missing card gives different codes to different calls: -3 for a page or the EM4100
    // tag, -2 for the data card, which is also the code of a device that says nothing.
    const std::vector<FaultCase> cases = {
        {"no card", "card", "0", readPage, -3},
        {"no card for the data card", "card", "0",
         [&] { return AT88RF256_12_ReadDataCard(card.data()); }, -2},
        {"no card for the EM4100 tag", "card", "0", [&] { return EM4100_ReadRom(out); }, -3},
        {"status 0x87", "status", "0x87", readPage, -7},
        {"status 0", "status", "0", [] { return AT88RF256_12_Beep(1); }, 0},
        {"silent", "silent", "1", readPage, -2},
    };
    runFaults(cases, readPage, 1);
}

// ---- Magnetic-card encoder ----

TEST_F(Sim, EncoderWritesAndReadsBack) {
    start("mg");
    ASSERT_EQ(MG_OpenCommPort(1), 1);
    const Bytes track = text(";6012345678901234=2512?");
    EXPECT_EQ(MG_CardWrite(track.data(), static_cast<uint8_t>(track.size())), 1);
    EXPECT_EQ(state("track"), ";6012345678901234=2512?");
    uint8_t out[64];
    std::fill(std::begin(out), std::end(out), 0xEE);
    EXPECT_EQ(MG_CardRead(out, 0), 1);
    // A read returns the track as written with 0x0D after it; the 0xEE filler shows exactly how
    // many bytes were written.
    EXPECT_EQ(hex(area(out, track.size() + 1)), hex(concat({track, bytes({0x0D})})));
    // Bytes a line of text cannot hold are kept escaped.
    const Bytes odd = bytes({'a', 0x00, '\\', 0xFF});
    EXPECT_EQ(MG_CardWrite(odd.data(), 4), 1);
    // In the file a zero byte and 0xFF become \x00 and \xFF, and a backslash is doubled, so the
    // value a\x00\\\xFF stays on one line of text.
    EXPECT_EQ(state("track"), "a\\x00\\\\\\xFF");
    EXPECT_EQ(MG_CardRead(out, 0), 1);
    // Reading back undoes the escaping: the four raw bytes come out, then 0x0D.
    EXPECT_EQ(hex(area(out, 5)), "61 00 5C FF 0D");
    MG_CloseCommPort();
}

TEST_F(Sim, EncoderFaults) {
    start("mg");
    ASSERT_EQ(MG_OpenCommPort(1), 1);
    uint8_t out[64] = {};
    const uint8_t data[2] = {'4', '2'};
    auto read = [&] { return MG_CardRead(out, 0); };
    // Apart from status 2, which gives -5, each fault here, including silence, ends in -1.
    const std::vector<FaultCase> cases = {
        {"no card", "card", "0", read, -1},
        {"no card to write", "card", "0", [&] { return MG_CardWrite(data, 2); }, -1},
        {"status 2", "status", "2", read, -5},
        {"silent", "silent", "1", read, -1},
    };
    runFaults(cases, read, 1);
    MG_CloseCommPort();
}

// ---- ZT2330 ----

TEST_F(Sim, Zt2330WritesAndReadsBack) {
    start("zt2330");
    ASSERT_EQ(MG_ZT2330_OpenCommPort(1), 1);
    const Bytes track = text(";0123456789=99?");
    EXPECT_EQ(MG_ZT2330_CardWrite(track.data(), static_cast<uint8_t>(track.size())), 1);
    EXPECT_EQ(state("track"), ";0123456789=99?");
    uint8_t out[64];
    std::fill(std::begin(out), std::end(out), 0xEE);
    EXPECT_EQ(MG_ZT2330_CardRead(out, 0), 1);
    // The 0xEE after 0x0D shows that a read writes nothing past the carriage return.
    EXPECT_EQ(hex(area(out, track.size() + 2)), hex(concat({track, bytes({0x0D, 0xEE})})));
    MG_ZT2330_CloseCommPort();
}

TEST_F(Sim, Zt2330Faults) {
    start("zt2330");
    ASSERT_EQ(MG_ZT2330_OpenCommPort(1), 1);
    uint8_t out[64] = {};
    const uint8_t data[2] = {'4', '2'};
    auto read = [&] { return MG_ZT2330_CardRead(out, 0); };
    auto write = [&] { return MG_ZT2330_CardWrite(data, 2); };
    const std::vector<FaultCase> cases = {
        {"no card swiped", "card", "0", read, -1},
        {"no card to write", "card", "0", write, -1},
        {"status 2", "status", "2", write, -5},
        {"silent", "silent", "1", read, -1},
    };
    // The good call is the write here, so each restored fault is proven gone by a write that
    // succeeds.
    runFaults(cases, write, 1);
    MG_ZT2330_CloseCommPort();
}

// ---- The program ----

TEST_F(Sim, LinkFollowsThePtyAndGoesAtExit) {
    // The same link path and state file serve both runs; the first signal must remove the link, or
    // the second run would meet a link left over.
    const int signals[] = {SIGTERM, SIGINT};
    for (int s : signals) {
        SCOPED_TRACE(s);
        const std::string link = dir.File("ttyCARD");
        SimProcess p(dir.Path().string(),
                     {"--device", "rf", "--fast", "--link", link, "--state", statePath()});
        const std::string path = p.firstLine();
        ASSERT_FALSE(path.empty()) << p.log();
        // The link points straight at the path printed on standard output.
        EXPECT_EQ(std::filesystem::read_symlink(link).string(), path);
        ::setenv("OSTREL_COM1", link.c_str(), 1);
        ASSERT_EQ(AT88RF256_12_OpenCommPort(1), 1);
        EXPECT_EQ(AT88RF256_12_Beep(1), 1);
        AT88RF256_12_CloseCommPort();
        p.signal(s);
        EXPECT_EQ(p.wait(), 0) << p.log();
        EXPECT_FALSE(std::filesystem::is_symlink(link));
    }
    // Each run beeped once; two beeps in the file show that the second run went on with the state
    // the first one left.
    EXPECT_EQ(state("beeps"), "2") << "the second run went on with the first one's card";
}

TEST_F(Sim, BlankCardInTheWorkingFolderByDefault) {
    // With no --state the simulator makes a blank card file in the folder it was started in, named
    // after the device.
    SimProcess p(dir.Path().string(), {"--device", "zt2330", "--fast"});
    EXPECT_EQ(p.firstLine().rfind("/dev/pts/", 0), 0u) << p.log();
    const std::string file = ReadFile(dir.File("ostrel-sim-zt2330.state"));
    EXPECT_NE(file.find("device=zt2330\n"), std::string::npos) << file;
    EXPECT_NE(file.find("track=\n"), std::string::npos) << file;
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(), 0);
}

TEST_F(Sim, RefusedStarts) {
    // The state file is prepared for the mg device, so a start asking for rf with this file must
    // be refused.
    std::ofstream(statePath()) << "device=mg\ntrack=abc\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Status 1 marks a refusal over files, status 2 a refusal over the arguments; the message is
    // looked for in the log.
    const Case cases[] = {
        {"state of another device", {"--device", "rf", "--state", statePath()}, 1, "belongs to"},
        {"no device", {"--fast"}, 2, "--device"},
        {"unknown device", {"--device", "nfc"}, 2, "unknown device nfc"},
        {"unknown option", {"--device", "rf", "--baud", "9600"}, 2, "unknown option"},
        {"link over a file",
         {"--device", "mg", "--state", statePath(), "--link", statePath()},
         1,
         "not a symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is opened for appending, so removing it before each case keeps the message found
        // by this case its own.
        std::filesystem::remove(dir.File("sim.log"));
        SimProcess p(dir.Path().string(), c.args);
        // A refused start prints no path at all.
        EXPECT_EQ(p.firstLine(), "");
        EXPECT_EQ(p.wait(), c.status);
        EXPECT_NE(p.log().find(c.message), std::string::npos) << p.log();
    }
    EXPECT_EQ(ReadFile(statePath()), "device=mg\ntrack=abc\n") << "a refused start changes nothing";
}

TEST_F(Sim, MalformedValuesAreToldAndTakeTheirDefault) {
    start("rf");
    // page1 gets a value that is not four bytes of hex, and colour is a key the simulator does not
    // know.
    edit("page1", "zz");
    edit("colour", "blue");
    ASSERT_EQ(AT88RF256_12_OpenCommPort(1), 1);
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The malformed page reads as its default, four zero bytes, and both problems are reported in
    // the log.
    EXPECT_EQ(AT88RF256_12_ReadPage(out, 1), 1);
    EXPECT_EQ(hex(area(out, 4)), "00 00 00 00");
    EXPECT_NE(sim->log().find("page1 must be 4 bytes in hex"), std::string::npos) << sim->log();
    EXPECT_NE(sim->log().find("unknown key colour"), std::string::npos) << sim->log();
    // A write leaves the lines it does not change as they were.
    const uint8_t page[4] = {1, 2, 3, 4};
    EXPECT_EQ(AT88RF256_12_WritePage(page, 0), 1);
    EXPECT_EQ(state("page1"), "zz");
    EXPECT_EQ(state("colour"), "blue");
    // A file that cannot be read is left alone, and the device does not answer.
    std::filesystem::remove(statePath());
    // A directory in the state file's place cannot be read as a file; the device then gives no
    // answer (-2) and the directory is not touched.
    std::filesystem::create_directory(statePath());
    EXPECT_EQ(AT88RF256_12_ReadPage(out, 0), -2);
    EXPECT_NE(sim->log().find("cannot read the state file"), std::string::npos) << sim->log();
    EXPECT_TRUE(std::filesystem::is_directory(statePath()));
    // A deleted file starts over with a blank card.
    std::filesystem::remove(statePath());
    // Once the path is free again the simulator writes a new blank rf card there and answers.
    EXPECT_EQ(AT88RF256_12_ReadPage(out, 0), 1);
    EXPECT_EQ(hex(area(out, 4)), "00 00 00 00");
    EXPECT_NE(ReadFile(statePath()).find("device=rf"), std::string::npos);
    // Numbers are decimal, or hex after 0x; a leading zero is no octal.
    edit("status", "010");
    EXPECT_EQ(AT88RF256_12_Beep(1), -10);
    edit("status", "0x8A");
    EXPECT_EQ(AT88RF256_12_Beep(1), -10);
}

TEST_F(Sim, BytesTakeTheirTimeOnTheLineUnlessFast) {
    // EM4100_ReadRom: 4 bytes out and 8 back, 50 ms at 2400 baud, besides the device's pause.
    const std::pair<bool, long long> cases[] = {{false, 70}, {true, 0}};
    for (const auto& [fast, atLeastMs] : cases) {
        SCOPED_TRACE(fast ? "fast" : "paced");
        start("rf", fast ? std::vector<std::string>{"--fast"} : std::vector<std::string>{});
        ASSERT_EQ(AT88RF256_12_OpenCommPort(1), 1);
        uint8_t out[4] = {};
        int16_t r = 0;
        EXPECT_GE(elapsedMs([&] { r = EM4100_ReadRom(out); }), atLeastMs);
        EXPECT_EQ(r, 1);
        AT88RF256_12_CloseCommPort();
        sim->signal(SIGTERM);
        EXPECT_EQ(sim->wait(), 0);
        // Resetting sim lets the next case start a fresh simulator and keeps TearDown from
        // signalling this one again.
        sim.reset();
    }
}

TEST_F(Sim, PortOpenedForAnotherFamilyGetsNoAnswer) {
    struct Case {
        const char* device;
        std::function<int16_t()> wrongOpen, rightOpen, call;
        int16_t silence;
        const char* message;
    };
    uint8_t out[64] = {};
    // The wrong open uses the encoder's line settings; the simulator notices the mismatch, logs it
    // and stays silent, so the call gives its no-answer code.
    const Case cases[] = {
        {"rf", [] { return MG_OpenCommPort(1); }, [] { return AT88RF256_12_OpenCommPort(1); },
         [] { return AT88RF256_12_Beep(1); }, -2, "the host's line is at 9600 baud"},
        {"zt2330", [] { return MG_OpenCommPort(1); }, [] { return MG_ZT2330_OpenCommPort(1); },
         [&] { return MG_ZT2330_CardRead(out, 0); }, -1, "with 1 stop bit(s)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        // State and log are removed for each case: a state file left from the other device would
        // make the start be refused, and the message must come from this case.
        std::filesystem::remove(statePath());
        std::filesystem::remove(dir.File("sim.log"));
        start(c.device);
        ASSERT_EQ(c.wrongOpen(), 1);
        EXPECT_EQ(c.call(), c.silence);
        EXPECT_NE(sim->log().find(c.message), std::string::npos) << sim->log();
        // Opening the port again with the right family's settings, with no close in between, is
        // enough for the same call to succeed.
        ASSERT_EQ(c.rightOpen(), 1);
        EXPECT_EQ(c.call(), 1);
        AT88RF256_12_CloseCommPort();
        sim->signal(SIGTERM);
        EXPECT_EQ(sim->wait(), 0);
        sim.reset();
    }
}

TEST_F(Sim, PortLeftExclusiveByADeadHostIsFreedAgain) {
    start("rf");
    // A host that dies with the port open leaves the terminal marked exclusive.
    const pid_t child = ::fork();
    if (child == 0) {
        AT88RF256_12_OpenCommPort(1);
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const int fd = ::open(pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    int exclusive = 1;
    // Up to 100 checks 20 ms apart give the simulator about two seconds to clear the exclusive
    // mark.
    for (int i = 0; i < 100 && exclusive != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    }
    ::close(fd);
    EXPECT_EQ(exclusive, 0);
    // The simulator logs that it found the terminal marked exclusive.
    EXPECT_NE(sim->log().find("marked exclusive"), std::string::npos);
    // A new host can open the port and talk to the device once the mark is gone.
    ASSERT_EQ(AT88RF256_12_OpenCommPort(1), 1);
    EXPECT_EQ(AT88RF256_12_Beep(1), 1);
}

} // namespace
