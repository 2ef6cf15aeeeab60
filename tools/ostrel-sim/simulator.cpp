#include "simulator.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel_sim {

Simulator::Simulator(std::unique_ptr<DeviceModel> model, std::string statePath, std::ostream* trace)
    : model_(std::move(model)), state_(std::move(statePath)), trace_(trace) {}

void Simulator::warn(const std::string& message) {
    if (trace_ != nullptr)
        *trace_ << "ostrel-sim: " << message << std::endl;
}

void Simulator::prepare() {
    const std::string& path = state_.path();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        state_.parse(model_->blankState());
        state_.markChanged();
        if (!state_.save())
            throw std::runtime_error("cannot create the state file " + path + ": " +
                                     state_.saveError());
        return;
    }
    if (!state_.load())
        throw std::runtime_error("cannot read the state file " + path);
    const auto device = state_.get("device");
    if (device && *device != model_->name())
        throw std::runtime_error("the state file " + path + " belongs to device " + *device +
                                 ", not " + std::string(model_->name()));
    if (::access(path.c_str(), W_OK) != 0)
        throw std::runtime_error("cannot write the state file " + path + ": " +
                                 std::strerror(errno));
    reportProblems();
}

void Simulator::reportProblems() {
    const std::string text = state_.text();
    if (text != warnedText_) {
        warnedText_ = text;
        warned_.clear();
        for (const std::string& key : state_.keys()) {
            if (!model_->knowsKey(key))
                warn(state_.path() + ": unknown key " + key + " is ignored");
        }
        const auto device = state_.get("device");
        if (device && *device != model_->name())
            warn(state_.path() + ": device " + *device + " is not this simulator's " +
                 std::string(model_->name()) + "; the keys are read as " +
                 std::string(model_->name()) + " keys");
    }
    // Malformed values come up as they are used, so one version of the file may show more
    // of them with every request.
    for (const std::string& p : state_.problems()) {
        if (warned_.insert(p).second)
            warn(p);
    }
}

Answer Simulator::respond(const Bytes& request) {
    auto trace = [&](const std::string& note) {
        if (trace_ != nullptr)
            *trace_ << model_->name() << ": " << hex(request) << "  " << note << std::endl;
    };
    struct stat st {};
    if (::stat(state_.path().c_str(), &st) != 0 && errno == ENOENT) {
        warn("the state file " + state_.path() + " is gone: a blank card from now on");
        state_.parse(model_->blankState());
        state_.markChanged();
    } else if (!state_.load()) {
        // Whatever the file holds stays as it is.
        warn("cannot read the state file " + state_.path());
        trace("no answer");
        return {};
    }
    Reply reply = model_->respond(request, state_);
    reportProblems();
    if (!state_.save()) {
        // The card would not hold what the host is told it holds.
        warn("cannot write the state file " + state_.path() + ": " + state_.saveError());
        trace(reply.note + "; not kept, so no answer");
        return {};
    }
    trace(reply.note);
    return std::move(reply.answer);
}

} // namespace ostrel_sim
