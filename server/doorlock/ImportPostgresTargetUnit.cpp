/*
 * Stages imported rooms and records in a PostgreSQL store inside one transaction that the
 * constructor opens. AddRoom and AddRecord stream rows in COPY text form into two temporary
 * tables, switching COPY when the caller changes table and flushing the buffer once it passes
 * 65536 bytes. Merge ends any COPY, groups the staged rows, locks t_room and t_issuecardrecord,
 * raises or adds rooms, inserts only the record copies not already present, and commits. Without a
 * committed Merge the destructor abandons any open COPY and rolls back, so nothing staged reaches
 * the two tables.
 */
#include "ImportPostgresTargetUnit.h"

#include "doorlock/DoorlockRecordManagerUnit.h"
#include "doorlock/PostgresSessionUnit.h"

#include <libpq-fe.h>

#include <optional>

namespace {

// Built once, this one column list is used for the temp table, the COPY list and the insert, so
// all three share its order.
const std::string RecordColumns = JoinRecordColumns(LowerCaseName);
// " and" each column of t equal to g's, NULLs equal.
const std::string SameRecord = [] {
    std::string text;
    for (const TRecordColumn& column : IssueCardRecordColumns) {
        const std::string name = LowerCaseName(column);
        text += " and t." + name + " is not distinct from g." + name;
    }
    return text;
}();

using TField = std::optional<std::string>;

// An absent time becomes a NULL field; a present one is sent as Format's text.
TField Time(const std::optional<TDateTime>& time) {
    return time ? TField(time->Format()) : std::nullopt;
}

// COPY's text form: tab between fields, \N for NULL, backslash escapes. libpq sends the bytes
// but has no encoder for them.
void AppendCopyRow(std::string& out, std::initializer_list<TField> row) {
    bool first = true;
    for (const TField& field : row) {
        if (!first)
            out += '\t';
        first = false;
        if (!field) {
            out += "\\N";
            continue;
        }
        for (const char c : *field) {
            switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
            }
        }
    }
    out += '\n';
}

} // namespace

TImportPostgresTarget::TImportPostgresTarget(const TDatabaseUrl& url)
    : Display_(url.Display), Session_(std::make_unique<TPgSession>(url.ConnInfo)) {
    Session_->RemoveTimeouts();
    Session_->EnsureTables();
    // "begin" is in the same script, so the two temp tables belong to the open transaction and
    // drop at its end; import_record takes its column types from t_issuecardrecord through the
    // empty select.
    Session_->ExecScript(
        std::string("begin;"
                    " create temp table import_room(roomno text,"
                    " lastcheckintime timestamp(0) without time zone) on commit drop;"
                    " create temp table import_record on commit drop as select ") +
        RecordColumns + " from t_issuecardrecord limit 0");
}

TImportPostgresTarget::~TImportPostgresTarget() {
    // A COPY still running must be ended before the rollback; a non-null message makes libpq fail
    // the COPY rather than finish it.
    if (!Committed_) {
        if (Copy_ != TCopy::None)
            PQputCopyEnd(Session_->Connection(), "import abandoned");
        Session_->RollbackQuietly();
    }
}

void TImportPostgresTarget::StartCopy(TCopy table) {
    // Further rows for the same table keep the running COPY; switching tables ends the previous
    // COPY first, as one connection runs one COPY at a time.
    if (Copy_ == table)
        return;
    EndCopy();
    PGconn* conn = Session_->Connection();
    const std::string sql = table == TCopy::Rooms
                                ? std::string("copy import_room from stdin")
                                : "copy import_record(" + RecordColumns + ") from stdin";
    PGresult* started = PQexec(conn, sql.c_str());
    const bool copying = PQresultStatus(started) == PGRES_COPY_IN;
    // The error text is taken before PQclear frees the result; the connection's error is used when
    // there is no result or it carries no message.
    const std::string why = started && *PQresultErrorMessage(started)
                                ? PQresultErrorMessage(started)
                                : Session_->ConnectionError();
    PQclear(started);
    if (!copying)
        throw TImportError(why);
    Copy_ = table;
}

void TImportPostgresTarget::Send() {
    // PQputCopyData returns 1 when the data was queued; any other value is treated as a lost
    // connection. The buffer is cleared only after a successful send.
    if (!Chunk_.empty() &&
        PQputCopyData(Session_->Connection(), Chunk_.data(), static_cast<int>(Chunk_.size())) != 1)
        throw TImportError(Session_->ConnectionError());
    Chunk_.clear();
}

void TImportPostgresTarget::EndCopy() {
    if (Copy_ == TCopy::None)
        return;
    Send();
    PGconn* conn = Session_->Connection();
    // Copy_ is reset before the end is sent, so a throw below does not make the destructor send a
    // second end.
    Copy_ = TCopy::None;
    if (PQputCopyEnd(conn, nullptr) != 1)
        throw TImportError(Session_->ConnectionError());
    std::string error;
    // Every pending result is drained until null, as libpq needs before the next command; only the
    // first error is kept.
    while (PGresult* result = PQgetResult(conn)) {
        if (PQresultStatus(result) != PGRES_COMMAND_OK && error.empty())
            error = PQresultErrorMessage(result);
        PQclear(result);
    }
    if (!error.empty())
        throw TImportError(error);
}

void TImportPostgresTarget::AddRoom(const TImportRoom& room) {
    StartCopy(TCopy::Rooms);
    AppendCopyRow(Chunk_, {room.RoomNo, Time(room.LastCheckInTime)});
    if (Chunk_.size() > 65536)
        Send();
}

void TImportPostgresTarget::AddRecord(const TImportRecord& r) {
    StartCopy(TCopy::Records);
    const auto number = [](const std::optional<int>& value) {
        return value ? TField(std::to_string(*value)) : std::nullopt;
    };
    AppendCopyRow(Chunk_, {r.RegisterId, r.CardNo, r.RoomNo, number(r.CardType),
                           Time(r.LastCheckInTime), Time(r.CheckInTime), Time(r.CheckOutTime),
                           r.IsCopy ? TField(*r.IsCopy ? "true" : "false") : std::nullopt,
                           r.GuestName, Time(r.OpratingTime)});
    if (Chunk_.size() > 65536)
        Send();
}

TImportCounts TImportPostgresTarget::Merge(const std::function<void()>& locked) {
    // Ends the record or room COPY still open, so every staged row is in its table before
    // grouping.
    EndCopy();
    TPgSession& session = *Session_;
    TImportCounts counts;
    // Grouped before the tables are taken. Equal records are then found by a hash join on
    // OpratingTime (no time joins as -infinity) and compared on every other column with NULLs
    // equal, as the comparison must have them.
    session.ExecScript("create temp table import_room_group on commit drop as"
                       " select roomno, max(lastcheckintime) lastcheckintime, count(*) n"
                       " from import_room group by roomno;"
                       "create temp table import_group on commit drop as select " +
                       RecordColumns +
                       ", count(*) incoming,"
                       " coalesce(opratingtime, '-infinity') k, row_number() over () id"
                       " from import_record group by " +
                       RecordColumns + ";analyze import_room_group; analyze import_group");
    // Counts room numbers that came more than once in the import.
    counts.RoomsRepeated =
        std::stol(session.Exec("select count(*) from import_room_group where n > 1").Text(0, 0));
    const long rooms = std::stol(session.Exec("select count(*) from import_room_group").Text(0, 0));

    // From here desks' issues wait: they need write access to both tables.
    session.ExecScript("lock table t_room, t_issuecardrecord in share row exclusive mode");
    if (locked)
        locked();
    // Only raises a room's last check-in time, never lowers or clears it; e.g. 2024-01-05 in the
    // table against 2024-01-03 imported leaves the row as it is.
    counts.RoomsUpdated =
        session
            .Exec("update t_room t set lastcheckintime = g.lastcheckintime"
                  " from import_room_group g"
                  " where t.roomno = g.roomno and g.lastcheckintime is not null"
                  " and (t.lastcheckintime is null or t.lastcheckintime < g.lastcheckintime)")
            .Affected();
    counts.RoomsAdded = session
                            .Exec("insert into t_room(roomno, lastcheckintime)"
                                  " select roomno, lastcheckintime from import_room_group g"
                                  " where not exists (select 1 from t_room t"
                                  " where t.roomno = g.roomno)")
                            .Affected();
    // Example: 10 room groups with 3 added and 2 updated give 5 kept.
    counts.RoomsKept = rooms - counts.RoomsAdded - counts.RoomsUpdated;
    // For each group, `present` counts how many existing rows equal it.
    session.Exec("create temp table import_present on commit drop as"
                 " select g.id, count(*) present from import_group g join t_issuecardrecord t"
                 " on coalesce(t.opratingtime, '-infinity') = g.k" +
                 SameRecord + " group by g.id");
    session.Exec("create temp table import_todo on commit drop as select g.*,"
                 " coalesce(p.present, 0) present from import_group g"
                 " left join import_present p using (id)");
    // Example: a group coming 3 times with 1 already stored adds 2 and counts 1 present; one
    // coming once with 4 stored adds 0 and counts 1. Running the same import twice therefore adds
    // nothing the second time.
    const TPgResult sums =
        session.Exec("select coalesce(sum(greatest(incoming - present, 0)), 0),"
                     " coalesce(sum(least(incoming, present)), 0) from import_todo");
    counts.RecordsAdded = std::stol(sums.Text(0, 0));
    counts.RecordsPresent = std::stol(sums.Text(0, 1));
    // generate_series repeats each group's row incoming - present times, in order of operating
    // time, then check-in time.
    session.Exec("insert into t_issuecardrecord(" + RecordColumns + ") select " + RecordColumns +
                 " from import_todo, generate_series(1, incoming - present)"
                 " where incoming > present order by opratingtime, checkintime");
    // A commit that does not answer COMMIT, such as one answering ROLLBACK after a failed
    // statement, stored nothing.
    if (session.ExecScript("commit").Command() != "COMMIT")
        throw TImportError("the transaction was rolled back");
    // Set only after the commit succeeds, so the destructor then skips the rollback.
    Committed_ = true;
    return counts;
}
