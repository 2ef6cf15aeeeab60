#pragma once

#include "ActivityUnit.h"
#include "AddressFilterUnit.h"
#include "platform/SocketUnit.h"
#include "platform/ThreadUnit.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The listener could not take its port (or address); what() names it with the system's reason.
class TListenerPortError : public std::runtime_error {
public:
    TListenerPortError(const std::string& message, int port)
        : std::runtime_error(message), Port(port) {}
    int Port;
};

// One accepted client as a handler sees it.
class TConnection {
public:
    virtual ~TConnection() = default;
    // Writes every byte or throws std::system_error; handlers' SendResponse swallow that.
    virtual void Write(std::string_view bytes) = 0;

    // For the operator's activity list: the request's type and what it is about (rooms as
    // building-floor-room, member cards by number, never a guest's name). Noted as soon as the
    // request is read, so that it stands even when the handler fails afterwards.
    void NoteRequest(std::string_view type, std::string_view subject = {});
    // How the request went. Without an answer on the wire the list shows 无应答 all the same.
    void NoteOutcome(TActivityOutcome outcome, std::string_view reason = {});
    const TActivityNote& Noted() const { return Note_; }

    // The request's bytes as the listener read them. A request that is not valid UTF-8 reaches
    // the handler as empty text, yet its log entry shows what came (escaped, as the log writes
    // every byte that is not UTF-8).
    void NoteReceived(std::string_view bytes) {
        Received_ = bytes;
        HasReceived_ = true;
    }
    // What the handler logs as the request `text` it was given: the bytes as read once the
    // listener noted them, otherwise the text.
    std::string_view LoggedRequest(std::string_view text) const {
        return HasReceived_ ? std::string_view(Received_) : text;
    }

private:
    TActivityNote Note_;
    std::string Received_;
    bool HasReceived_ = false;
};

// The contract of the three interface handlers: one object per connection, one request each.
class TMessageHandler {
public:
    virtual ~TMessageHandler() = default;
    // text is the decoded request: valid UTF-8, or empty when the bytes were not (the handler
    // logs connection.LoggedRequest(text), which shows them).
    virtual void HandleMessage(TConnection& connection, const std::string& text) = 0;
};

using THandlerFactory = std::function<std::unique_ptr<TMessageHandler>()>;

struct TListenerLimits {
    // A request must arrive whole within this time; 0 or less waits for ever.
    int ReadTimeoutSeconds = 30;
    // Connections open at once; 0 or less means no cap. The places are shared out by client
    // address (TRequestListener::Place).
    int MaxConnections = 64;
};

// Where the listener binds and whom it serves.
struct TListenerAccess {
    // The local IPv4 address to bind to (host byte order); 0 binds to every address.
    uint32_t ListenAddress = 0;
    // A client outside this filter is closed right after accept: nothing is read from it and it
    // holds no connection place.
    TAddressFilter AllowedClients;
};

// The TCP listener: one IPv4 socket, one thread per connection, one
// NUL-terminated request per connection, the connection closed after its handler has run.
// Plain sockets of the platform layer rather than Asio: each connection thread blocks in its own
// read with a deadline and is woken by a shutdown at stop, which is all this protocol needs.
class TRequestListener {
public:
    static constexpr size_t MaxRequestBytes = 16384;

    TRequestListener(THandlerFactory factory, TListenerLimits limits = {},
                     TListenerAccess access = {});
    // Stops the listener and waits, without a bound, until every connection thread has ended:
    // what the handlers use may be freed once the listener is gone.
    ~TRequestListener();

    TRequestListener(const TRequestListener&) = delete;
    TRequestListener& operator=(const TRequestListener&) = delete;

    // Binds and listens; throws std::runtime_error with a text for the operator on failure.
    // Port 0 picks a free port (tests); Port() tells which.
    void Start(int port);
    // Closes the listening socket and every open connection, then waits up to `wait` for the
    // connection threads. Answers false when some are still running after that.
    bool Stop(std::chrono::milliseconds wait = std::chrono::milliseconds(5000));

    // Where each connection is reported once it has ended, and each refused client; null reports
    // nothing. Set before Start; the sink must outlive the listener.
    void SetActivitySink(TActivitySink* sink) { Sink_ = sink; }

    bool Active() const;
    uint16_t Port() const { return Port_; }
    // For the operator, after the start line: the address and port the listener took
    // ("监听地址 0.0.0.0:8886（本机所有地址）"). Valid once Start has succeeded.
    std::string ListeningLine() const;
    size_t OpenConnections() const;

private:
    void AcceptLoop(TListenSocket& listening);
    // Whether a client at `address` (host byte order) may be served; a refusal is logged at
    // most once a minute per address. Runs on the accept thread only.
    bool Admit(uint32_t address);
    // Whether a newcomer from `address` gets a connection place; Lock_ held. With the cap full it
    // may take the place of another connection (Evicted names whose). See the README's
    // "Connection places".
    struct TPlacement {
        bool Admitted = true;
        // The newcomer was turned away because its address holds its share already, not
        // because every place is taken.
        bool OverShare = false;
        std::optional<uint32_t> Evicted; // the address whose waiting connection gave way
    };
    TPlacement Place(uint32_t address);
    // Logs and lists that the cap turned a connection from `address` away, at most once a
    // minute per address. Runs on the accept thread only, without Lock_.
    void ReportTurnedAway(uint32_t address, bool overShare = false);
    // Hands a new connection to a waiting connection thread, or starts one; false when no
    // thread could be had for it.
    bool StartSession(uint64_t id, TSocket socket, uint32_t address);
    void WorkerLoop(uint64_t worker, uint64_t id, TSocket* socket);
    void Serve(uint64_t id, TSocket& socket);
    void Report(TActivity activity) const;
    void WaitForAllConnections();
    void JoinFinished();

    struct TSession {
        // Closed when the session leaves Open_; its thread uses it outside Lock_ meanwhile, and
        // others only shut it down.
        TSocket Socket;
        // Until the request has arrived whole; such a session may give way to a newcomer.
        bool Reading = true;
        bool Evicted = false;
        std::chrono::steady_clock::time_point Since = std::chrono::steady_clock::now();
        uint32_t Address = 0; // the client's, host byte order
        TDateTime Accepted;   // local time, kept only when there is a sink to report to
    };
    // Shuts the session down; its thread sees that at once, closes the socket and leaves, and
    // its place counts as free from now.
    static void Evict(TSession& session);

    THandlerFactory Factory_;
    TListenerLimits Limits_;
    TListenerAccess Access_;
    TActivitySink* Sink_ = nullptr;
    // When each refused address was last logged, and each address the cap turned away; touched
    // by the accept thread alone.
    std::map<uint32_t, std::chrono::steady_clock::time_point> RefusalLogged_;
    std::map<uint32_t, std::chrono::steady_clock::time_point> TurnedAwayLogged_;
    // The two addresses the cap turned away last, the latest first, with when: enough to tell
    // whether an address other than a given one was turned away lately. Under Lock_.
    struct TTurnedAway {
        uint32_t Address = 0;
        std::chrono::steady_clock::time_point When;
    };
    std::optional<TTurnedAway> TurnedAway_[2];
    void NoteTurnedAway(uint32_t address, std::chrono::steady_clock::time_point now);
    // When a waiting connection of each address last gave way to another address's newcomer.
    // Under Lock_.
    std::map<uint32_t, std::chrono::steady_clock::time_point> GaveWay_;
    void NoteGaveWay(uint32_t address, std::chrono::steady_clock::time_point now);
    bool GaveWayLately(uint32_t address, std::chrono::steady_clock::time_point now) const;
    uint16_t Port_ = 0;
    std::unique_ptr<TListenSocket> ListenSocket_; // set while active; replaced under Lock_
    std::thread AcceptThread_;

    mutable std::mutex Lock_;
    std::condition_variable Idle_;      // Open_ became empty, or a thread ended
    std::map<uint64_t, TSession> Open_; // connections being served
    // Each connection has a thread of its own for as long as it is served; a thread that has
    // finished one waits a while for the next instead of ending, since starting a thread costs
    // more than serving a request. A new connection goes to the thread that waited least.
    struct TWaitingWorker {
        std::condition_variable Wake;
        uint64_t Id = 0;
        TSocket* Socket = nullptr; // the connection handed over (its session's), or null
    };
    std::vector<TWaitingWorker*> Waiting_;
    size_t Workers_ = 0;
    std::map<uint64_t, TThread> Threads_; // the connection threads, by number
    std::vector<uint64_t> Finished_;      // threads that have ended but are not joined yet
    uint64_t NextWorker_ = 0;
    uint64_t NextId_ = 0;
    bool Stopping_ = false;
};
