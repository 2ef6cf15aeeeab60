#include "simulator.h"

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
            throw std::runtime_error("cannot create the state file " + path);
        return;
    }
    if (!state_.load())
        throw std::runtime_error("cannot read the state file " + path);
    const auto device = state_.get("device");
    if (device && *device != model_->name())
        throw std::runtime_error("the state file " + path + " belongs to device " + *device +
                                 ", not " + std::string(model_->name()));
    if (::access(path.c_str(), W_OK) != 0)
        throw std::runtime_error("cannot write the state file " + path);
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
    }
    // Malformed values come up as they are used, so one version of the file may show more
    // of them with every request.
    for (const std::string& p : state_.problems()) {
        if (warned_.insert(p).second)
            warn(p);
    }
}

Answer Simulator::respond(const Bytes& request) {
    if (!state_.load()) {
        warn("the state file " + state_.path() + " is gone: a blank card from now on");
        state_.parse(model_->blankState());
        state_.markChanged();
    }
    Reply reply = model_->respond(request, state_);
    reportProblems();
    if (!state_.save())
        warn("cannot write the state file " + state_.path() + ": the change is lost");
    if (trace_ != nullptr)
        *trace_ << model_->name() << ": " << hex(request) << "  " << reply.note << std::endl;
    return std::move(reply.answer);
}

} // namespace ostrel_sim
