/*
 * Answers the ZT2330's requests from the fault keys and the card track held in the state file.
 * Five-byte slash commands are answered at once. A ten-byte /WR1/ announcement sets announced_,
 * which the next STX data frame needs before it is written. Any slash command clears announced_,
 * and so does every data frame, whether or not it succeeds. Card data after a read, and the EOT
 * after a write, follow in a second chunk that carries cardMs.
 */
#include "zt2330.h"

namespace ostrel_sim {
namespace {

// Compares only the leading bytes, so any request at least as long as s that begins with s
// matches.
bool startsWith(const Bytes& b, std::string_view s) {
    return b.size() >= s.size() && std::equal(s.begin(), s.end(), b.begin());
}

} // namespace

std::string Zt2330::blankState() const {
    return "# ostrel-sim: the ZT2330 reader/writer and the card swiped through it. Read for\n"
           "# every request; edit it while the simulator runs. See ostrel-sim(1) for every key.\n"
           "device=zt2330\n"
           "\n# Faults: card=0 no card is swiped (reads and writes wait in vain); status=N other\n"
           "# than 1 every command is refused with NAK; silent=1 the device answers nothing.\n"
           "card=1\nstatus=1\nsilent=0\n"
           "\n# The card's data (at most 60 bytes; \\xHH for any byte, \\\\ for a backslash).\n"
           "track=\n";
}

Reply Zt2330::respond(const Bytes& request, StateFile& state) {
    // Faults are read first, so with silent=1 even a data frame gets no answer and announced_ is
    // left as it was.
    const Faults faults = readFaults(state);
    if (faults.silent)
        return Reply{{}, "silent"};
    const bool refused = faults.status != 1;
    const std::string refusal = " refused (status " + std::to_string(faults.status) + "), NAK";
    // The announcement is recognised by its length of ten and its first five bytes; the remaining
    // bytes are not looked at. It is honoured even when status refuses commands.
    if (request.size() == 10 && startsWith(request, "/WR1/")) {
        // Unanswered: the host sends its data frame at once.
        announced_ = true;
        return Reply{{}, "/WR1/: write announced"};
    }
    if (request.size() == 5 && request[0] == '/') {
        const std::string name = printable(request);
        announced_ = false;
        if (refused)
            return Reply{Answer{chunk({kNak})}, name + refusal};
        if (name == "/CL0/")
            return Reply{Answer{chunk({kAck})}, "/CL0/: cancel"};
        if (name == "/RD1/") {
            if (!faults.card)
                return Reply{Answer{chunk({kAck})}, "/RD1/: waiting for a card that never comes"};
            // A malformed track value falls back to no data, so the card reads as empty; anything
            // past kZtTrackMax bytes is cut off.
            Bytes track = state.textBytes("track", {});
            if (track.size() > kZtTrackMax)
                track.resize(kZtTrackMax);
            return Reply{Answer{chunk({kAck}),
                                Chunk{concat({bytes({kStx}), track, bytes({kCr})}), cardMs, 0}},
                         "/RD1/: card swiped: " + printable(track)};
        }
        return Reply{Answer{chunk({kNak})}, name + ": unknown command, NAK"};
    }
    if (request.empty() || request[0] != kStx)
        return Reply{{}, "not a command: ignored"};
    // The flag is taken and cleared before the checks, so a wrong BCC or a refusal uses up the
    // announcement, and the host must announce again.
    const bool announced = announced_;
    announced_ = false;
    const std::optional<Bytes> data = mgText(request);
    if (!data)
        return Reply{Answer{chunk(kNakCr)}, "data frame BCC wrong: NAK"};
    if (!announced)
        return Reply{Answer{chunk(kNakCr)}, "data frame without /WR1/: NAK"};
    if (refused)
        return Reply{Answer{chunk(kNakCr)}, "write" + refusal};
    // With no card the frame is acknowledged, but nothing is stored and no EOT follows.
    if (!faults.card)
        return Reply{Answer{chunk(kAckCr)}, "write " + printable(*data) + ": no card comes"};
    state.setText("track", *data);
    return Reply{Answer{chunk(kAckCr), Chunk{{kEot}, cardMs, 0}},
                 "write " + printable(*data) + ": written"};
}

} // namespace ostrel_sim
