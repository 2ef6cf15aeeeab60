/*
 * Keeps the one process-wide flag for a stalled record store. While the store answers, Enter lets
 * every issue through; while it is stalled, only the holder of Asking_ gets through. Answered and
 * TimedOut log only when the flag changes.
 */
#include "StoreStallUnit.h"

#include "shell/LogFileUnit.h"

std::optional<std::unique_lock<std::mutex>> TStoreStall::Enter() {
    if (!Stalled_.load())
        return std::unique_lock<std::mutex>();
    std::unique_lock asking(Asking_, std::try_to_lock);
    if (!asking.owns_lock())
        return std::nullopt;
    return asking;
}

void TStoreStall::Answered() {
    if (Stalled_.exchange(false))
        WriteLog("记录库已恢复应答，发卡照常进行");
}

void TStoreStall::TimedOut() {
    if (!Stalled_.exchange(true))
        WriteLog("记录库未按时应答：在它再次应答之前，发卡请求不写卡、立即失败");
}

TStoreStall& RecordStoreStall() {
    static TStoreStall stall;
    return stall;
}
