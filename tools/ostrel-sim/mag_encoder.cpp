/*
 * Simulates the magnetic-card encoder's two-step exchange: a framed command is answered at once
 * with ACK CR or NAK CR, and its real answer waits in pending_ until the host polls with ENQ. The
 * state file supplies the shared faults and the card's track, which C63 reads back and C73
 * overwrites. One answer is kept at a time: a newly accepted command replaces an unpolled one, and
 * a poll with nothing pending gets NAK.
 */
#include "mag_encoder.h"

namespace ostrel_sim {

std::string MagEncoder::blankState() const {
    return "# ostrel-sim: the magnetic-card encoder and the card in it. Read for every request;\n"
           "# edit it while the simulator runs. See ostrel-sim(1) for every key.\n"
           "device=mg\n"
           "\n# Faults: card=0 no card (the status query answers R); status=N other than 1 every\n"
           "# command is refused with NAK; silent=1 the encoder answers nothing.\n"
           "card=1\nstatus=1\nsilent=0\n"
           "\n# The card's data (at most 57 bytes; \\xHH for any byte, \\\\ for a backslash).\n"
           "track=\n";
}

Reply MagEncoder::respond(const Bytes& request, StateFile& state) {
    const Faults faults = readFaults(state);
    if (faults.silent)
        return Reply{{}, "silent"};
    // Any two-byte request starting with ENQ is a poll; its second byte is not checked.
    if (request.size() == 2 && request[0] == kEnq) {
        if (!hasPending_)
            return Reply{Answer{chunk(kNakCr)}, "poll with no command: NAK"};
        // Cleared before answering, so a second poll without a new command gets NAK.
        hasPending_ = false;
        return Reply{Answer{chunk(concat({bytes({kStx, 'P'}), pending_, bytes({kCr})}))},
                     "poll: P" + printable(pending_)};
    }
    if (request.empty() || request[0] != kStx)
        return Reply{{}, "not a command: ignored"};
    const std::optional<Bytes> command = mgText(request);
    if (!command)
        return Reply{Answer{chunk(kNakCr)}, "BCC wrong: NAK"};
    const std::string name = printable(*command);
    // Checked after the BCC, so a garbled frame is still reported as such under a status fault.
    if (faults.status != 1)
        return Reply{Answer{chunk(kNakCr)},
                     name + ": refused (status " + std::to_string(faults.status) + "), NAK"};
    const std::string_view cmd(reinterpret_cast<const char*>(command->data()), command->size());
    // Every answer text starts with the command's first three characters and a '0'.
    Bytes answer = command->size() >= 3 ? Bytes(command->begin(), command->begin() + 3) : Bytes{};
    answer.push_back('0');
    std::string note = name;
    // Accepted with no data: the answer is the first three characters and '0', as "C200" for C20.
    if (cmd == "C0232403000000" || cmd == "C20" || cmd == "C30") {
    } else if (cmd == "C10") {
        // Offset 7 of the answer frame: 'R' while there is no card to work on.
        answer.push_back('0');
        // The pending text becomes "C1000" with a card and "C100R" without, the R landing at
        // offset 7 of the poll frame.
        answer.push_back(faults.card ? '0' : 'R');
        note += faults.card ? ": ready" : ": no card (R)";
    } else if (cmd == "C63") {
        Bytes track = state.textBytes("track", {});
        // Whatever the state file holds, no more than kEncoderTrackMax bytes are answered.
        if (track.size() > kEncoderTrackMax)
            track.resize(kEncoderTrackMax);
        answer.insert(answer.end(), track.begin(), track.end());
        note += ": " + printable(track);
    } else if (cmd.substr(0, 3) == "C73") {
        const Bytes track(command->begin() + 3, command->end());
        // Without a card the write is still acknowledged, but the track stays as it was.
        if (faults.card)
            state.setText("track", track);
        note = "C73: write " + printable(track) + (faults.card ? "" : " (no card: not written)");
    } else {
        return Reply{Answer{chunk(kNakCr)}, name + ": unknown command, NAK"};
    }
    pending_ = answer;
    hasPending_ = true;
    return Reply{Answer{chunk(kAckCr)}, note};
}

} // namespace ostrel_sim
