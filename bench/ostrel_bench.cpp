// Ostrel against the wire: the simulator's devices on a pseudo-terminal take in every byte at
// the line's rate, answer after a fixed pause and send every byte at the line's rate. A call can
// take no less than the wire time of its bytes both ways plus the device's pauses; the figure is
// the measured time of the call divided by that.
//
// Usage: ostrel_bench [--reps N] [--pause-ms P]

#include "mag_encoder.h"
#include "ostrel.h"
#include "pty_device.h"
#include "rf_reader.h"
#include "zt2330.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ostrel_sim;
using Clock = std::chrono::steady_clock;

// A device family on a paced line, its card kept in memory.
class TPacedDevice {
public:
    TPacedDevice(DeviceModel& model, int pauseMs, const std::string& stateText = {})
        : Model_(model), Device_(PtyDevice::Options{1, model.line()}) {
        Model_.pauseMs = pauseMs;
        Model_.cardMs = pauseMs;
        State_.parse(stateText.empty() ? model.blankState() : stateText);
        Device_.answerAlways(
            [this](const Bytes& request) { return Model_.respond(request, State_).answer; });
    }

    // Bytes both ways and pauses since the last call, as the wire time they need.
    int64_t TakeWireNs() {
        const WireCount c = Device_.takeWireCount();
        LastBytes_ = c.bytes;
        return c.bytes * Device_.line().byteNs() + c.pauseNs;
    }
    int64_t LastBytes() const { return LastBytes_; }

private:
    DeviceModel& Model_;
    StateFile State_;
    PtyDevice Device_;
    int64_t LastBytes_ = 0;
};

struct TResult {
    double Ratio;
    double MeasuredMs;
    double WireMs;
    int64_t Bytes;
};

// Runs `call` reps times; the ratio of the summed times, so that short and long calls weigh as
// they take.
TResult Measure(TPacedDevice& device, int reps, const std::function<int16_t()>& call,
                const char* name) {
    device.TakeWireNs();
    int64_t measured = 0, wire = 0;
    for (int i = 0; i < reps; ++i) {
        const auto start = Clock::now();
        const int16_t r = call();
        measured +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        // The device may still be counting the last bytes it sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        wire += device.TakeWireNs();
        if (r != 1)
            throw std::runtime_error(std::string(name) + " answered " + std::to_string(r));
    }
    return {double(measured) / wire, measured / 1e6 / reps, wire / 1e6 / reps, device.LastBytes()};
}

void Row(const std::string& what, const TResult& r) {
    const bool met = r.Ratio <= 1.03;
    std::printf("| Ostrel %s: measured / (wire + pauses) | %.2f / %.2f ms = %.3f | ≤ 1.03 | %s |\n",
                what.c_str(), r.MeasuredMs, r.WireMs, r.Ratio, met ? "met" : "**missed**");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    int reps = 5;
    int pauseMs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--reps")
            reps = std::max(1, std::atoi(argv[i + 1]));
        else if (name == "--pause-ms")
            pauseMs = std::max(1, std::atoi(argv[i + 1]));
    }
    try {
        {
            // The RF reader/writer: 2400 baud 8N1.
            RfReader model;
            TPacedDevice rf(model, pauseMs);
            if (AT88RF256_12_OpenCommPort(1) != 1)
                throw std::runtime_error("AT88RF256_12_OpenCommPort failed");
            uint8_t page[4];
            Row("AT88RF256_12_ReadPage",
                Measure(
                    rf, reps, [&] { return AT88RF256_12_ReadPage(page, 3); },
                    "AT88RF256_12_ReadPage"));
            const Bytes data(28, 0x5A);
            Row("AT88RF256_12_WriteData (28 bytes)",
                Measure(
                    rf, reps, [&] { return AT88RF256_12_WriteData(data.data(), 0, 28); },
                    "AT88RF256_12_WriteData"));
            std::vector<uint8_t> out(2049);
            const TResult whole = Measure(
                rf, std::max(1, reps / 5), [&] { return AT88RF256_12_ReadDataCard(out.data()); },
                "AT88RF256_12_ReadDataCard");
            Row("AT88RF256_12_ReadDataCard (" + std::to_string(whole.Bytes) +
                    " bytes on the wire at 2400 baud)",
                whole);
            AT88RF256_12_CloseCommPort();
        }
        {
            // The magnetic-card encoder: 9600 baud 8N1, every command acknowledged, then polled.
            MagEncoder model;
            TPacedDevice mg(model, pauseMs,
                            model.blankState() + "track=;1234567890123456=2512101000000000?\n");
            if (MG_OpenCommPort(1) != 1)
                throw std::runtime_error("MG_OpenCommPort failed");
            uint8_t out[64];
            Row("MG_CardRead", Measure(
                                   mg, reps, [&] { return MG_CardRead(out, 0); }, "MG_CardRead"));
            MG_CloseCommPort();
        }
        {
            // The ZT2330: 9600 baud 7E2, the write announcement unanswered, the data frame
            // acknowledged and, once written, confirmed with EOT.
            Zt2330 model;
            TPacedDevice zt(model, pauseMs);
            if (MG_ZT2330_OpenCommPort(1) != 1)
                throw std::runtime_error("MG_ZT2330_OpenCommPort failed");
            const Bytes track = text(";1234567890123456=2512101000000000?");
            Row("MG_ZT2330_CardWrite",
                Measure(
                    zt, reps,
                    [&] {
                        return MG_ZT2330_CardWrite(track.data(),
                                                   static_cast<uint8_t>(track.size()));
                    },
                    "MG_ZT2330_CardWrite"));
            MG_ZT2330_CloseCommPort();
        }
    } catch (const std::exception& e) {
        std::cerr << "ostrel_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
