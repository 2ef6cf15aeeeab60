#include "shell/LogFailureViewUnit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

// Both windows show the log's failures through this view: the status text while a failure
// lasts, and one request-list row per failure, not one per look.
TEST(LogFailureView, AFailureShowsWhileItLastsAndIsListedOnce) {
    TTempDir dir;
    const std::string path = dir.File("later/x.LOG");
    TLogFile log(path);
    TLogFailureView view;
    EXPECT_EQ(view.Look(log).StatusText, "");

    testing::internal::CaptureStderr();
    log.WriteLog("lost");
    const TLogFailureView::TLook first = view.Look(log);
    EXPECT_EQ(first.StatusText, "日志无法写入：打开失败：No such file or directory");
    ASSERT_TRUE(first.NewFailure);
    EXPECT_EQ(first.NewFailure->Request, "写日志");
    EXPECT_EQ(first.NewFailure->Outcome, TActivityOutcome::Failed);
    EXPECT_EQ(first.NewFailure->Reason, path + "：打开失败：No such file or directory");
    EXPECT_FALSE(first.NewFailure->IsRequest);
    log.WriteLog("lost again");
    const TLogFailureView::TLook again = view.Look(log);
    EXPECT_EQ(again.StatusText, first.StatusText);
    EXPECT_FALSE(again.NewFailure);

    std::filesystem::create_directory(dir.File("later"));
    log.WriteLog("back");
    const TLogFailureView::TLook recovered = view.Look(log);
    EXPECT_EQ(recovered.StatusText, "");
    EXPECT_FALSE(recovered.NewFailure);

    // The same failure again after a recovery is a new one.
    std::filesystem::remove_all(dir.File("later"));
    log.WriteLog("lost once more");
    const TLogFailureView::TLook anew = view.Look(log);
    ASSERT_TRUE(anew.NewFailure) << "a failure after a recovery is listed anew";
    EXPECT_EQ(anew.NewFailure->Reason, path + "：打开失败：No such file or directory");

    // A failure that began and ended between two looks is still listed, with what it was.
    std::filesystem::create_directory(dir.File("later"));
    log.WriteLog("back again");
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    log.WriteLog("lost to a folder");
    std::filesystem::remove(path);
    log.WriteLog("back once more");
    const TLogFailureView::TLook missed = view.Look(log);
    EXPECT_EQ(missed.StatusText, "");
    ASSERT_TRUE(missed.NewFailure);
    EXPECT_EQ(missed.NewFailure->Reason, path + "：打开失败：Is a directory");
    testing::internal::GetCapturedStderr();
}
