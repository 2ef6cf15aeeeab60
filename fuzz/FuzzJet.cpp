// A Client.mdb as a damaged disk or a hostile sender may hand it over: through the Jet 4
// reader's checks of page 0, the catalog, every table's definition and every row, Memo and OLE
// values included. Each value is turned to text as the import does, so a bad date or decimal is
// caught too. The reader must end with rows or an error: a hang is a finding (-timeout).
#include "JetDatabaseUnit.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

namespace {

// Where the values' sizes go, so that turning them to text is not optimised away.
volatile std::size_t gSink;

struct Touch {
    std::size_t operator()(std::monostate) const { return 0; }
    std::size_t operator()(bool b) const { return b ? 1 : 0; }
    std::size_t operator()(std::int64_t n) const { return static_cast<std::size_t>(n); }
    std::size_t operator()(double d) const { return d > 0 ? 1 : 0; }
    std::size_t operator()(const JetCurrency& c) const { return c.Text().size(); }
    std::size_t operator()(const JetDecimal& d) const { return d.text.size(); }
    std::size_t operator()(const JetDateTime& t) const { return t.Text().size(); }
    std::size_t operator()(const std::string& s) const { return s.size(); }
    std::size_t operator()(const JetBinary& b) const { return b.size(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto database =
        JetDatabase::OpenBytes(std::string(reinterpret_cast<const char*>(data), size), error);
    if (database == nullptr) {
        if (error.empty())
            std::abort(); // a refusal always says why
        return 0;
    }
    std::size_t sum = 0;
    for (const JetTable& table : database->Tables()) {
        std::string rowError;
        const bool read = database->ReadRows(
            table,
            [&](const JetRow& row) {
                if (row.values.size() != table.columns.size())
                    std::abort();
                for (const JetValue& value : row.values)
                    sum += std::visit(Touch{}, value);
                return true;
            },
            rowError);
        if (!read && rowError.empty())
            std::abort();
    }
    gSink = sum;
    return 0;
}
