#include "RequestListenerUnit.h"

#include "LogFileUnit.h"
#include "Utf8Unit.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <system_error>

namespace {

class TSocketConnection final : public TConnection {
public:
    explicit TSocketConnection(TSocket& socket) : Socket_(socket) {}
    void Write(std::string_view bytes) override {
        Tried_ = true;
        Socket_.SendAll(bytes);
        Answered_ = true;
    }
    // Whether an answer went out whole; whether one was attempted at all.
    bool Answered() const { return Answered_; }
    bool Tried() const { return Tried_; }

private:
    TSocket& Socket_;
    bool Answered_ = false;
    bool Tried_ = false;
};

enum class TReadResult { Complete, Closed, TooLong, TimedOut };

// Reads up to the first NUL. Closed covers a client that closes first and the listener shutting
// the socket down.
TReadResult ReadRequest(TSocket& socket, int timeoutSeconds, std::string& request) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    char buffer[4096];
    request.clear();
    for (;;) {
        std::chrono::milliseconds wait(-1);
        if (timeoutSeconds > 0) {
            wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (wait.count() <= 0)
                return TReadResult::TimedOut;
        }
        size_t got = 0;
        const TSocket::TReceive received = socket.Receive(buffer, sizeof buffer, wait, got);
        if (received == TSocket::TReceive::TimedOut)
            return TReadResult::TimedOut;
        if (received == TSocket::TReceive::Closed)
            return TReadResult::Closed;
        if (const void* nul = std::memchr(buffer, 0, got)) {
            const size_t before = static_cast<size_t>(static_cast<const char*>(nul) - buffer);
            if (request.size() + before > TRequestListener::MaxRequestBytes)
                return TReadResult::TooLong;
            request.append(buffer, before);
            return TReadResult::Complete; // what followed the NUL is dropped unread
        }
        if (request.size() + got > TRequestListener::MaxRequestBytes)
            return TReadResult::TooLong;
        request.append(buffer, got);
    }
}

} // namespace

void TConnection::NoteRequest(std::string_view type, std::string_view subject) {
    Note_.Request = ActivityField(type);
    Note_.Subject = ActivityField(subject);
}

void TConnection::NoteOutcome(TActivityOutcome outcome, std::string_view reason) {
    Note_.HasOutcome = true;
    Note_.Outcome = outcome;
    Note_.Reason = ActivityField(reason, 160);
}

TRequestListener::TRequestListener(THandlerFactory factory, TListenerLimits limits,
                                   TListenerAccess access)
    : Factory_(std::move(factory)), Limits_(limits), Access_(std::move(access)) {}

TRequestListener::~TRequestListener() {
    Stop(std::chrono::milliseconds(0));
    WaitForAllConnections();
    {
        std::unique_lock guard(Lock_);
        for (TWaitingWorker* worker : Waiting_)
            worker->Wake.notify_one();
        Idle_.wait(guard, [this] { return Workers_ == 0; });
    }
    JoinFinished();
}

void TRequestListener::JoinFinished() {
    std::vector<TThread> finished;
    {
        std::lock_guard guard(Lock_);
        for (const uint64_t worker : Finished_)
            if (auto entry = Threads_.find(worker); entry != Threads_.end()) {
                finished.push_back(std::move(entry->second));
                Threads_.erase(entry);
            }
        Finished_.clear();
    }
    for (TThread& thread : finished)
        thread.Join();
}

bool TRequestListener::Active() const {
    std::lock_guard guard(Lock_);
    return ListenSocket_ != nullptr;
}

size_t TRequestListener::OpenConnections() const {
    std::lock_guard guard(Lock_);
    return Open_.size();
}

std::string TRequestListener::ListeningLine() const {
    const uint32_t address = Access_.ListenAddress;
    return "监听地址 " + FormatIpv4Address(address) + ":" + std::to_string(Port_) +
           (address == 0 ? "（本机所有地址）" : "");
}

void TRequestListener::Start(int port) {
    if (port < 0 || port > 65535)
        throw std::runtime_error("Invalid port number " + std::to_string(port));
    std::unique_ptr<TListenSocket> listening;
    try {
        listening =
            std::make_unique<TListenSocket>(Access_.ListenAddress, static_cast<uint16_t>(port), 15);
    } catch (const TListenError& error) {
        if (error.Step == TListenError::TStep::Create)
            throw std::runtime_error(std::string("Could not create socket: ") + error.what());
        if (error.Step == TListenError::TStep::Waker)
            throw std::runtime_error(std::string("Could not start the listener: ") + error.what());
        const std::string where = Access_.ListenAddress
                                      ? FormatIpv4Address(Access_.ListenAddress) + " port "
                                      : std::string("port ");
        throw TListenerPortError(
            "Could not bind socket to " + where + std::to_string(port) + ": " + error.what(), port);
    }
    Port_ = listening->Port();
    TListenSocket* accepting = listening.get();
    {
        std::lock_guard guard(Lock_);
        ListenSocket_ = std::move(listening);
        Stopping_ = false;
    }
    // The socket lives until Stop has joined this thread.
    AcceptThread_ = std::thread([this, accepting] { AcceptLoop(*accepting); });
}

void TRequestListener::AcceptLoop(TListenSocket& listening) {
    for (;;) {
        if (listening.Wait() != TListenSocket::TWait::Acceptable)
            return;
        TListenSocket::TAcceptFailure failure = TListenSocket::TAcceptFailure::None;
        std::optional<TAcceptedClient> client = listening.Accept(failure);
        if (!client) {
            // Out of descriptors the pending client stays queued and the socket stays readable:
            // pause instead of spinning until connections end. Any other failure is a client that
            // left before it was accepted.
            if (failure == TListenSocket::TAcceptFailure::OutOfResources)
                listening.PauseUnlessWoken(std::chrono::milliseconds(100));
            continue;
        }
        const uint32_t peerAddress = client->Address;
        if (!Admit(peerAddress))
            continue; // closed with `client`
        JoinFinished();
        client->Socket.SetNoDelay();
        TPlacement placement;
        {
            std::lock_guard guard(Lock_);
            if (Stopping_) {
                client->Socket.Close();
                continue;
            }
            placement = Place(peerAddress);
            // The session is registered under the lock before its thread can finish and look
            // itself up. One that no thread could be started for is closed at once.
            if (placement.Admitted)
                StartSession(NextId_++, std::move(client->Socket), peerAddress);
        }
        if (placement.Evicted)
            ReportTurnedAway(*placement.Evicted);
        if (!placement.Admitted) {
            // Closed once reported, so that the client that sees its connection end finds the
            // reason in the log already.
            ReportTurnedAway(peerAddress, placement.OverShare);
            client->Socket.Close();
        }
    }
}

namespace {

// A client that keeps knocking must not fill the log: one line a minute per address. Answers
// whether `address` is due for one now.
bool ReportDue(std::map<uint32_t, std::chrono::steady_clock::time_point>& logged,
               uint32_t address) {
    constexpr auto Quiet = std::chrono::minutes(1);
    const auto now = std::chrono::steady_clock::now();
    // Bounded, so that a flood from many addresses cannot grow it: past the bound, new
    // addresses go unlogged until a minute has aged the old ones out.
    constexpr size_t MaxRemembered = 4096;
    if (logged.size() >= MaxRemembered && !logged.contains(address)) {
        std::erase_if(logged, [&](const auto& entry) { return now - entry.second >= Quiet; });
        if (logged.size() >= MaxRemembered)
            return false;
    }
    auto [entry, first] = logged.try_emplace(address, now);
    if (!first && now - entry->second < Quiet)
        return false;
    entry->second = now;
    return true;
}

} // namespace

TRequestListener::TPlacement TRequestListener::Place(uint32_t address) {
    const int cap = Limits_.MaxConnections;
    if (cap <= 0)
        return {};
    const auto now = std::chrono::steady_clock::now();
    // Sessions already told to go are leaving and hold no place.
    std::map<uint32_t, int> holding;
    int total = 0;
    for (const auto& [id, session] : Open_)
        if (!session.Evicted) {
            ++holding[session.Address];
            ++total;
        }
    const auto found = holding.find(address);
    const int mine = found == holding.end() ? 0 : found->second;

    // While the cap turns other addresses away, no address holds more than half the places: the
    // places its requests leave go to the others.
    constexpr auto Contention = std::chrono::minutes(1);
    const int share = std::max(1, cap / 2);
    if (mine >= share) {
        for (const std::optional<TTurnedAway>& turned : TurnedAway_)
            if (turned && turned->Address != address) {
                if (now - turned->When < Contention) {
                    NoteTurnedAway(address, now);
                    return {false, true, {}};
                }
                break;
            }
    }
    if (total < cap)
        return {};

    // Full: the address that holds most places gives up its newest connection still waiting
    // for its request (one being served is never cut), as long as it keeps at least as many
    // places as the newcomer's address then holds.
    std::vector<std::pair<int, uint32_t>> crowding;
    for (const auto& [other, places] : holding)
        if (other != address && places > mine + 1)
            crowding.emplace_back(places, other);
    std::sort(crowding.begin(), crowding.end(), std::greater<>());
    for (const auto& [places, other] : crowding) {
        // Sessions are keyed by accept order: the newest comes first from the back.
        for (auto entry = Open_.rbegin(); entry != Open_.rend(); ++entry) {
            TSession& session = entry->second;
            if (session.Address == other && session.Reading && !session.Evicted) {
                Evict(session);
                NoteGaveWay(other, now);
                NoteTurnedAway(other, now);
                return {true, false, other};
            }
        }
    }

    // Full, and no address holds more than its share (many addresses with a place or two each):
    // the connection that has waited longest without a whole request gives way, whoever's it
    // is, once it has had the grace a PMS client needs to send one; a PMS client sends its
    // request as soon as it is connected. An address whose waiting connection gave way to
    // another address lately takes only its own places this way: otherwise each connection cut
    // would come back and cut the next, and a few dozen addresses idling in turn would keep
    // every place younger than the grace.
    constexpr auto IdleGrace = std::chrono::seconds(1);
    const bool gaveWay = GaveWayLately(address, now);
    for (auto& [id, session] : Open_)
        if (session.Reading && !session.Evicted && now - session.Since >= IdleGrace &&
            (!gaveWay || session.Address == address)) {
            Evict(session);
            if (session.Address != address) {
                NoteGaveWay(session.Address, now);
                NoteTurnedAway(session.Address, now);
            }
            return {true, false, session.Address};
        }
    NoteTurnedAway(address, now);
    return {false, false, {}};
}

namespace {

// How long an address whose waiting connection gave way to another address takes no other
// address's place; bounded as the report times are, past which new addresses go unremembered.
constexpr auto GaveWayMemory = std::chrono::minutes(1);
constexpr size_t MaxGaveWayRemembered = 4096;

} // namespace

void TRequestListener::NoteGaveWay(uint32_t address, std::chrono::steady_clock::time_point now) {
    if (GaveWay_.size() >= MaxGaveWayRemembered && !GaveWay_.contains(address)) {
        std::erase_if(GaveWay_,
                      [&](const auto& entry) { return now - entry.second >= GaveWayMemory; });
        if (GaveWay_.size() >= MaxGaveWayRemembered)
            return;
    }
    GaveWay_[address] = now;
}

bool TRequestListener::GaveWayLately(uint32_t address,
                                     std::chrono::steady_clock::time_point now) const {
    const auto found = GaveWay_.find(address);
    return found != GaveWay_.end() && now - found->second < GaveWayMemory;
}

void TRequestListener::NoteTurnedAway(uint32_t address, std::chrono::steady_clock::time_point now) {
    if (TurnedAway_[0] && TurnedAway_[0]->Address == address) {
        TurnedAway_[0]->When = now;
        return;
    }
    TurnedAway_[1] = TurnedAway_[0];
    TurnedAway_[0] = TTurnedAway{address, now};
}

void TRequestListener::ReportTurnedAway(uint32_t address, bool overShare) {
    if (!ReportDue(TurnedAwayLogged_, address))
        return;
    const int cap = Limits_.MaxConnections;
    const std::string reason = overShare ? "holds half of MaxConnections (" +
                                               std::to_string(std::max(1, cap / 2)) + " of " +
                                               std::to_string(cap) + ") while others wait"
                                         : "MaxConnections (" + std::to_string(cap) + ") reached";
    WriteLog("Turned away a connection from " + FormatIpv4Address(address) + ": " + reason);
    TActivity activity;
    activity.Client = FormatIpv4Address(address);
    activity.Outcome = TActivityOutcome::Refused;
    activity.Reason = reason;
    Report(std::move(activity));
}

bool TRequestListener::Admit(uint32_t address) {
    if (Access_.AllowedClients.Allows(address))
        return true;
    if (ReportDue(RefusalLogged_, address)) {
        const std::string reason = "not in AllowedClients";
        WriteLog("Refused a connection from " + FormatIpv4Address(address) + ": " + reason);
        // The list shows what the log shows, so a knocking client cannot push the rows out either.
        TActivity activity;
        activity.Client = FormatIpv4Address(address);
        activity.Outcome = TActivityOutcome::Refused;
        activity.Reason = reason;
        Report(std::move(activity));
    }
    return false;
}

namespace {

// Connection threads run one handler and little else. With the default 8 MB stacks the C
// library could keep only a few for reuse, so most connections mapped a fresh stack and unmapped
// it again (a TLB flush on every core each time); stacks this size are all kept. The handlers
// use a few KB: pugixml parses without recursion and SQLite's deepest path stays far below.
constexpr size_t ConnectionStackBytes = 512 * 1024;

// How long a connection thread waits for its next connection before it ends.
constexpr auto WorkerIdleTime = std::chrono::seconds(10);

} // namespace

bool TRequestListener::StartSession(uint64_t id, TSocket socket, uint32_t address) {
    // Called with Lock_ held, so the session is registered before any thread can finish it.
    TSession session;
    session.Socket = std::move(socket);
    session.Address = address;
    if (Sink_)
        session.Accepted = TDateTime::Now();
    TSocket* const connection = &Open_.emplace(id, std::move(session)).first->second.Socket;
    if (!Waiting_.empty()) {
        TWaitingWorker* worker = Waiting_.back();
        Waiting_.pop_back();
        worker->Id = id;
        worker->Socket = connection;
        worker->Wake.notify_one();
        return true;
    }
    const uint64_t number = NextWorker_++;
    TThread thread = TThread::Start(ConnectionStackBytes, [this, number, id, connection] {
        WorkerLoop(number, id, connection);
    });
    if (!thread.Joinable()) {
        Open_.erase(id);
        return false;
    }
    Threads_.emplace(number, std::move(thread));
    ++Workers_;
    return true;
}

void TRequestListener::WorkerLoop(uint64_t worker, uint64_t id, TSocket* socket) {
    for (;;) {
        Serve(id, *socket);
        std::unique_lock guard(Lock_);
        TWaitingWorker me;
        if (!Stopping_) {
            Waiting_.push_back(&me);
            me.Wake.wait_for(guard, WorkerIdleTime, [&] { return me.Socket || Stopping_; });
        }
        if (!me.Socket) {
            // Nobody handed a connection over: leave the waiting list and end.
            std::erase(Waiting_, &me);
            Finished_.push_back(worker);
            --Workers_;
            Idle_.notify_all();
            return;
        }
        id = me.Id;
        socket = me.Socket;
    }
}

void TRequestListener::Serve(uint64_t id, TSocket& socket) {
    TActivity activity;
    // A connection on which not one byte arrived (a port check, a client that gave up at once)
    // is no request and is not reported.
    bool report = true;
    TSocketConnection connection(socket);
    try {
        std::unique_ptr<TMessageHandler> handler = Factory_();
        std::string request;
        const TReadResult result = handler
                                       ? ReadRequest(socket, Limits_.ReadTimeoutSeconds, request)
                                       : TReadResult::Closed;
        bool read = result == TReadResult::Complete;
        bool evicted = false;
        {
            std::lock_guard guard(Lock_);
            TSession& session = Open_.at(id);
            session.Reading = false;
            // Given away to a newcomer while its last bytes came in: its socket is shut, and a
            // card written now could never be answered.
            evicted = session.Evicted;
            if (evicted)
                read = false;
        }
        if (read) {
            connection.NoteReceived(request);
            handler->HandleMessage(connection, DecodeRequestText(request));
        } else if (evicted || (request.empty() && result != TReadResult::Complete)) {
            // The accept thread has reported the place it gave away.
            report = false;
        } else {
            activity.Reason = result == TReadResult::TooLong    ? "请求过长"
                              : result == TReadResult::TimedOut ? "请求超时"
                                                                : "请求不完整";
        }
        // The handler goes before the connection closes, in every case.
    } catch (const std::exception& error) {
        // A failed request ends its connection without an answer; the handler has logged what
        // it could.
        activity.Reason = ActivityField(error.what(), 160);
    } catch (...) {
        activity.Reason = "处理失败";
    }
    // What the client sent beyond its request is taken, so that closing sends FIN rather than a
    // reset that could destroy the answer still on its way to the client.
    socket.DiscardPending();
    // Reported before the close, so that the rows of one client's requests, one after the
    // other, come in the order it sent them.
    if (report && Sink_) {
        {
            std::lock_guard guard(Lock_);
            const TSession& session = Open_.at(id);
            activity.Client = FormatIpv4Address(session.Address);
            activity.Time = session.Accepted;
            activity.DurationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - session.Since)
                                      .count();
        }
        const TActivityNote& note = connection.Noted();
        if (!note.Request.empty())
            activity.Request = note.Request;
        if (!note.Subject.empty())
            activity.Subject = note.Subject;
        if (connection.Answered()) {
            activity.Outcome = note.HasOutcome ? note.Outcome : TActivityOutcome::Succeeded;
            activity.Reason = note.Reason;
        } else {
            activity.Outcome = TActivityOutcome::NoAnswer;
            if (activity.Reason.empty())
                activity.Reason = connection.Tried() ? "客户端已断开" : note.Reason;
        }
        Report(std::move(activity));
    }
    std::lock_guard guard(Lock_);
    Open_.erase(id); // closes the socket
    if (Open_.empty())
        Idle_.notify_all();
}

void TRequestListener::Report(TActivity activity) const {
    if (!Sink_)
        return;
    if (activity.Time.IsZero())
        activity.Time = TDateTime::Now();
    try {
        Sink_->Report(activity);
    } catch (...) {
        // Showing a request must never be what ends its thread or the accept loop.
    }
}

void TRequestListener::Evict(TSession& session) {
    session.Socket.Shutdown();
    session.Evicted = true;
}

bool TRequestListener::Stop(std::chrono::milliseconds wait) {
    std::unique_lock guard(Lock_);
    if (ListenSocket_) {
        Stopping_ = true;
        ListenSocket_->Wake();
        guard.unlock();
        AcceptThread_.join();
        guard.lock();
        ListenSocket_.reset();
    }
    Stopping_ = true;
    for (auto& [id, session] : Open_)
        session.Socket.Shutdown();
    for (TWaitingWorker* worker : Waiting_)
        worker->Wake.notify_one(); // waiting threads end
    const bool idle = Idle_.wait_for(guard, wait, [this] { return Open_.empty(); });
    guard.unlock();
    JoinFinished();
    return idle;
}

void TRequestListener::WaitForAllConnections() {
    std::unique_lock guard(Lock_);
    Idle_.wait(guard, [this] { return Open_.empty(); });
}
