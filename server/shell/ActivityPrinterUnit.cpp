#include "ActivityPrinterUnit.h"

void TActivityPrinter::Report(const TActivity& activity) {
    const std::string line = ActivityLine(activity) + "\n";
    std::lock_guard guard(Lock_);
    Out_ << line << std::flush;
}
