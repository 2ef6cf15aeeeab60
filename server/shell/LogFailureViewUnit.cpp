#include "LogFailureViewUnit.h"

TLogFailureView::TLook TLogFailureView::Look(const TLogFile& log) {
    const TLogFile::TFailure failure = log.Failure();
    TLook look;
    if (!failure.Text.empty())
        look.StatusText = "日志无法写入：" + failure.Text;
    if (failure.Count > Shown_) {
        Shown_ = failure.Count;
        TActivity notice;
        notice.Time = TDateTime::Now();
        notice.Request = "写日志";
        notice.Outcome = TActivityOutcome::Failed;
        // The failure may have ended before this look; the row still says what it was.
        notice.Reason = log.FileName() + "：" + failure.LastText;
        notice.IsRequest = false;
        look.NewFailure = notice;
    }
    return look;
}
