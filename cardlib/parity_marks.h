// Reading a line whose driver marks bytes received with a parity or framing error (termios
// PARMRK): such a byte arrives as FF 00 x, a break as FF 00 00, and a data byte FF doubled.
// The marks are undone here, so that a damaged byte is reported as a failed read, never
// handed out as data.
#pragma once

#include <cstdint>

namespace ostrel {

class ParityMarks {
public:
    enum class Step {
        Byte,   // out holds a received data byte
        Failed, // a byte was damaged on the line
        More,   // part of a mark; read the next byte
    };

    Step take(uint8_t in, uint8_t& out) {
        switch (state_) {
        case State::Plain:
            if (in != 0xFF) {
                out = in;
                return Step::Byte;
            }
            state_ = State::AfterFF;
            return Step::More;
        case State::AfterFF:
            if (in == 0xFF) {
                state_ = State::Plain;
                out = in;
                return Step::Byte;
            }
            if (in == 0x00) {
                state_ = State::Marked;
                return Step::More;
            }
            // A lone FF cannot come from the driver; the line is not what it seems.
            state_ = State::Plain;
            return Step::Failed;
        case State::Marked:
            // in is the damaged byte itself.
            state_ = State::Plain;
            return Step::Failed;
        }
        return Step::Failed;
    }

    // Forgets a mark begun before input was thrown away.
    void reset() { state_ = State::Plain; }

private:
    enum class State { Plain, AfterFF, Marked };
    State state_ = State::Plain;
};

} // namespace ostrel
