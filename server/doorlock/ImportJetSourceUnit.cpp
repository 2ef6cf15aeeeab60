/*
 * Reads the tables of a Jet 4 database file as an import source, turning each cell into a
 * TImportValue. The constructor refuses the file when a .ldb lock file lies beside it, then opens
 * it and keeps the database for the object's life. ReadRows resolves the requested column names
 * case-insensitively to positions once, then streams rows through the reader's callback, filling
 * one reused vector in the requested order and passing it with the row's ordinal to onRow. Missing
 * tables or columns and reader failures become TImportError naming the file.
 */
#include "ImportJetSourceUnit.h"

#include "jet/JetDatabaseUnit.h"
#include "platform/PathTextUnit.h"

#include <filesystem>
#include <optional>

namespace {

// Folds case byte by byte with tolower, so only ASCII letters match across case; multibyte UTF-8
// letters must match exactly. The unsigned char cast keeps negative chars out of tolower.
bool SameNameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The lock file Jet keeps beside a database while a program has it open: the same name with
// .ldb, in either case.
std::optional<std::filesystem::path> LockFileBeside(const std::filesystem::path& path) {
    // The folder is listed rather than one name tested, because the lock file's stem and extension
    // may differ in case from the database's; a folder that cannot be listed stops the loop
    // through `error` and counts as no lock file.
    const std::filesystem::path stem = path.stem();
    std::error_code error;
    // A bare file name is looked for in the current directory.
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::path name = it->path().filename();
        if (SameNameNoCase(PathUtf8(name.extension()), ".ldb") &&
            SameNameNoCase(PathUtf8(name.stem()), PathUtf8(stem)))
            return it->path();
    }
    return std::nullopt;
}

// Currency and decimal cells stay text to keep their exact digits; a boolean becomes the Integer 1
// or 0 with Kind Boolean; for binary cells only the kind is kept. A cell holding none of the
// listed alternatives leaves the default value with only TypeName set.
TImportValue Value(const JetColumn& column, const JetValue& cell) {
    TImportValue value;
    value.TypeName = std::string(JetColumnTypeName(column.type));
    using TKind = TImportValue::TKind;
    if (const auto* flag = std::get_if<bool>(&cell)) {
        value.Kind = TKind::Boolean;
        value.Integer = *flag ? 1 : 0;
    } else if (const auto* integer = std::get_if<std::int64_t>(&cell)) {
        value.Kind = TKind::Integer;
        value.Integer = *integer;
    } else if (const auto* real = std::get_if<double>(&cell)) {
        value.Kind = TKind::Real;
        value.Real = *real;
    } else if (const auto* currency = std::get_if<JetCurrency>(&cell)) {
        value.Kind = TKind::Exact;
        value.Text = currency->Text();
    } else if (const auto* decimal = std::get_if<JetDecimal>(&cell)) {
        value.Kind = TKind::Exact;
        value.Text = decimal->text;
    } else if (const auto* time = std::get_if<JetDateTime>(&cell)) {
        value.Kind = TKind::Time;
        value.TimeInRange = time->inRange;
        value.Text = time->Text();
    } else if (const auto* text = std::get_if<std::string>(&cell)) {
        value.Kind = TKind::Text;
        value.Text = *text;
    } else if (std::holds_alternative<JetBinary>(cell)) {
        value.Kind = TKind::Binary;
    }
    return value;
}

} // namespace

TImportJetSource::TImportJetSource(const std::string& path) : Path_(path) {
    if (const auto lock = LockFileBeside(Utf8Path(path)))
        throw TImportError(
            PathUtf8(lock->filename()) + " lies beside " + path +
            ": the old program (or Access) still has the file open. Close it and run the import"
            " again; a lock file left behind by a program that ended abruptly may be deleted"
            " once no program has the file open");
    std::string error;
    Db_ = JetDatabase::Open(Utf8Path(path), error);
    if (!Db_)
        throw TImportError(path + ": " + error);
}

TImportJetSource::~TImportJetSource() = default;

int64_t TImportJetSource::RowCount(const std::string& table) {
    const JetTable* found = Db_->FindTable(table);
    // -1 marks an unknown table, apart from an empty table's 0.
    return found ? found->rowCount : -1;
}

void TImportJetSource::ReadRows(
    const std::string& table, const std::vector<std::string>& columns,
    const std::function<void(int64_t row, const std::vector<TImportValue>& values)>& onRow) {
    const JetTable* found = Db_->FindTable(table);
    if (!found)
        throw TImportError(Path_ + " has no table " + table);
    std::vector<size_t> positions;
    for (const std::string& name : columns) {
        size_t at = 0;
        // Linear search where the first case-insensitive match wins; a name requested twice maps
        // to the same position.
        while (at < found->columns.size() && !SameNameNoCase(found->columns[at].name, name))
            ++at;
        if (at == found->columns.size())
            throw TImportError(Path_ + ": table " + table + " has no column " + name);
        positions.push_back(at);
    }
    // One vector is overwritten for every row, so onRow must copy whatever it keeps past its call.
    std::vector<TImportValue> values(columns.size());
    std::string error;
    const bool read = Db_->ReadRows(
        *found,
        [&](const JetRow& row) {
            for (size_t i = 0; i < positions.size(); ++i)
                values[i] = positions[i] < row.values.size()
                                ? Value(found->columns[positions[i]], row.values[positions[i]])
                                : TImportValue();
            onRow(row.ordinal, values);
            return true;
        },
        error);
    if (!read)
        throw TImportError(Path_ + ": " + table + ": " + error);
}
