#include "rf_reader.h"

#include "crc16.h"

#include <cstdio>

namespace ostrel_sim {
namespace {

std::string twoDigits(int n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

std::string hexByte(int b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", b & 0xFF);
    return buf;
}

std::string pageKey(int page) {
    return "page" + std::to_string(page);
}

std::string blockKey(int block) {
    return "block" + std::to_string(block);
}

std::string eepromKey(uint8_t a1, uint8_t a2) {
    return "eeprom." + hexByte(a1) + hexByte(a2);
}

const Bytes kBlankPage(4, 0x00);
const Bytes kBlankRom = {0x5A, 0x17, 0xC3, 0xE8};
const Bytes kBlankEm4100 = {0x0A, 0x1B, 0x2C, 0x3D};
const Bytes kBlankTiId = {0x00, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
constexpr uint8_t kTiReadOnly = 0x52; // 'R'
const Bytes kBlankVersion = text("V1.00");

// A TI read-only transponder's 10 bytes: its 8-byte identity and the CRC that proves it.
Bytes tiRom(const Bytes& id) {
    Bytes out = id;
    const uint16_t crc = tiCrc16(id.data(), id.size());
    out.push_back(static_cast<uint8_t>(crc & 0xFF));
    out.push_back(static_cast<uint8_t>(crc >> 8));
    return out;
}

} // namespace

std::string RfReader::blankState() const {
    std::string s;
    s += "# ostrel-sim: the RF reader/writer and the cards in its field. Read for every request;\n"
         "# edit it while the simulator runs. See ostrel-sim(1) for every key.\n"
         "device=rf\n"
         "\n# Faults: card=0 no card in the field; status=N every command answered with status N\n"
         "# (1 is success); silent=1 the reader answers nothing.\n"
         "card=1\nstatus=1\nsilent=0\n"
         "\n# The reader: field power, beeper, version text (5 characters); EEPROM bytes appear\n"
         "# as eeprom.HHLL=VV once written (unwritten bytes read FF).\n"
         "power=1\nbeeps=0\nlast_beep=00\nversion=V1.00\n"
         "\n# AT88RF256-12 card: pages 0-6, the ROM (page 7), lock byte (bit n locks page n),\n"
         "# configuration bits, password; disabled=1 after DisableChip.\n";
    for (int p = 0; p < 7; ++p)
        s += pageKey(p) + "=" + hex(kBlankPage) + "\n";
    s += "rom=" + hex(kBlankRom) + "\nlock=00\nconfig=00 00 00\npassword=00 00 00 00\ndisabled=0\n";
    s += "\n# The 2048 bytes of the data-card transfer, 64 a line.\n";
    const Bytes zeros(kDataCardLine, 0x00);
    for (std::size_t i = 0; i < kDataCardSize / kDataCardLine; ++i)
        s += "datacard." + twoDigits(static_cast<int>(i)) + "=" + hex(zeros) + "\n";
    s += "\n# TI transponder: type byte (52 is 'R', read-only) and its 10 data bytes.\n";
    s += "ti.type=" + hexByte(kTiReadOnly) + "\nti.data=" + hex(tiRom(kBlankTiId)) + "\n";
    s += "\n# EM4100 tag: its 4-byte ROM.\nem4100=" + hex(kBlankEm4100) + "\n";
    s += "\n# The 4-byte blocks 0-7 that Command57 reads and writes.\n";
    for (int b = 0; b < 8; ++b)
        s += blockKey(b) + "=" + hex(kBlankPage) + "\n";
    return s;
}

bool RfReader::knowsKey(std::string_view key) const {
    if (key.size() == 11 && key.substr(0, 7) == "eeprom.")
        return key.find_first_not_of("0123456789ABCDEF", 7) == std::string_view::npos;
    return DeviceModel::knowsKey(key);
}

Bytes RfReader::dataCardAnswer(const Bytes& card) {
    Bytes out{kS};
    uint8_t sum = 0;
    for (uint8_t b : card) {
        out.push_back(b);
        sum = static_cast<uint8_t>(sum + b);
    }
    out.push_back(sum);
    return out;
}

Reply RfReader::ok(const Bytes& fields, std::string note) const {
    return Reply{Answer{chunk(sFrame(concat({bytes({rf_status::Ok}), fields})))}, std::move(note)};
}

Reply RfReader::status(int s, std::string note) const {
    return Reply{Answer{chunk(sFrame(bytes({s})))}, note + ": status " + hexByte(s)};
}

Reply RfReader::respond(const Bytes& request, StateFile& state) {
    const Faults faults = readFaults(state);
    if (faults.silent)
        return Reply{{}, "silent"};
    if (request.empty() || request[0] != kS)
        return Reply{{}, "not an S frame: ignored"};
    const std::optional<Bytes> payload = sPayload(request);
    if (!payload || payload->empty())
        return status(rf_status::BadFrame, "request sum wrong");
    return command(*payload, state, faults);
}

Reply RfReader::command(const Bytes& p, StateFile& state, const Faults& faults) {
    const uint8_t code = p[0];
    const bool power = state.flag("power", true);
    const bool inField = faults.card && power;
    const bool chip = inField && !state.flag("disabled", false);
    auto sized = [&](std::size_t n) { return p.size() == n; };

    if (code == 0x09) {
        // The transfer has no status byte: a reader with nothing to send stays silent.
        if (faults.status != rf_status::Ok || !chip)
            return Reply{{}, "read data card: no card, no answer"};
        Bytes card;
        for (std::size_t i = 0; i < kDataCardSize / kDataCardLine; ++i) {
            const Bytes line = state.hexBytes("datacard." + twoDigits(static_cast<int>(i)),
                                              kDataCardLine, Bytes(kDataCardLine, 0x00));
            card.insert(card.end(), line.begin(), line.end());
        }
        return Reply{Answer{chunk(dataCardAnswer(card))}, "read data card (2048 bytes)"};
    }
    if (faults.status != rf_status::Ok)
        return status(faults.status, "fault selected");

    switch (code) {
    case 0x02: { // read page
        if (!sized(2))
            break;
        const int page = (p[1] >> 4) & 7;
        const std::string what = "read page " + std::to_string(page);
        if (!chip)
            return status(rf_status::NoCard, what);
        const Bytes data = page == 7 ? state.hexBytes("rom", 4, kBlankRom)
                                     : state.hexBytes(pageKey(page), 4, kBlankPage);
        return ok(data, what + ": " + hex(data));
    }
    case 0x01: { // write page
        if (!sized(6))
            break;
        const int page = (p[1] >> 4) & 7;
        const Bytes data(p.begin() + 2, p.end());
        const std::string what = "write page " + std::to_string(page) + " " + hex(data);
        if (!chip)
            return status(rf_status::NoCard, what);
        if (page == 7)
            return status(rf_status::OutOfRange, what);
        if (state.hexBytes("lock", 1, {0x00})[0] & (1 << page))
            return status(rf_status::Locked, what);
        state.setHex(pageKey(page), data);
        return ok({}, what);
    }
    case 0x03: { // lock byte: bits are only ever set, as on the chip
        if (!sized(6))
            break;
        if (!chip)
            return status(rf_status::NoCard, "write lock byte");
        const uint8_t lock = state.hexBytes("lock", 1, {0x00})[0] | p[2];
        state.setHex("lock", {lock});
        return ok({}, "write lock byte: now " + hexByte(lock));
    }
    case 0x04: { // configuration bits
        if (!sized(6))
            break;
        if (!chip)
            return status(rf_status::NoCard, "write configuration bits");
        const Bytes config(p.begin() + 3, p.end());
        state.setHex("config", config);
        return ok({}, "write configuration bits " + hex(config));
    }
    case 0x05: { // password
        if (!sized(6))
            break;
        if (!chip)
            return status(rf_status::NoCard, "write password");
        state.setHex("password", Bytes(p.begin() + 2, p.end()));
        return ok({}, "write password");
    }
    case 0x07: { // check password
        if (!sized(6))
            break;
        if (!chip)
            return status(rf_status::NoCard, "check password");
        if (Bytes(p.begin() + 2, p.end()) != state.hexBytes("password", 4, Bytes(4, 0x00)))
            return status(rf_status::WrongPassword, "check password: wrong");
        return ok({}, "check password: right");
    }
    case 0x06: // disable chip
        if (!sized(2))
            break;
        if (!chip)
            return status(rf_status::NoCard, "disable chip");
        state.setFlag("disabled", true);
        return ok({}, "disable chip");
    case 0x0B: { // beep
        if (!sized(2))
            break;
        const int beeps = state.number("beeps", 0, 0, 0x7FFFFFFF);
        state.setNumber("beeps", beeps == 0x7FFFFFFF ? 0 : beeps + 1);
        state.setHex("last_beep", {p[1]});
        return ok({}, "beep " + hexByte(p[1]));
    }
    case 0x0C:
    case 0x0D:
        if (!sized(1))
            break;
        state.setFlag("power", code == 0x0C);
        return ok({}, code == 0x0C ? "power on" : "power off");
    case 0x0A: { // version
        if (!sized(1))
            break;
        Bytes v = state.textBytes("version", kBlankVersion);
        v.resize(5, ' ');
        return ok(v, "version");
    }
    case 0x1F: { // TI read
        if (!sized(1))
            break;
        if (!inField)
            return status(rf_status::NoCard, "TI read");
        const Bytes type = state.hexBytes("ti.type", 1, {kTiReadOnly});
        const Bytes data = state.hexBytes("ti.data", 10, tiRom(kBlankTiId));
        return ok(concat({type, data}), "TI read: type " + hex(type) + ", " + hex(data));
    }
    case 0x1E: { // TI write: 1E BB EB, 10 data bytes, 00 03 00
        if (!sized(16))
            break;
        if (!inField)
            return status(rf_status::NoCard, "TI write");
        const Bytes data(p.begin() + 3, p.begin() + 13);
        state.setHex("ti.data", data);
        const Bytes type = state.hexBytes("ti.type", 1, {kTiReadOnly});
        return ok(concat({type, data}), "TI write " + hex(data));
    }
    case 0x20: { // CRC-16 over the data that follow
        if (p.size() < 2 || p.size() != p[1] + 2u)
            break;
        if (p[1] > 16)
            return status(rf_status::OutOfRange, "CRC over " + std::to_string(p[1]) + " bytes");
        const uint16_t crc = tiCrc16(p.data() + 2, p[1]);
        return ok(bytes({crc & 0xFF, crc >> 8}),
                  "CRC " + hexByte(crc & 0xFF) + " " + hexByte(crc >> 8));
    }
    case 0x23: { // EM4100 ROM
        if (!sized(1))
            break;
        if (!inField)
            return status(rf_status::NoCard, "EM4100 read");
        const Bytes rom = state.hexBytes("em4100", 4, kBlankEm4100);
        return ok(rom, "EM4100 read: " + hex(rom));
    }
    case 0x14: { // EEPROM write
        if (!sized(4))
            break;
        state.setHex(eepromKey(p[1], p[2]), {p[3]});
        return ok({}, "EEPROM " + hexByte(p[1]) + hexByte(p[2]) + " = " + hexByte(p[3]));
    }
    case 0x15: { // EEPROM read
        if (!sized(3))
            break;
        const Bytes v = state.hexBytes(eepromKey(p[1], p[2]), 1, {0xFF});
        return ok(v, "EEPROM " + hexByte(p[1]) + hexByte(p[2]) + ": " + hex(v));
    }
    case 0x24:   // block write
    case 0x28: { // block read
        const bool write = code == 0x24;
        if (!sized(write ? 6 : 2))
            break;
        const std::string what =
            std::string(write ? "write" : "read") + " block " + std::to_string(p[1]);
        if (p[1] > 7)
            return status(rf_status::OutOfRange, what);
        if (!inField)
            return status(rf_status::NoCard, what);
        if (write) {
            state.setHex(blockKey(p[1]), Bytes(p.begin() + 2, p.end()));
            return ok({}, what + " " + hex(Bytes(p.begin() + 2, p.end())));
        }
        const Bytes data = state.hexBytes(blockKey(p[1]), 4, kBlankPage);
        return ok(data, what + ": " + hex(data));
    }
    default:
        break;
    }
    return status(rf_status::BadCommand, "unknown command " + hex(p));
}

} // namespace ostrel_sim
